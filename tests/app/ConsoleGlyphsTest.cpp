// Control bytes must render: every stand-in the display conversion can
// produce is drawn by the pane's font or a font Qt falls back to, never as
// the empty box of a missing glyph.

#include "ConsoleGlyphs.h"

#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace {

// Characters of `text` that the fonts resolved for `font` lay out as the
// missing glyph, as the pane would paint them.
QString Undrawable(const QFont& font, const QString& text) {
    QString missing;
    for (const char32_t c : text.toUcs4()) {
        const QString one = QString::fromUcs4(&c, 1);
        QTextLayout layout(one, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        for (const QGlyphRun& run : layout.glyphRuns())
            for (const quint32 glyph : run.glyphIndexes())
                if (glyph == 0)
                    missing += one;
    }
    return missing;
}

QFont PaneFont() {
    return QFont("DejaVu Sans Mono", 10);
}

TEST(ConsoleGlyphs, InstalledFontsDrawTheControlPictures) {
    EXPECT_EQ(ControlFormFor(PaneFont()), TControlForm::Pictures);
}

// Without fallback fonts, as on a machine without the symbol font, control
// bytes show in hex the pane font itself can draw.
TEST(ConsoleGlyphs, EveryStandInIsDrawable) {
    QFont alone = PaneFont();
    alone.setStyleStrategy(QFont::NoFontMerging);
    EXPECT_EQ(ControlFormFor(alone), TControlForm::Hex);
    for (const QFont& font : {PaneFont(), alone}) {
        const TControlForm form = ControlFormFor(font);
        EXPECT_EQ(Undrawable(font, StandInCharacters(form)), QString())
            << (font.styleStrategy() == QFont::NoFontMerging ? "without fallback"
                                                             : "with fallback");
    }
}

} // namespace
