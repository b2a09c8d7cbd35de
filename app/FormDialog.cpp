/*
 * Puts the caller's form, an empty problem line and the buttons into a dialog, which owns the
 * widgets made here.
 */
#include "FormDialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

QLabel* LayOutFormDialog(QDialog& dialog, QFormLayout* form) {
    auto* problem = new QLabel(&dialog);
    problem->setObjectName("Problem");
    problem->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    // accept is virtual, so OK runs a dialog's own override, which may refuse and keep it open.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addLayout(form);
    layout->addWidget(problem);
    layout->addWidget(buttons);
    return problem;
}
