// What the user does with the console through the real window: the menus'
// order and texts, the log (byte for byte, and stopping on a failing
// disk), find, copy, clear, save, and the view options.

#include "ConsoleCommands.h"
#include "ConnectedWindow.h"

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>

#include <poll.h>

#include <atomic>

namespace {

class ConsoleCommandsTest : public ConnectedWindow {
  protected:
    TConsoleCommands& Commands() { return *Window->Commands; }
    // The file dialog answers `path`; an existing file is appended to.
    void ChooseFile(const std::string& path) {
        Commands().AskFileName = [path](const QString&) { return QString::fromStdString(path); };
        Commands().AskAppendOrReplace = [](const QString&) {
            return TConsoleCommands::TExisting::Append;
        };
    }
};

QStringList Titles(const QList<QAction*>& actions) {
    QStringList titles;
    for (QAction* a : actions)
        if (!a->isSeparator())
            titles << a->text().remove('&');
    return titles;
}

TEST_F(ConsoleCommandsTest, MenusInTheirPlacesWithTheirTexts) {
    EXPECT_EQ(Titles(Window->MainMenuMain->actions()),
              QStringList({"Program", "Edit", "View", "Line", "Help"}));
    EXPECT_EQ(Titles(Window->MenuItemProgram->actions()),
              QStringList({"Start log...", "Stop log", "Save console as...", "Save plot data as...",
                           "Save plot image as...", "Exit"}));
    EXPECT_EQ(Titles(Commands().MenuItemEdit->actions()),
              QStringList({"Copy", "Select all", "Find...", "Clear console"}));
    EXPECT_EQ(Titles(Commands().MenuItemView->actions()),
              QStringList({"Hex", "Timestamps", "ANSI colours", "Follow new data", "Plot"}));
    // An untouched window shows bytes as text, following the end.
    for (QAction* option :
         {Commands().MenuItemHex, Commands().MenuItemTimestamps, Commands().MenuItemAnsiColours})
        EXPECT_FALSE(option->isChecked()) << option->text().toStdString();
    EXPECT_TRUE(Commands().MenuItemFollow->isChecked());
    EXPECT_FALSE(Commands().MenuItemStopLog->isEnabled());
}

// Text lines and every byte value, as a firmware's log and a binary dump mix.
std::string MixedFlood(size_t size) {
    std::string data;
    data.reserve(size + 4096);
    uint32_t seed = 99;
    for (int block = 0; data.size() < size; ++block) {
        if (block % 3 == 2) {
            for (int i = 0; i < 3000; ++i) {
                seed = seed * 1664525u + 1013904223u;
                data += static_cast<char>(seed >> 24);
            }
        } else {
            for (int i = 0; i < 40; ++i)
                data += "line " + std::to_string(block) + "." + std::to_string(i) + "\r\n";
        }
    }
    data.resize(size);
    return data;
}

TEST_F(ConsoleCommandsTest, LogHoldsEveryByteOfAFlood) {
    const std::string path = Dir.Path() + "capture.bin";
    const std::string sent = MixedFlood(64u << 20);
    ChooseFile(path);
    Commands().MenuItemStartLog->trigger();
    ASSERT_TRUE(Commands().Log.Running());
    EXPECT_TRUE(Commands().LogState->text().contains("capture.bin"));
    std::atomic<bool> written = false;
    Scenario s;
    s.Then("connected", Connected,
           [&] {
               Writer = std::thread([&] {
                   Device.Write(sent, 600s);
                   written = true;
               });
           })
        .Then(
            "all logged",
            [&] {
                return written &&
                       QFileInfo(QString::fromStdString(path)).size() >= qint64(sent.size());
            },
            [&] { Click(Window->ButtonConnect); });
    scenarioLimit = 300s;
    RunConnected(s);
    Commands().MenuItemStopLog->trigger();
    EXPECT_FALSE(Commands().LogState->isVisible());
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray logged = file.readAll();
    ASSERT_EQ(size_t(logged.size()), sent.size());
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), logged.begin())) << "the log is byte-exact";
}

