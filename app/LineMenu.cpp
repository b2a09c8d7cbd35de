/*
 * Builds the Line menu and carries clicks on DTR and RTS to the open port. Follow takes the port,
 * or none, and resets the output items; SetOutput passes a click on and undoes the check when the
 * port refuses. The ending, hex and reconnect choices live only in the items' checks, which the
 * getters read, while break requests and refusals leave as signals.
 */
#include "LineMenu.h"

#include "BlockSerial.h"
#include "PortLink.h"
#include "SerialFault.h"

#include "MenuItems.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>

TLineMenu::TLineMenu(QMenuBar& bar, QAction* before, QObject* parent) : QObject(parent) {
    Menu = new QMenu("&Line", &bar);
    Menu->setObjectName("MenuItemLine");
    bar.insertMenu(before, Menu);
    MenuItemLineSettings = Menu->addAction("Line &settings...");
    Menu->addSeparator();
    MenuItemDtr = AddCheckable(Menu, "&DTR", true);
    MenuItemRts = AddCheckable(Menu, "&RTS", true);
    MenuItemSendBreak = Menu->addAction("Send &break");
    Menu->addSeparator();
    MenuItemLineEnding = Menu->addMenu("Line &ending");
    // An action group is exclusive by default, so checking one ending unchecks the other.
    auto* endings = new QActionGroup(MenuItemLineEnding);
    for (const TLineEnding ending : LineEndings) {
        QAction* item = AddCheckable(MenuItemLineEnding, LineEndingCaption(ending),
                                     ending == DefaultLineEnding);
        endings->addAction(item);
        MenuItemEndings[ending] = item;
    }
    MenuItemSendHex = AddCheckable(Menu, "Send &hex", false);
    Menu->addSeparator();
    MenuItemReconnect = AddCheckable(Menu, "Reconnect &automatically", true);

    // triggered comes from the user's choice, not from setChecked, so the resets in Follow and the
    // undo in SetOutput do not send anything to the port.
    connect(MenuItemDtr, &QAction::triggered, this, [this] { SetOutput(MenuItemDtr, ModemDTR); });
    connect(MenuItemRts, &QAction::triggered, this, [this] { SetOutput(MenuItemRts, ModemRTS); });
    connect(MenuItemSendBreak, &QAction::triggered, this, [this] { emit BreakRequested(); });
    Follow(nullptr);
}

TLineEnding TLineMenu::Ending() const {
    for (const auto& [ending, item] : MenuItemEndings)
        if (item->isChecked())
            return ending;
    return DefaultLineEnding;
}

bool TLineMenu::SendHex() const {
    return MenuItemSendHex->isChecked();
}

bool TLineMenu::ReconnectAutomatically() const {
    return MenuItemReconnect->isChecked();
}

void TLineMenu::Follow(TPortLink* port) {
    Port = port;
    // Each new port may report missing modem lines once more.
    OutputsRefusedSaid = false;
    for (QAction* item : {MenuItemDtr, MenuItemRts, MenuItemSendBreak})
        item->setEnabled(port != nullptr);
    MenuItemDtr->setChecked(true);
    MenuItemRts->setChecked(true);
}

void TLineMenu::SetOutput(QAction* item, uint32_t line) {
    if (!Port)
        return;
    // Qt has already flipped the check when triggered arrives, so isChecked is the state asked
    // for, and flipping it again below restores the old one.
    if (Port->SetModemLines(line, item->isChecked()))
        return;
    // The check keeps showing the line as it is.
    item->setChecked(!item->isChecked());
    switch (ClassifySerialError(Port->LastError())) {
    case TSerialFault::NoModemLines:
        // A device without modem lines (a pty, some CDC devices): said once.
        if (!OutputsRefusedSaid)
            emit ReasonToShow("This device has no DTR and RTS lines to set");
        OutputsRefusedSaid = true;
        return;
    case TSerialFault::DeviceGone:
        return; // the connection's own reason says it
    default:
        // The caption carries its mnemonic mark: "&RTS" reads "RTS not set: ..." here.
        emit ReasonToShow(item->text().remove('&').toStdString() + " not set: " +
                          Port->LastErrorText() + " (" + std::to_string(Port->LastError()) + ")");
        return;
    }
}
