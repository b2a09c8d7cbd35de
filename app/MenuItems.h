#pragma once
// A checkable menu item, as the View and Line menus have several.

#include <QAction>
#include <QMenu>

inline QAction* AddCheckable(QMenu* menu, const QString& text, bool checked) {
    QAction* item = menu->addAction(text);
    item->setCheckable(true);
    item->setChecked(checked);
    return item;
}
