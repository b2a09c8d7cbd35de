// The pane must always show exactly the line list, however the refreshes
// came: small appends, trims, floods, or a pane someone else wrote to.

#include "ConsoleView.h"
#include "ConsoleText.h"

#include <QPlainTextEdit>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace {

QString Expected(const TConsoleLines& lines) {
    QString text;
    for (size_t i = 0; i < lines.Count(); ++i)
        text += ConsoleDisplayText(lines[i]) + '\n';
    return text;
}

TEST(ConsoleView, PaneFollowsTheListThroughAppendsAndTrims) {
    QPlainTextEdit pane;
    TConsoleLines lines;
    uint32_t seed = 7;
    const auto next = [&seed](uint32_t bound) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % bound;
    };
    for (int refresh = 0; refresh < 60; ++refresh) {
        std::string data;
        const uint32_t count = next(3) == 0 ? 300 + next(900) : next(20);
        for (uint32_t i = 0; i < count; ++i)
            data += "line " + std::to_string(refresh) + "." + std::to_string(i) +
                    (next(5) == 0 ? std::string("\x01\xff", 2) : "") + "\r\n";
        // Refreshes fall inside lines too, so the pane's last line grows.
        data.resize(data.size() -
                    next(std::min<uint32_t>(12, static_cast<uint32_t>(data.size()) + 1)));
        lines.Append(data);
        ShowConsoleChange(pane, lines, lines.TakeChange());
        ASSERT_EQ(pane.toPlainText(), Expected(lines)) << "refresh " << refresh;
        EXPECT_EQ(pane.textCursor().position(), pane.document()->characterCount() - 1);
    }
}

TEST(ConsoleView, PaneOutOfStepIsRebuilt) {
    QPlainTextEdit pane;
    pane.setPlainText("left over from before");
    TConsoleLines lines;
    lines.Append("a\nb\n");
    ShowConsoleChange(pane, lines, lines.TakeChange());
    EXPECT_EQ(pane.toPlainText(), "a\nb\n");
}

} // namespace
