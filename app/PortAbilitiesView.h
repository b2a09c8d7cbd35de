#pragma once
// Greys out what the selected port cannot do (a raw TCP port: the speed,
// line settings, DTR, RTS and break), with the reason as the tooltip. The
// modem line indicators hide by themselves where a port has none.

#include <string>

class QWidget;
class TLineMenu;

// Call after anything that enables the Line menu's items (its Follow).
void ShowPortAbilities(const std::string& portName, QWidget& speedList, TLineMenu& lineMenu);
