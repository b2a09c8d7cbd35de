#pragma once
// The plot's menu items: View > Plot shows the pane below the console and
// only then reads the received bytes; Program saves its data as CSV or its
// picture as PNG. Clear console empties its history too.

#include "PlotRecorder.h"

#include <QObject>

#include <string>
#include <thread>

class QAction;
class QMenu;
class QPlainTextEdit;
class QSplitter;
class TConsoleCommands;
class TPlotPane;
class TReceiveTaps;

class TPlotCommands : public QObject {
    Q_OBJECT

  public:
    // The View menu and Clear console come from `commands`; the save items
    // go into `program` after the console's; the pane goes below `console`.
    TPlotCommands(TConsoleCommands& commands, QMenu& program, QPlainTextEdit& console,
                  TReceiveTaps& taps, QWidget* parent);

    QAction* MenuItemPlot;
    QAction* MenuItemSavePlotData;
    QAction* MenuItemSavePlotImage;
    TPlotRecorder Recorder;
    // Made when the plot is first shown.
    TPlotPane* Pane = nullptr;
    QSplitter* Splitter = nullptr;

    ~TPlotCommands() override;

    // A connection opened: its first line may be the tail of one sent
    // before.
    void ConnectionOpened() { Recorder.SkipPartialLine(); }
    // A CSV file is being written beside the window's thread.
    bool SavingPlotData() const { return Saving.joinable(); }

  signals:
    void ReasonToShow(const std::string& reason);

  private:
    void ShowPlot(bool shown);
    void PlacePane();
    void SavePlotData();
    void PlotDataSaved(const std::string& problem);
    void SavePlotImage();
    void UpdateSaveItems();

    TConsoleCommands& Commands;
    QPlainTextEdit& Console;
    TReceiveTaps& Taps;
    int Tap = 0; // the receive tap while the plot is shown
    std::thread Saving;
};
