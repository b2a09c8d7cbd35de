#pragma once
// Program > Open port...: a device path, rfc2217://HOST:PORT or
// tcp://HOST:PORT, checked before the dialog closes.

#include <QDialog>

#include <string>

class QLabel;
class QLineEdit;

class TOpenPortDialog : public QDialog {
    Q_OBJECT

  public:
    explicit TOpenPortDialog(QWidget* parent = nullptr);
    // What OK accepted, spaces around it taken off.
    const std::string& Entry() const { return Accepted; }

    QLineEdit* Port;
    QLabel* Problem; // why the entry is refused

    void accept() override;

  private:
    std::string Accepted;
};
