/*
 * Looks up the port's abilities by its name and copies them onto the speed list and the Line menu.
 * Line settings are switched both ways here, the modem line items only off.
 */
#include "PortAbilitiesView.h"

#include "AnyLink.h"
#include "LineMenu.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

void ShowPortAbilities(const std::string& portName, QWidget& speedList, TLineMenu& lineMenu) {
    const TPortAbilities abilities = PortAbilities(portName);
    const QString reason = QString::fromStdString(abilities.Reason);
    // QMenu hides its actions' tooltips by default, so without this a greyed item would not tell
    // why.
    lineMenu.Menu->setToolTipsVisible(true);
    speedList.setEnabled(abilities.LineSettings);
    speedList.setToolTip(abilities.LineSettings ? QString() : reason);
    lineMenu.MenuItemLineSettings->setEnabled(abilities.LineSettings);
    lineMenu.MenuItemLineSettings->setToolTip(abilities.LineSettings ? QString() : reason);
    // Only greys out: whether the outputs may be used is the open port's
    // call (the menu's Follow).
    for (QAction* item : {lineMenu.MenuItemDtr, lineMenu.MenuItemRts, lineMenu.MenuItemSendBreak}) {
        if (!abilities.ModemLines)
            item->setEnabled(false);
        item->setToolTip(abilities.ModemLines ? QString() : reason);
    }
}