TEST_F(ConsoleCommandsTest, ALogThatCannotWriteStopsAndTheConsoleGoesOn) {
    ChooseFile("/dev/full");
    Commands().MenuItemStartLog->trigger();
    ASSERT_TRUE(Commands().Log.Running());
    Scenario s;
    s.Then("connected", Connected, [&] { Write("first\n"); })
        .Then(
            "log stopped", [&] { return Window->StatusReason->text().startsWith("Log stopped"); },
            [&] {
                EXPECT_EQ(Window->StatusReason->text(),
                          "Log stopped: No space left on device (28)");
                EXPECT_FALSE(Commands().LogState->isVisible());
                EXPECT_TRUE(Connected());
                Write("still here\n");
            })
        .Then(
            "still receiving", [&] { return Pane().endsWith("still here\n"); },
            [&] { Click(Window->ButtonConnect); });
    RunConnected(s);
}

TEST_F(ConsoleCommandsTest, FindCopyClearAndSave) {
    const std::string saved = Dir.Path() + "console.txt";
    Scenario s;
    s.Then("connected", Connected, [&] { Write("alpha\r\nbeta\r\nGamma\r\n"); })
        .Then(
            "shown", [&] { return Pane() == "alpha\nbeta\nGamma\n"; },
            [&] {
                Commands().MenuItemFind->trigger();
                EXPECT_TRUE(Commands().FindBar->isVisible());
                QTest::keyClicks(Commands().FindText, "gamma");
                QTest::keyClick(Commands().FindText, Qt::Key_Return);
                EXPECT_EQ(Window->MemoConsoleMain->textCursor().selectedText(), "Gamma");
                // Wraps: the next match from the end is the first one again.
                Commands().FindText->setText("a");
                QTest::keyClick(Commands().FindText, Qt::Key_Return, Qt::ShiftModifier);
                EXPECT_EQ(Window->MemoConsoleMain->textCursor().selectedText(), "a");
                Commands().FindText->setText("delta");
                QTest::keyClick(Commands().FindText, Qt::Key_Return);
                EXPECT_EQ(Commands().FindResult->text(), "no match");
                QTest::keyClick(Commands().FindText, Qt::Key_Escape);
                EXPECT_FALSE(Commands().FindBar->isVisible());

                Commands().MenuItemSelectAll->trigger();
                Commands().MenuItemCopy->trigger();
                EXPECT_EQ(QApplication::clipboard()->text(), "alpha\nbeta\nGamma\n");

                Commands().MenuItemHex->trigger();
                ChooseFile(saved);
                Commands().MenuItemSaveConsole->trigger();
                QFile file(QString::fromStdString(saved));
                ASSERT_TRUE(file.open(QIODevice::ReadOnly));
                EXPECT_EQ(QString::fromUtf8(file.readAll()), Pane());
                EXPECT_TRUE(Pane().startsWith("61 6C 70 68 61 0D 0A  alpha"));
                Commands().MenuItemHex->trigger();

                Commands().MenuItemClearConsole->trigger();
                EXPECT_EQ(Pane(), "");
                EXPECT_EQ(ConsoleLines.Count(), 0u);
                Write("after\n");
            })
        .Then(
            "new data after the clear", [&] { return Pane() == "after\n"; },
            [&] { Click(Window->ButtonConnect); });
    RunConnected(s);
}

TEST_F(ConsoleCommandsTest, ViewOptionsRenderWhatTheConsoleHolds) {
    Scenario s;
    s.Then("connected", Connected, [&] { Write("AT\r\n\x1b[31mred\x1b[0m\r\n"); })
        .Then(
            "shown", [&] { return ConsoleLines.Count() == 2 && Pane().contains("red"); },
            [&] {
                EXPECT_EQ(Pane(), QString::fromUtf16(u"AT\n\u241b[31mred\u241b[0m\n"));
                Commands().MenuItemAnsiColours->trigger();
                EXPECT_EQ(Pane(), "AT\nred\n");
                Commands().MenuItemTimestamps->trigger();
                const QRegularExpression stamped("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d AT\n"
                                                 "\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d red\n$");
                EXPECT_TRUE(stamped.match(Pane()).hasMatch()) << Pane().toStdString();
                Commands().MenuItemTimestamps->trigger();
                Commands().MenuItemAnsiColours->trigger();
                EXPECT_EQ(Pane(), QString::fromUtf16(u"AT\n\u241b[31mred\u241b[0m\n"));
                Click(Window->ButtonConnect);
            });
    RunConnected(s);
}

} // namespace
