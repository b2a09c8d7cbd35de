// What the user does with the console through the real window: the menus'
// order and texts, the log (byte for byte, and stopping with its reason on
// a failing disk, a FIFO's stalled reader or a deleted file), find, copy,
// clear, save, and the view options.

#include "ConsoleCommands.h"
#include "ConnectedWindow.h"
#include "TestFifo.h"

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>

#include <poll.h>

#include <atomic>
#include <functional>

namespace {

// Drives the console's menu items and keys in a real window and checks the effects in the pane,
// ConsoleLines, the clipboard, the status line and files on disk. Tests that need incoming data
// build a Scenario, a chain of named steps that each pair a condition to wait for with an action
// to run; it starts at Connected, ends by clicking ButtonConnect and is run by RunConnected. Steps
// capture the test's locals by reference, so those locals must outlive that call. ChooseFile has
// to come before any item that asks for a file name. Large streams are sent from the Writer
// thread, which must be joined before it is used again.
class ConsoleCommandsTest : public ConnectedWindow {
  protected:
    TConsoleCommands& Commands() { return *Window->Commands; }
    // The file dialog answers `path`; an existing file is appended to.
    void ChooseFile(const std::string& path) {
        // The callback outlives this call, so it keeps its own copy of the path. Both answers stay
        // in place until the next ChooseFile, which lets one call serve a log and then a save.
        Commands().AskFileName = [path](const QString&) { return QString::fromStdString(path); };
        // Needed for paths that are there before the log starts, such as /dev/full or a FIFO.
        Commands().AskAppendOrReplace = [](const QString&) {
            return TConsoleCommands::TExisting::Append;
        };
    }
};

// Leaves out separators and the & that marks a mnemonic, so the lists compare the visible words
// and their order. A missing, extra or moved item fails the comparison, while a changed separator
// or mnemonic does not.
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
              QStringList({"Open port...", "Start log...", "Stop log", "Save console as...",
                           "Save plot data as...", "Save plot image as...", "Send file...",
                           "Send file with", "Receive files with", "Exit"}));
    EXPECT_EQ(Titles(Commands().MenuItemEdit->actions()),
              QStringList({"Copy", "Select all", "Find...", "Clear console"}));
    EXPECT_EQ(Titles(Commands().MenuItemView->actions()),
              QStringList({"Hex", "Timestamps", "ANSI colours", "Follow new data",
                           "Long scrollback", "Plot"}));
    // An untouched window shows bytes as text, following the end, keeping
    // the usual 800 lines.
    for (QAction* option : {Commands().MenuItemHex, Commands().MenuItemTimestamps,
                            Commands().MenuItemAnsiColours, Commands().MenuItemLongScrollback})
        EXPECT_FALSE(option->isChecked()) << option->text().toStdString();
    // An action that cannot be checked also reports isChecked() as false, so the loop above would
    // pass for a plain item too.
    EXPECT_TRUE(Commands().MenuItemLongScrollback->isCheckable());
    EXPECT_EQ(ConsoleLines.Limits().Lines, TConsoleLines::LineLimit);
    EXPECT_TRUE(Commands().MenuItemFollow->isChecked());
    // There is no log to stop yet.
    EXPECT_FALSE(Commands().MenuItemStopLog->isEnabled());
}

