#pragma once
// Help > About: what the program is, its version, licence and home.

class QWidget;

// Modal; returns when the user dismisses it.
void ShowAboutBox(QWidget* parent);
