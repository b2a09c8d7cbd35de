#pragma once
// The Line settings dialog: speed (any whole number may be typed), data
// bits, parity, stop bits and flow control.

#include "LineSettings.h"

#include <QDialog>

class QComboBox;
class QLabel;

class TLineSettingsDialog : public QDialog {
    Q_OBJECT

  public:
    TLineSettingsDialog(const TLineSettings& current, QWidget* parent = nullptr);
    // What OK accepted.
    const TLineSettings& Chosen() const { return Result; }

    QComboBox* Speed;
    QComboBox* DataBits;
    QComboBox* Parity;
    QComboBox* StopBits;
    QComboBox* Flow;
    QLabel* Problem; // why a typed speed is refused

    void accept() override;

  private:
    TLineSettings Result;
};