// The menus show the usual keys, and the keys do what the items do.
TEST_F(ConsoleCommandsTest, MenuItemsShowTheirKeys) {
    const std::pair<QAction*, QKeySequence> keys[] = {
        {Commands().MenuItemCopy, QKeySequence("Ctrl+C")},
        {Commands().MenuItemSelectAll, QKeySequence("Ctrl+A")},
        {Commands().MenuItemFind, QKeySequence("Ctrl+F")},
        {Commands().MenuItemSaveConsole, QKeySequence("Ctrl+S")},
        {Window->MenuItemExit, QKeySequence("Ctrl+Q")},
    };
    for (const auto& [item, key] : keys)
        EXPECT_EQ(item->shortcut(), key) << item->text().toStdString();
    // Ctrl+A then Ctrl+C on the console copies all of it; in the send line
    // they stay the line's own.
    Window->MemoConsoleMain->setPlainText("one\ntwo\n");
    // The text was put straight into the pane, so this part needs no connection. The focus decides
    // which widget the shortcuts belong to.
    Window->MemoConsoleMain->setFocus();
    QTest::keyClick(Window->MemoConsoleMain, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(Window->MemoConsoleMain, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "one\ntwo\n");
    Window->EditSerialSend->setText("AT");
    Window->EditSerialSend->setFocus();
    QTest::keyClick(Window->EditSerialSend, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(Window->EditSerialSend, Qt::Key_C, Qt::ControlModifier);
    // The clipboard held the console's two lines until now, so finding just "AT" shows that the
    // send line handled both keys and the console's shortcuts did not take them.
    EXPECT_EQ(QApplication::clipboard()->text(), "AT");
}

// Text lines and every byte value, as a firmware's log and a binary dump mix.
std::string MixedFlood(size_t size) {
    std::string data;
    // The loop stops only after a whole block, so the data can run past `size`. The longest
    // overshoot is just under one 3000-byte binary block, and the extra 4096 bytes cover it
    // without a reallocation.
    data.reserve(size + 4096);
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    uint32_t seed = 99;
    for (int block = 0; data.size() < size; ++block) {
        // Blocks 0 and 1 are text, block 2 is binary, and so on in threes. The binary blocks bring
        // in zeros, lone carriage returns and invalid UTF-8, which a log that treated its input as
        // text would alter.
        if (block % 3 == 2) {
            for (int i = 0; i < 3000; ++i) {
                // The unsigned product wraps at 32 bits, which is what the generator relies on.
                // The top byte is used because the low bits of such a sequence repeat after a
                // short period.
                seed = seed * 1664525u + 1013904223u;
                data += static_cast<char>(seed >> 24);
            }
        } else {
            for (int i = 0; i < 40; ++i)
                data += "line " + std::to_string(block) + "." + std::to_string(i) + "\r\n";
        }
    }
    // Cuts the overshoot, possibly in the middle of a line, so callers can compare against exactly
    // `size` bytes.
    data.resize(size);
    return data;
}

TEST_F(ConsoleCommandsTest, LogHoldsEveryByteOfAFlood) {
    const std::string path = Dir.Path() + "capture.bin";
    // 64 << 20 is 67,108,864 bytes.
    const std::string sent = MixedFlood(64u << 20);
    ChooseFile(path);
    Commands().MenuItemStartLog->trigger();
    ASSERT_TRUE(Commands().Log.Running());
    EXPECT_TRUE(Commands().LogState->text().contains("capture.bin"));
    // Set on the Writer thread and read by the scenario's condition on the test's thread, hence
    // atomic.
    std::atomic<bool> written = false;
    Scenario s;
    s.Then("connected", Connected,
           [&] {
               // The write can block until the window has read enough, so it runs on its own
               // thread while the test's thread keeps serving the window.
               Writer = std::thread([&] {
                   Device.Write(sent, 600s);
                   written = true;
               });
           })
        .Then(
            "all logged",
            [&] {
                // A QFileInfo remembers the size it has read, so a new one is made for each check.
                // Disconnecting waits for both the last write and the full file size, otherwise
                // the tail of the flood could be cut off.
                return written &&
                       QFileInfo(QString::fromStdString(path)).size() >= qint64(sent.size());
            },
            [&] { Click(Window->ButtonConnect); });
    // Has to be set before RunConnected, which runs the steps.
    scenarioLimit = 300s;
    RunConnected(s);
    Commands().MenuItemStopLog->trigger();
    EXPECT_FALSE(Commands().LogState->isVisible());
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray logged = file.readAll();
    // Must be an ASSERT: std::equal below walks `logged` for as long as `sent` lasts and would
    // read past the end of a shorter file.
    ASSERT_EQ(size_t(logged.size()), sent.size());
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), logged.begin())) << "the log is byte-exact";
}

