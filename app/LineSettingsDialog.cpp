/*
 * Fills five lists from the current settings and hands back a changed copy. The constructor
 * selects what the line has now; accept parses the typed speed first and writes the copy only if
 * that succeeds, so a refused or cancelled dialog leaves it as it was given.
 */
#include "LineSettingsDialog.h"

#include "FormDialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>

namespace {
QComboBox* List(QWidget* parent, const char* name) {
    auto* list = new QComboBox(parent);
    list->setObjectName(name);
    return list;
}

void Select(QComboBox* list, int value) {
    // findData gives -1 for a value not in the list, and the first entry is taken instead: 7 data
    // bits are found at index 2, while 9 would give -1 and so index 0, which is 5 bits.
    list->setCurrentIndex(std::max(0, list->findData(value)));
}
} // namespace

TLineSettingsDialog::TLineSettingsDialog(const TLineSettings& current, QWidget* parent)
    : QDialog(parent), Result(current) {
    setObjectName("LineSettingsDialog");
    setWindowTitle("Line settings");

    Speed = List(this, "Speed");
    Speed->setEditable(true);
    // Otherwise Enter in the field would add the typed speed to the list.
    Speed->setInsertPolicy(QComboBox::NoInsert);
    // Completing from the list would turn a typed 1 into 1500000: what is
    // typed is the speed.
    Speed->setCompleter(nullptr);
    for (const int32_t speed : OfferedSpeeds())
        Speed->addItem(QString::number(speed));
    // Set as text, not by index, so a speed that is not among the offered ones still shows.
    Speed->setCurrentText(QString::number(current.Speed));

    DataBits = List(this, "DataBits");
    for (int bits = 5; bits <= 8; ++bits)
        DataBits->addItem(QString::number(bits), bits);
    Select(DataBits, current.DataBits);

    Parity = List(this, "Parity");
    for (const TParity parity : Parities)
        Parity->addItem(ParityCaption(parity), static_cast<int>(parity));
    Select(Parity, static_cast<int>(current.Parity));

    StopBits = List(this, "StopBits");
    StopBits->addItem("1", 1);
    StopBits->addItem("2", 2);
    Select(StopBits, current.StopBits);

    Flow = List(this, "Flow");
    for (const TFlowControl flow : FlowControls)
        Flow->addItem(FlowControlCaption(flow), static_cast<int>(flow));
    Select(Flow, static_cast<int>(current.Flow));

    auto* form = new QFormLayout;
    form->addRow("&Speed (bit/s)", Speed);
    form->addRow("&Data bits", DataBits);
    form->addRow("&Parity", Parity);
    form->addRow("S&top bits", StopBits);
    form->addRow("&Flow control", Flow);
    Problem = LayOutFormDialog(*this, form);
}

void TLineSettingsDialog::accept() {
    // The text is read, not the selected entry, as a typed speed need not match one.
    const TSpeedEntry speed = ParseSpeed(Speed->currentText().toStdString());
    if (!speed.Speed) {
        Problem->setText(QString::fromStdString(speed.Reason));
        Speed->setFocus();
        return;
    }
    Result.Speed = *speed.Speed;
    Result.DataBits = DataBits->currentData().toInt();
    Result.Parity = static_cast<TParity>(Parity->currentData().toInt());
    Result.StopBits = StopBits->currentData().toInt();
    Result.Flow = static_cast<TFlowControl>(Flow->currentData().toInt());
    QDialog::accept();
}
