#include "NoToolkitSettings.h"

#include <QSettings>

void KeepNoToolkitSettings() {
    // A path below a device node: no folder can be made there, not even
    // by root, so a write fails quietly and leaves nothing behind.
    const QString nowhere = "/dev/null";
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, nowhere);
}