// The log stops with its reason; the connection and the console go on, and
// no write holds the window (the guard ends a test that hangs).
TEST_F(ConsoleCommandsTest, ALogThatCannotWriteStopsAndTheConsoleGoesOn) {
    HangGuard guard(60);
    TestFifo fifo(Dir.Path() + "fifo");
    ASSERT_TRUE(fifo.Ok());
    const std::string deleted = Dir.Path() + "deleted.bin";
    std::string flood;
    // The surplus of 512 KiB over BacklogLimit matters because the FIFO itself takes in some bytes
    // before it is full. Without it the backlog might never pass its limit, and the log would not
    // stop.
    for (int i = 0; flood.size() < TReceiveLog::BacklogLimit + (512 << 10); ++i)
        flood += "flooding line " + std::to_string(i) + "\r\n";
    const struct {
        const char* name;
        std::string path;
        // Runs while the log is open. Unlinking an open file leaves its descriptor writable, so in
        // the deleted case no write fails and the log has to notice the loss in another way.
        std::function<void()> afterFirstLine;
        std::string more; // sent after the first line; ends in "still here\n"
        std::string reason;
    } cases[] = {
        {"disk full", "/dev/full", [] {}, "still here\n",
         "Log stopped: No space left on device (28)"},
        {"a FIFO's reader never reads", fifo.Path(), [] {}, flood + "still here\n",
         "Log stopped: the reader is not keeping up"},
        {"the file deleted", deleted, [&] { ASSERT_EQ(unlink(deleted.c_str()), 0); },
         "still here\n", "Log stopped: the file was deleted"},
    };
    // Opened before any case runs, since a FIFO without a reader is refused at the start and the
    // stalled-reader case would never get going. The reader stays open but takes nothing out.
    ASSERT_TRUE(fifo.OpenReader());
    for (const auto& c : cases) {
        // The previous case leaves its "Log stopped" text here, which would satisfy this case's
        // wait before its own log had stopped.
        Window->StatusReason->clear();
        ChooseFile(c.path);
        Commands().MenuItemStartLog->trigger();
        // The log starts even on /dev/full, because opening that device succeeds and only writing
        // to it fails.
        ASSERT_TRUE(Commands().Log.Running()) << c.name;
        Scenario s;
        s.Then("connected", Connected, [&] { Write("first\n"); })
            .Then(
                "first line shown", [&] { return Pane().contains("first\n"); },
                [&] {
                    c.afterFirstLine();
                    // In the FIFO case this is more than BacklogLimit bytes, too much to write
                    // from the thread that also has to read them.
                    WriteInBackground(c.more);
                })
            .Then(
                "log stopped",
                [&] { return Window->StatusReason->text().startsWith("Log stopped"); },
                [&] {
                    EXPECT_EQ(Window->StatusReason->text().toStdString(), c.reason) << c.name;
                    EXPECT_FALSE(Commands().LogState->isVisible()) << c.name;
                    EXPECT_TRUE(Connected()) << c.name;
                })
            .Then(
                "still receiving", [&] { return Pane().endsWith("still here\n"); },
                [&] { Click(Window->ButtonConnect); });
        RunConnected(s);
        // Assigning to a std::thread that is still joinable ends the program, so the writer is
        // finished before the next case starts another.
        Writer.join();
    }
}

// A FIFO nobody reads is refused at once, for the log and for a save.
TEST_F(ConsoleCommandsTest, AFifoNobodyReadsIsRefusedAtOnce) {
    HangGuard guard;
    // OpenReader is deliberately not called. A plain blocking open for writing would wait here for
    // a reader, and the guard would end the test.
    TestFifo fifo(Dir.Path() + "fifo");
    ASSERT_TRUE(fifo.Ok());
    ChooseFile(fifo.Path());
    Commands().MenuItemStartLog->trigger();
    EXPECT_FALSE(Commands().Log.Running());
    EXPECT_EQ(Window->StatusReason->text(), "Log not started: nothing reads from the FIFO");
    Commands().MenuItemSaveConsole->trigger();
    EXPECT_EQ(Window->StatusReason->text(), "Console not saved: nothing reads from the FIFO");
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
                // The search was for "gamma", so this also shows that finding ignores case.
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

                // The save below follows the view: with hex on, the file holds the hex rows as the
                // pane shows them, not the received bytes.
                Commands().MenuItemHex->trigger();
                ChooseFile(saved);
                Commands().MenuItemSaveConsole->trigger();
                QFile file(QString::fromStdString(saved));
                ASSERT_TRUE(file.open(QIODevice::ReadOnly));
                EXPECT_EQ(QString::fromUtf8(file.readAll()), Pane());
                // Seven bytes take 7 * 3 - 1 = 20 characters, padded to 47, the width of sixteen
                // bytes (16 * 3 - 1), with the text column two spaces later. The padding straight
                // after 0A shows that a row ends with its line instead of running on into "beta".
                EXPECT_TRUE(Pane().startsWith(QString("61 6C 70 68 61 0D 0A").leftJustified(47) +
                                              "  alpha"));
                // Back to text, which the last step's comparison with "after\n" depends on.
                Commands().MenuItemHex->trigger();

                Commands().MenuItemClearConsole->trigger();
                EXPECT_EQ(Pane(), "");
                // The stored lines have to go as well as the pane's text, or the next change of a
                // view option would bring them back.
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
                // U+241B is the visible picture of the escape byte. With colours off, the
                // sequences are shown as received instead of being acted on.
                EXPECT_EQ(Pane(), QString::fromUtf16(u"AT\n\u241b[31mred\u241b[0m\n"));
                Commands().MenuItemAnsiColours->trigger();
                EXPECT_EQ(Pane(), "AT\nred\n");
                Commands().MenuItemTimestamps->trigger();
                // Only the form of the time is checked, since its value depends on the clock. The
                // anchors make the pattern cover the whole pane, so both lines need a stamp.
                const QRegularExpression stamped("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d AT\n"
                                                 "\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d red\n$");
                EXPECT_TRUE(stamped.match(Pane()).hasMatch()) << Pane().toStdString();
                Commands().MenuItemTimestamps->trigger();
                Commands().MenuItemAnsiColours->trigger();
                // Switching both options off restores the escape sequences, so each view is drawn
                // from the stored lines and not from the text of the view before it.
                EXPECT_EQ(Pane(), QString::fromUtf16(u"AT\n\u241b[31mred\u241b[0m\n"));
                Click(Window->ButtonConnect);
            });
    RunConnected(s);
}

