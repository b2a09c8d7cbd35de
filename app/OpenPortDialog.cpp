/*
 * Asks for a port as text and closes on OK only if ParsePortAddress takes it; otherwise the reason
 * appears and the text stays for correcting.
 */
#include "OpenPortDialog.h"

#include "FormDialog.h"
#include "PortAddress.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

TOpenPortDialog::TOpenPortDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("OpenPortDialog");
    setWindowTitle("Open port");
    Port = new QLineEdit(this);
    Port->setObjectName("Port");
    Port->setPlaceholderText("/dev/ttyAMA0, rfc2217://host:2001 or tcp://host:2002");
    Port->setMinimumWidth(Port->fontMetrics().averageCharWidth() * 50);
    auto* form = new QFormLayout;
    form->addRow("&Port", Port);
    Problem = LayOutFormDialog(*this, form);
}

// Accepted is written only after the check passes, so it stays empty if the dialog is cancelled.
void TOpenPortDialog::accept() {
    const TPortEntry entry = ParsePortAddress(Port->text().toStdString());
    if (!entry.Address) {
        Problem->setText(QString::fromStdString(entry.Reason));
        Port->setFocus();
        return;
    }
    // The path as typed, or the URL: the status line shows this.
    Accepted = Port->text().trimmed().toStdString();
    QDialog::accept();
}
