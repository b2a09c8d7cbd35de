// The pane must always show exactly the line list, however the refreshes
// came: small appends, trims, floods, or a pane someone else wrote to.

#include "ConsoleView.h"
#include "ConsoleText.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>

#include "SeededRandom.h"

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
    pane.resize(400, 300);
    pane.show();
    TConsoleLines lines;
    TSeededRandom pick(7);
    for (int refresh = 0; refresh < 60; ++refresh) {
        std::string data;
        const uint32_t count = pick.Next(3) == 0 ? 300 + pick.Next(900) : pick.Next(20);
        for (uint32_t i = 0; i < count; ++i)
            data += "line " + std::to_string(refresh) + "." + std::to_string(i) +
                    (pick.Next(5) == 0 ? std::string("\x01\xff", 2) : "") + "\r\n";
        // Refreshes fall inside lines too, so the pane's last line grows.
        data.resize(data.size() -
                    pick.Next(std::min<uint32_t>(12, static_cast<uint32_t>(data.size()) + 1)));
        lines.Append(data);
        ShowConsoleChange(pane, lines, lines.TakeChange());
        ASSERT_EQ(pane.toPlainText(), Expected(lines)) << "refresh " << refresh;
        EXPECT_EQ(pane.verticalScrollBar()->value(), pane.verticalScrollBar()->maximum());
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

std::string Numbered(int from, int to) {
    std::string text;
    for (int i = from; i < to; ++i)
        text += "line " + std::to_string(i) + "\n";
    return text;
}

// What the user selected stays selected while data arrives, until its lines
// are trimmed away, whichever way the pane is brought up to date.
TEST(ConsoleView, SelectionSurvivesRefreshes) {
    const struct {
        const char* name;
        int shown;    // lines in the pane, numbered from 0
        int from, to; // selected, from the start of one line to the start of another
        int added;    // lines the next refresh brings
        bool kept;
    } cases[] = {
        {"a few lines added in place", 40, 10, 13, 1, true},
        {"most lines new, the text replaced", 40, 10, 13, 300, true},
        {"trim drops lines above it", 700, 650, 653, 200, true},
        {"trim and replacement", 700, 690, 693, 300, true},
        {"selection up to the end does not grow", 40, 30, 40, 5, true},
        {"trim drops the selected lines", 700, 10, 13, 200, false},
    };
    for (const auto& c : cases) {
        QPlainTextEdit pane;
        pane.setReadOnly(true);
        pane.resize(400, 300);
        pane.show();
        TConsoleLines lines;
        lines.Append(Numbered(0, c.shown));
        ShowConsoleChange(pane, lines, lines.TakeChange());
        const QTextDocument& document = *pane.document();
        QTextCursor selection(pane.document());
        selection.setPosition(document.findBlockByNumber(c.from).position());
        selection.setPosition(document.findBlockByNumber(c.to).position(), QTextCursor::KeepAnchor);
        pane.setTextCursor(selection);
        const QString selected = pane.textCursor().selectedText();
        // Back at the end, the view follows new data.
        pane.verticalScrollBar()->setValue(pane.verticalScrollBar()->maximum());

        lines.Append(Numbered(c.shown, c.shown + c.added));
        ShowConsoleChange(pane, lines, lines.TakeChange());
        ASSERT_EQ(pane.toPlainText(), Expected(lines)) << c.name;
        EXPECT_EQ(pane.textCursor().selectedText(), c.kept ? selected : QString()) << c.name;
        EXPECT_EQ(pane.verticalScrollBar()->value(), pane.verticalScrollBar()->maximum()) << c.name;
        if (c.kept) {
            QGuiApplication::clipboard()->clear();
            QTest::keyClick(&pane, Qt::Key_C, Qt::ControlModifier);
            EXPECT_EQ(QGuiApplication::clipboard()->text(),
                      QString::fromStdString(Numbered(c.from, c.to)))
                << c.name;
        }
    }
}

} // namespace