// Covers `from` up to but not including `to`, so consecutive calls such as (0, 700) and (700, 900)
// join without a gap or a repeat.
std::string Numbered(int from, int to) {
    std::string text;
    for (int i = from; i < to; ++i)
        text += "line " + std::to_string(i) + "\r\n";
    return text;
}

// Scrolled up, the view stays on the line being read while a stream goes
// on, until that line is trimmed; then it stays on the oldest line left and
// says so. Long scrollback keeps far more, and every command sees it all.
TEST_F(ConsoleCommandsTest, ScrolledUpTheViewStaysOnItsLineThroughTheTrim) {
    QPlainTextEdit& pane = *Window->MemoConsoleMain;
    // The point lies just inside the viewport's top left corner, so this is the line in the top
    // row.
    const auto topLine = [&] { return pane.cursorForPosition(QPoint(4, 4)).block().text(); };
    // Takes a block's index in the pane, not the number in its text; the two differ once lines
    // have been trimmed. The bar counts rows, so firstLineNumber() turns the block into its first
    // row, even when lines above it wrap.
    const auto scrollTo = [&](int line) {
        pane.verticalScrollBar()->setValue(
            pane.document()->findBlockByNumber(line).firstLineNumber());
    };
    // The previous writer is joined first, since the thread object can be reused only after that.
    const auto stream = [&](int from, int to) {
        if (Writer.joinable())
            Writer.join();
        WriteInBackground(Numbered(from, to));
    };
    // Following a flood, the pane may hold only the newest lines; the
    // user's focus brings in the rest.
    const auto holds = [&](int first, int end) {
        // `first` and `end` are copied because the returned condition is called after holds() has
        // returned. The block count is one more than the lines, as the final newline leaves an
        // empty block at the end.
        return [&, first, end] {
            return ConsoleLines.Count() == size_t(end - first) &&
                   ConsoleLines[0] == "line " + std::to_string(first) &&
                   (pane.document()->blockCount() == end - first + 1 ||
                    !Window->Console->ShowsWhole());
        };
    };
    const auto focus = [&] {
        pane.setFocus();
        QApplication::processEvents();
        EXPECT_TRUE(Window->Console->ShowsWhole());
        EXPECT_EQ(pane.document()->blockCount(), int(ConsoleLines.Count()) + 1);
    };
    const std::string dropped = "Older lines dropped - the view is on the oldest line kept";
    const std::string saved = Dir.Path() + "console.txt";
    Scenario s;
    s.Then("connected", Connected, [&] { stream(0, 700); })
        .Then("700 lines", holds(0, 700),
              [&] {
                  scrollTo(600);
                  ASSERT_EQ(topLine(), "line 600");
                  stream(700, 900); // trimmed to the newest 499, line 600 kept
              })
        .Then("trimmed, line 600 kept", holds(401, 900),
              [&] {
                  EXPECT_EQ(topLine(), "line 600");
                  EXPECT_EQ(Window->StatusReason->text(), "");
                  stream(900, 1300); // now line 600 goes
              })
        .Then("line 600 trimmed", holds(801, 1300),
              [&] {
                  EXPECT_EQ(topLine(), "line 801");
                  EXPECT_EQ(Window->StatusReason->text().toStdString(), dropped);
                  // Back at the end the notice no longer applies.
                  pane.verticalScrollBar()->setValue(pane.verticalScrollBar()->maximum());
                  EXPECT_EQ(Window->StatusReason->text(), "");

                  Commands().MenuItemLongScrollback->trigger();
                  EXPECT_EQ(ConsoleLines.Limits().Lines, 100000u);
                  stream(1300, 6000);
              })
        .Then("long scrollback holds 5199 lines", holds(801, 6000),
              [&] {
                  // Has to come before scrollTo: block numbers match the stored lines only when
                  // the pane holds all of them.
                  focus();
                  scrollTo(1000);
                  ASSERT_EQ(topLine(), "line 1801");
                  stream(6000, 9000);
              })
        .Then("and 8199", holds(801, 9000), [&] {
            // 8199 lines are far below 100000, so nothing was trimmed and the view had no reason
            // to move.
            EXPECT_EQ(topLine(), "line 1801");
            EXPECT_EQ(Window->StatusReason->text(), "");
            // Find, Select all, Copy and Save reach the oldest line.
            const QString all = QString::fromStdString(Numbered(801, 9000)).remove('\r');
            pane.moveCursor(QTextCursor::Start); // finding goes on from the cursor
            Commands().MenuItemFind->trigger();
            Commands().FindText->setText("line 802");
            QTest::keyClick(Commands().FindText, Qt::Key_Return);
            EXPECT_EQ(pane.textCursor().block().text(), "line 802");
            QTest::keyClick(Commands().FindText, Qt::Key_Escape);
            Commands().MenuItemSelectAll->trigger();
            Commands().MenuItemCopy->trigger();
            EXPECT_EQ(QApplication::clipboard()->text(), all);
            ChooseFile(saved);
            Commands().MenuItemSaveConsole->trigger();
            QFile file(QString::fromStdString(saved));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(QString::fromUtf8(file.readAll()), all);

            // Off again: the usual rule cuts at once, and the view
            // that was on a trimmed line says so.
            pane.moveCursor(QTextCursor::Start);
            scrollTo(10);
            Commands().MenuItemLongScrollback->trigger();
            // Checked right after the toggle, with no new data: the trim is done by the switch
            // itself. 9000 - 499 = 8501 is then the oldest line.
            EXPECT_EQ(ConsoleLines.Count(), TConsoleLines::LinesAfterTrim);
            EXPECT_EQ(topLine(), "line 8501");
            EXPECT_EQ(Window->StatusReason->text().toStdString(), dropped);
            Click(Window->ButtonConnect);
        });
    RunConnected(s);
}

} // namespace

// Opening the plot makes the console shorter: a view that followed the end
// still shows the newest line, and keeps following.
TEST_F(ConsoleCommandsTest, AShorterPaneStillFollowsTheEnd) {
    QPlainTextEdit& pane = *Window->MemoConsoleMain;
    QScrollBar& bar = *pane.verticalScrollBar();
    // While all text fits, value and maximum are both 0 and would count as the end, so a bar with
    // some range is required.
    const auto atEnd = [&] { return bar.maximum() > 0 && bar.value() == bar.maximum(); };
    Scenario s;
    s.Then("connected", Connected, [&] { WriteInBackground(Numbered(0, 300)); })
        .Then("shown at the end", [&] { return ConsoleLines.Count() == 300 && atEnd(); },
              [&] { pane.setFixedHeight(pane.height() / 2); })
        .Then("still at the end", atEnd,
              [&] {
                  // Two writes of 300 and 100 lines stay below the limit of 800, so no trim moves
                  // the view and only the new height can.
                  Writer.join();
                  WriteInBackground(Numbered(300, 400));
              })
        .Then("the newest shown", [&] { return ConsoleLines.Count() == 400 && atEnd(); },
              [&] { Click(Window->ButtonConnect); });
    RunConnected(s);
}
