/*
 * Adds the plot to the View menu and its two save items to the program menu. While the plot is
 * shown, a receive tap feeds the recorder and then tells the pane; hiding it removes the tap but
 * keeps the recorded data, which can still be saved. Data is written on a thread that works on a
 * copy and reports back through the event loop, while the image is made and saved on the window's
 * thread.
 */
#include "PlotCommands.h"

#include "ConsoleCommands.h"
#include "MenuItems.h"
#include "PlotCsv.h"
#include "PlotPane.h"
#include "PlotView.h"
#include "ReceiveTaps.h"
#include "UserFile.h"

#include <QAction>
#include <QBoxLayout>
#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QMenu>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QSplitter>

TPlotCommands::TPlotCommands(TConsoleCommands& commands, QMenu& program, QPlainTextEdit& console,
                             TReceiveTaps& taps, QWidget* parent)
    : QObject(parent), Commands(commands), Console(console), Taps(taps) {
    commands.MenuItemView->addSeparator();
    MenuItemPlot = AddCheckable(commands.MenuItemView, "&Plot", false);
    MenuItemPlot->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));

    MenuItemSavePlotData = new QAction("Save plot &data as...", &program);
    MenuItemSavePlotImage = new QAction("Save plot &image as...", &program);
    // After the console's items, before the separator above Exit.
    QAction* before = nullptr;
    // There is no break, so the last separator wins; without one, before stays null and the items
    // go to the end.
    for (QAction* item : program.actions())
        if (item->isSeparator())
            before = item;
    program.insertActions(before, {MenuItemSavePlotData, MenuItemSavePlotImage});
    UpdateSaveItems();

    connect(MenuItemPlot, &QAction::toggled, this, [this](bool shown) { ShowPlot(shown); });
    connect(MenuItemSavePlotData, &QAction::triggered, this, [this] { SavePlotData(); });
    connect(MenuItemSavePlotImage, &QAction::triggered, this, [this] { SavePlotImage(); });
    // The recorder can fill or empty between refreshes, so the items are brought up to date as the
    // menu opens.
    connect(&program, &QMenu::aboutToShow, this, [this] { UpdateSaveItems(); });
    connect(commands.MenuItemClearConsole, &QAction::triggered, this, [this] {
        Recorder.Clear();
        if (Pane)
            Pane->Cleared();
        UpdateSaveItems();
    });
}

// Off, the plot takes nothing from the receive path.
void TPlotCommands::ShowPlot(bool shown) {
    if (shown) {
        // Must come before the tap is added: the tap's callback uses Pane without a check.
        PlacePane();
        // The tap can join in the middle of a line, whose start was not recorded.
        Recorder.SkipPartialLine();
        Tap = Taps.Add([this](std::string_view bytes) {
            Recorder.Receive(bytes);
            Pane->DataArrived();
        });
        Pane->show();
    } else {
        Taps.Remove(Tap);
        Tap = 0;
        if (Pane)
            Pane->hide();
    }
}

// The console moves into a splitter in its place, the pane below it.
void TPlotCommands::PlacePane() {
    // Built on the first showing only; later ones just show and hide the pane.
    if (Pane)
        return;
    QWidget* holder = Console.parentWidget();
    auto* layout = qobject_cast<QBoxLayout*>(holder->layout());
    // Taken before the console changes its parent, which can alter the focus chain.
    QWidget* before = Console.previousInFocusChain();
    Splitter = new QSplitter(Qt::Vertical, holder);
    Splitter->setObjectName("PlotSplitter");
    Splitter->setChildrenCollapsible(false);
    // replaceWidget hands the console's old layout item to the caller, who has to delete it; the
    // console itself lives on.
    if (layout)
        delete layout->replaceWidget(&Console, Splitter);
    Splitter->addWidget(&Console);
    Pane = new TPlotPane(Recorder, Splitter);
    Splitter->addWidget(Pane);
    // The new splitter may not have its real height yet: 600 gives 300 to each half, while 30 is
    // raised to 200 and gives 100 each.
    const int height = std::max(Splitter->height(), 200);
    Splitter->setSizes({height / 2, height / 2});
    Splitter->show();
    // Tab still goes from the controls above to the console.
    QWidget::setTabOrder(before, &Console);
    connect(Pane, &TPlotPane::Refreshed, this, [this] { UpdateSaveItems(); });
}

void TPlotCommands::UpdateSaveItems() {
    const bool data = !Recorder.Data().Empty();
    MenuItemSavePlotData->setEnabled(data && !Saving.joinable());
    MenuItemSavePlotImage->setEnabled(data && Pane);
}

// The thread uses this object to post its result, so it has to end first. A result still queued
// then is dropped by Qt along with its receiver.
TPlotCommands::~TPlotCommands() {
    // A file being written is finished, not cut short.
    if (Saving.joinable())
        Saving.join();
}

// A million rows take seconds to write: a copy of the history is written on
// a thread of its own while the window goes on reading.
void TPlotCommands::SavePlotData() {
    // The thread stays joinable until PlotDataSaved joins it, even after its writing is done.
    // Assigning a new thread over a joinable one would end the program.
    if (Saving.joinable())
        return;
    const QString path = Commands.AskFileName("Save plot data as");
    if (path.isEmpty())
        return;
    MenuItemSavePlotData->setEnabled(false);
    // The copy is made here, on the window's thread, before the new one starts, so the recorder is
    // not shared between them.
    Saving = std::thread([this, path, table = CopyPlotTable(Recorder.Data())] {
        QFile file(path);
        bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        written = written && WritePlotCsv(table, [&file](std::string_view piece) {
                      return file.write(piece.data(), static_cast<qint64>(piece.size())) ==
                             static_cast<qint64>(piece.size());
                  });
        // Buffered bytes may fail only when they are flushed, and the result must count that too.
        written = written && file.flush();
        const std::string problem = written ? "" : file.errorString().toStdString();
        // Queued, so the join and the menu update run on the window's thread; a thread cannot join
        // itself.
        QMetaObject::invokeMethod(
            this, [this, problem] { PlotDataSaved(problem); }, Qt::QueuedConnection);
    });
}

void TPlotCommands::PlotDataSaved(const std::string& problem) {
    if (Saving.joinable())
        Saving.join();
    UpdateSaveItems();
    if (!problem.empty())
        emit ReasonToShow("Plot data not saved: " + problem);
}

void TPlotCommands::SavePlotImage() {
    const QString path = Commands.AskFileName("Save plot image as");
    // The image is a picture of the pane's view, so there is none before the plot was first shown.
    if (path.isEmpty() || !Pane)
        return;
    // Made in memory first: writing it must not wait on a FIFO or a slow
    // file system's reader.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    std::string problem;
    if (!Pane->View->grab().save(&buffer, "PNG"))
        problem = "could not make the image";
    else
        SaveUserFile(path.toStdString(), std::string_view(png.constData(), png.size()), problem);
    if (!problem.empty())
        emit ReasonToShow("Plot image not saved: " + problem);
}
