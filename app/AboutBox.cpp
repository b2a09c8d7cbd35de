/*
 * Shows a modal box whose rich text is put together from the build's version and homepage
 * settings; the box lives on the stack, so it is gone when the call returns.
 */
#include "AboutBox.h"

#include <QIcon>
#include <QMessageBox>

// The version and the address have one home each, the build's settings.
void ShowAboutBox(QWidget* parent) {
    const QString home = VIMBRA_HOMEPAGE;
    const QString text = "VimbraSerialMonitor " VIMBRA_VERSION "<br>"
                         "Written by the VimbraSerialMonitor developers.<br>"
                         "A desktop monitor for serial ports: watch what a device sends, "
                         "type what it gets.<br>"
                         "Licence: MIT<br>"
                         "<a href=\"" +
                         home + "\">" + home + "</a>";
    QMessageBox box(QMessageBox::NoIcon, "About VimbraSerialMonitor", text, QMessageBox::Ok,
                    parent);
    box.setObjectName("AboutBox");
    // Set outright, so the line breaks and the link do not depend on the toolkit guessing the
    // format.
    box.setTextFormat(Qt::RichText);
    box.setIconPixmap(QIcon(":/MAINICON.svg").pixmap(64, 64));
    box.exec();
}
