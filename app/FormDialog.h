#pragma once
// The layout the program's small dialogs share: one form of fields, a line
// below it that says what is wrong with them, OK and Cancel.

class QDialog;
class QFormLayout;
class QLabel;

// Lays `form` out in `dialog` and returns the problem line ("Problem").
QLabel* LayOutFormDialog(QDialog& dialog, QFormLayout* form);
