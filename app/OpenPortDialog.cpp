#include "OpenPortDialog.h"

#include "PortAddress.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

TOpenPortDialog::TOpenPortDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("OpenPortDialog");
    setWindowTitle("Open port");
    Port = new QLineEdit(this);
    Port->setObjectName("Port");
    Port->setPlaceholderText("/dev/ttyAMA0, rfc2217://host:2001 or tcp://host:2002");
    Port->setMinimumWidth(Port->fontMetrics().averageCharWidth() * 50);
    Problem = new QLabel(this);
    Problem->setObjectName("Problem");
    Problem->setWordWrap(true);
    auto* form = new QFormLayout;
    form->addRow("&Port", Port);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(Problem);
    layout->addWidget(buttons);
}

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
