#include "ConsoleGlyphs.h"

#include <QFont>
#include <QFontMetrics>
#include <QList>

TControlForm ControlFormFor(const QFont& paneFont) {
    const QFontMetrics metrics(paneFont);
    for (const char32_t c : StandInCharacters(TControlForm::Pictures).toUcs4())
        if (!metrics.inFontUcs4(c))
            return TControlForm::Hex;
    return TControlForm::Pictures;
}
