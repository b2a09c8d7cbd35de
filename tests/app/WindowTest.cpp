// The main window as the user meets it: start-up state, port list, status
// line, layout, and the ways the program ends.

#include "BlockSerial.h"
#include "ConsoleEdit.h"
#include "Unit1.h"
#include "WindowHelpers.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace {

// The connection state lives in globals that a new window does not reset by itself here. Resetting
// on both sides means a test neither inherits leftovers nor passes its own on, and TearDown runs
// even after a failed assertion.
class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override { ResetConnectionVariables(); }
    void TearDown() override { ResetConnectionVariables(); }
};

TEST_F(WindowTest, StartsIdleWithItsFixedLook) {
    TFormMain window;
    // The global pointer must already refer to this window once the constructor returns.
    EXPECT_EQ(FormMain, &window);
    EXPECT_EQ(window.windowTitle(), "VimbraSerialMonitor");
    EXPECT_EQ(window.StatusLine->text(), "DISCONNECTED");
    EXPECT_EQ(window.StatusReason->text(), "");
    EXPECT_EQ(window.ButtonConnect->text(), "Connect");
    EXPECT_EQ(window.ButtonRefreshPorts->text(), "Refresh");
    EXPECT_EQ(window.ButtonSerialSend->text(), "Send");
    EXPECT_EQ(window.LabelSerialPort->text(), "Serial port");
    EXPECT_EQ(window.LabelPortSpeed->text(), "Port speed");

    QStringList speeds;
    for (int i = 0; i < window.ComboBoxSerialSpeed->count(); ++i)
        speeds << window.ComboBoxSerialSpeed->itemText(i);
    // Comparing whole lists also fixes the order, fastest first, and catches a missing or
    // additional speed.
    EXPECT_EQ(speeds, QStringList({"115200", "57600", "38400", "28800", "19200", "14400", "9600",
                                   "4800", "2400", "1200", "600", "300"}));
    EXPECT_EQ(window.ComboBoxSerialSpeed->currentText(), "115200");
    EXPECT_FALSE(window.ComboBoxSerialSpeed->isEditable());
    EXPECT_FALSE(window.ComboBoxSerialPorts->isEditable());

    EXPECT_TRUE(window.MemoConsoleMain->toPlainText().isEmpty());
    EXPECT_EQ(window.MemoConsoleMain->placeholderText(), "Pick a port and press Connect");
    EXPECT_TRUE(window.MemoConsoleMain->isReadOnly());
    const QPalette palette = window.MemoConsoleMain->palette();
    EXPECT_EQ(palette.color(QPalette::Base), QColor(Qt::black));
    EXPECT_EQ(palette.color(QPalette::Text), QColor(0, 255, 0));
    EXPECT_EQ(window.MemoConsoleMain->font().pointSize(), 10);
    // The preferred font may not be installed, so any fixed-pitch substitute passes too; hex
    // columns would not line up in a proportional one.
    EXPECT_TRUE(window.MemoConsoleMain->font().family() == "DejaVu Sans Mono" ||
                window.MemoConsoleMain->font().fixedPitch());
    // No horizontal bar is needed because lines wrap at the widget's width; the two settings
    // belong together.
    EXPECT_EQ(window.MemoConsoleMain->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(window.MemoConsoleMain->lineWrapMode(), QPlainTextEdit::WidgetWidth);

    // The timer has its 500 ms interval from the start but must not run while nothing is
    // connected.
    EXPECT_FALSE(window.TimerRefreshReceivedData->isActive());
    EXPECT_EQ(window.TimerRefreshReceivedData->interval(), 500);
    EXPECT_FALSE(window.windowIcon().isNull());

    // The captions, with their mnemonics (Alt+P, Alt+H, then X and A).
    EXPECT_EQ(window.MenuItemProgram->title(), "&Program");
    EXPECT_EQ(window.MenuItemExit->text(), "E&xit");
    EXPECT_EQ(window.MenuItemHelp->title(), "&Help");
    EXPECT_EQ(window.MenuItemAbout->text(), "&About...");
    EXPECT_EQ(window.MenuItemExit->shortcut(), QKeySequence("Ctrl+Q"));
}

// At its usual size the console holds a hex row with its timestamp: 13
// cells of time, 47 of hex, 2 of space and 16 of text.
TEST_F(WindowTest, TheConsoleHoldsATimedHexRowAtItsUsualSize) {
    TFormMain window;
    window.show();
    // The column count depends on the width the layout gives the console, so let the pending show
    // and resize events run first.
    QApplication::processEvents();
    const auto* console = qobject_cast<TConsoleEdit*>(window.MemoConsoleMain);
    ASSERT_NE(console, nullptr);
    // The sum is 78 columns. Sixteen bytes in hex take 16 * 2 digits plus 15 separating spaces,
    // which gives the 47, and the same sixteen bytes take 16 cells as text.
    EXPECT_GE(console->Columns(), 13 + 47 + 2 + 16);
}

// Looks objects up by their objectName, at any depth below the window, so a member that exists but
// was never given its name fails here.
TEST_F(WindowTest, EveryControlHasItsName) {
    TFormMain window;
    for (const char* name :
         {"ButtonRefreshPorts", "ButtonSerialSend", "ButtonConnect", "ComboBoxSerialSpeed",
          "ComboBoxSerialPorts", "EditSerialSend", "LabelPortSpeed", "LabelSerialPort",
          "MainMenuMain", "MemoConsoleMain", "MenuItemAbout", "MenuItemHelp", "MenuItemProgram",
          "MenuItemExit", "PanelMainBottom", "PanelMainTop", "StatusBarMainBottom",
          "TimerRefreshReceivedData"})
        EXPECT_NE(window.findChild<QObject*>(name), nullptr) << name;
}

// What assistive technology hears: widgets with a visible text by that text,
// the others by a fixed name, and their values as shown.
TEST_F(WindowTest, AssistiveTechnologyHearsWhatTheEyeSees) {
    // Gives the edit and the reason a text first, so that their reported value and name can be
    // told apart from an empty default.
    TFormMain window;
    window.show();
    window.EditSerialSend->setText("AT+GMR");
    window.StatusReason->setText("No such file or directory (2)");
    // A drop-down list is named by its current text on Linux, and labelled
    // by its label through a relation.
    ExpectAccessible(window,
                     {{window.ComboBoxSerialPorts, window.ComboBoxSerialPorts->currentText(),
                       window.ComboBoxSerialPorts->currentText()},
                      {window.ComboBoxSerialSpeed, "115200", "115200"},
                      {window.MemoConsoleMain, "Console", std::nullopt},
                      {window.EditSerialSend, "Send line", "AT+GMR"},
                      {window.ButtonConnect, "Connect", std::nullopt},
                      {window.ButtonRefreshPorts, "Refresh", std::nullopt},
                      {window.ButtonSerialSend, "Send", std::nullopt},
                      {window.LabelSerialPort, "Serial port", std::nullopt},
                      {window.LabelPortSpeed, "Port speed", std::nullopt},
                      {window.StatusLine, "DISCONNECTED", std::nullopt},
                      {window.StatusReason, "No such file or directory (2)", std::nullopt}});
    const std::pair<QWidget*, QWidget*> labelled[] = {
        {window.ComboBoxSerialPorts, window.LabelSerialPort},
        {window.ComboBoxSerialSpeed, window.LabelPortSpeed}};
    // The name of a list says nothing about its caption, so the caption has to be found through
    // the relation. Without it a user would hear "115200" with no hint that it is a speed.
    for (const auto& [list, label] : labelled) {
        bool found = false;
        // Each relation pairs another element with its kind. A list may have several, so one that
        // leads to the expected label is enough.
        for (const auto& [other, relation] :
             QAccessible::queryAccessibleInterface(list)->relations(QAccessible::Label))
            found = found || other->object() == label;
        EXPECT_TRUE(found) << list->objectName().toStdString();
    }
}

// Walks the focus chain with real Tab presses. The first list stands at both ends of the expected
// array, so seven presses over eight entries also prove that the chain closes on itself. The
// console is in the middle: Tab has to move on from it instead of being kept as input.
TEST_F(WindowTest, TabOrderRunsTopPanelConsoleBottomPanel) {
    TFormMain window;
    window.show();
    window.activateWindow();
    // Qt reports a focus widget only while one of its windows is active; without this wait the key
    // press below could have no target.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QWidget* const expected[] = {window.ComboBoxSerialPorts, window.ButtonRefreshPorts,
                                 window.ComboBoxSerialSpeed, window.ButtonConnect,
                                 window.MemoConsoleMain,     window.EditSerialSend,
                                 window.ButtonSerialSend,    window.ComboBoxSerialPorts};
    expected[0]->setFocus();
    for (size_t i = 0; i + 1 < std::size(expected); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), expected[i + 1])
            << "after " << expected[i]->objectName().toStdString();
    }
    window.close();
}

// --- Port list ------------------------------------------------------------

struct PortFolder {
    // The folder disappears together with this object, so a test has to keep its PortFolder for as
    // long as the window scans the directory.
    TempDir Dir;
    PortFolder() {
        const std::string d = Dir.Path();
        // Opening the stream is enough to create an empty file; the temporary closes at once.
        std::ofstream(d + "ttyUSB0");
        std::ofstream(d + "ttyACM0");
        // Expected in the list: a name only has to begin with ttyUSB, whatever follows, and a
        // plain file is accepted.
        std::ofstream(d + "ttyUSBlog");
        symlink("/dev/null", (d + "ttyUSB-adapter").c_str()); // a character device
        // Not expected in the list: the prefix matches, but the link leads nowhere.
        symlink((d + "missing").c_str(), (d + "ttyUSB-dangling").c_str());
        // Not expected either, since a matching name does not make a directory a port.
        mkdir((d + "ttyUSBx").c_str(), 0755);
        // The prefix is matched with its letter case, so this one stays out.
        std::ofstream(d + "ttyusb0");
        std::ofstream(d + "ttyUSB1");
        // This name and the next contain ttyUSB, but not at the start.
        std::ofstream(d + ".ttyUSB9");
        std::ofstream(d + "xttyUSB2");
    }
};

// Of the ten entries in the folder five qualify: four USB names and one ACM. The four fixed UARTs
// follow whether or not the machine has them, which makes nine.
TEST_F(WindowTest, PortListTakesUsbThenAcmThenTheFixedUarts) {
    PortFolder folder;
    const QString d = QString::fromStdString(folder.Dir.Path());
    TFormMain window;
    window.PortDirectory = folder.Dir.Path();
    // click() runs the handler before it returns, so the whole refresh falls inside the capture.
    const std::string printed = CaptureStdout([&] { window.ButtonRefreshPorts->click(); });

    const QStringList entries = PortEntries(window);
    ASSERT_EQ(entries.size(), 9) << entries.join(' ').toStdString();
    // The directory's own order is kept, so compare each group as a set.
    QStringList usb = entries.mid(0, 4), acm = entries.mid(4, 1), fixed = entries.mid(5);
    usb.sort();
    EXPECT_EQ(usb,
              QStringList({d + "ttyUSB-adapter", d + "ttyUSB0", d + "ttyUSB1", d + "ttyUSBlog"}));
    EXPECT_EQ(acm, QStringList({d + "ttyACM0"}));
    EXPECT_EQ(fixed, QStringList({"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"}));

    // Standard output names each found device, bare, in list order.
    std::string expected;
    // Only the five found devices are printed, not the fixed UARTs. Cutting off the folder's
    // length turns a path such as /tmp/x/ttyUSB0 into ttyUSB0. The expected text is built from the
    // list itself, because the directory's order is not known beforehand.
    for (const QString& entry : entries.mid(0, 5))
        expected += entry.mid(d.size()).toStdString() + "\n";
    EXPECT_EQ(printed, expected);
    EXPECT_EQ(window.ComboBoxSerialPorts->currentIndex(), 0);
}

TEST_F(WindowTest, EmptyOrMissingFolderLeavesTheFixedUarts) {
    const TempDir empty;
    // A folder that cannot be opened and one without entries must look the same to the user: no
    // message on standard output, and the first fixed UART selected.
    for (const std::string& dir : {std::string("/nonexistent-vimbra/"), empty.Path()}) {
        TFormMain window;
        window.PortDirectory = dir;
        const std::string printed = CaptureStdout([&] { window.UpdatePorts(); });
        EXPECT_EQ(PortEntries(window),
                  QStringList({"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"}));
        EXPECT_EQ(window.ComboBoxSerialPorts->currentText(), "/dev/ttyS0");
        EXPECT_EQ(printed, "");
    }
}

// The refresh reads the global PortName to decide what to select. A match ignores letter case but
// selects the entry as the list spells it: TTYacm0 ends on ttyACM0. Without a match, or with an
// empty name, the first entry is selected.
TEST_F(WindowTest, RefreshSelectsTheLastConnectedDevice) {
    PortFolder folder;
    const std::string d = folder.Dir.Path();
    TFormMain window;
    window.PortDirectory = d;
    const struct {
        const char* name;
        std::string portName;
        QString selected; // empty: the first entry
    } cases[] = {
        {"found in another letter case", d + "TTYacm0", QString::fromStdString(d + "ttyACM0")},
        {"a fixed entry", "/dev/ttyS2", "/dev/ttyS2"},
        {"gone", d + "ttyUSB7", ""},
        {"no attempt yet", "", ""},
    };
    for (const auto& c : cases) {
        PortName = c.portName;
        // Moves the selection to the end first. Otherwise an index of 0 could simply be left over
        // from the previous case and prove nothing.
        window.ComboBoxSerialPorts->setCurrentIndex(window.ComboBoxSerialPorts->count() - 1);
        // The printed names do not matter here; capturing them keeps them out of the test's own
        // output.
        CaptureStdout([&] { window.ButtonRefreshPorts->click(); });
        if (c.selected.isEmpty())
            EXPECT_EQ(window.ComboBoxSerialPorts->currentIndex(), 0) << c.name;
        else
            EXPECT_EQ(window.ComboBoxSerialPorts->currentText(), c.selected) << c.name;
    }
}

// --- Status line ------------------------------------------------------------

TEST_F(WindowTest, StatusLineFollowsStateDeviceAndSpeed) {
    TFormMain window;
    // Device and speed appear only together. With speed 0 or an empty name the line shrinks to the
    // bare state, as the last two cases show.
    const struct {
        TConnectionState state;
        std::string name;
        int32_t speed;
        QString expected;
    } cases[] = {
        {stDisconnected, "", 0, "DISCONNECTED"},
        {stConnected, "/dev/ttyUSB0", 115200, "CONNECTED   /dev/ttyUSB0 @ 115200"},
        {stDisconnecting, "/dev/ttyUSB0", 115200, "DISCONNECTING   /dev/ttyUSB0 @ 115200"},
        {stDisconnected, "/dev/ttyS3", 9600, "DISCONNECTED   /dev/ttyS3 @ 9600"},
        {stDisconnected, "/dev/ttyS3", 0, "DISCONNECTED"},
        {stConnected, "", 9600, "CONNECTED"},
    };
    for (const auto& c : cases) {
        ConnectionState = c.state;
        PortName = c.name;
        PortSpeed = c.speed;
        // The line does not follow the globals by itself; it is rebuilt from them at this call.
        window.UpdateStatusBar();
        EXPECT_EQ(window.StatusLine->text(), c.expected);
    }
}

// Disconnecting must be repeatable: the second run starts with nothing left to end and has to give
// the same result. Received lines and the timer are dropped, while the device, its speed and the
// text on screen stay for the user.
TEST_F(WindowTest, SerialDisconnectTwiceEndsIdleBothTimes) {
    TFormMain window;
    PortName = "/dev/ttyS1";
    PortSpeed = 9600;
    ConsoleLines.SetText("x\ny\n");
    window.MemoConsoleMain->setPlainText("kept");
    // Started by hand, so that the first run has a running timer to stop.
    window.TimerRefreshReceivedData->start();
    for (int run = 0; run < 2; ++run) {
        window.SerialDisconnect();
        EXPECT_FALSE(window.TimerRefreshReceivedData->isActive());
        EXPECT_TRUE(window.Connection->Pending().empty());
        EXPECT_EQ(ConsoleLines.Count(), 0u);
        EXPECT_EQ(window.Connection->Link(), nullptr);
        EXPECT_EQ(ConnectionState, stDisconnected);
        EXPECT_EQ(window.StatusLine->text(), "DISCONNECTED   /dev/ttyS1 @ 9600");
        // The list must end on the remembered device, not on its first entry.
        EXPECT_EQ(window.ComboBoxSerialPorts->currentText(), "/dev/ttyS1");
        EXPECT_EQ(window.MemoConsoleMain->toPlainText(), "kept");
    }
}

// --- Layout -----------------------------------------------------------------

TEST_F(WindowTest, LayoutKeepsItsRulesWhenResized) {
    TFormMain window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.size(), QSize(647, 449));
    // Half pixels are rounded when a centre is computed, so an offset of up to 2, horizontal and
    // vertical added together, still counts as centred.
    const QPoint offCentre =
        window.frameGeometry().center() - window.screen()->availableGeometry().center();
    EXPECT_LE(offCentre.manhattanLength(), 2) << "first shown centred on the screen";

    // Asks for less than the window allows; it must stop at its minimum of 600 by 300.
    window.resize(200, 100);
    QApplication::processEvents();
    EXPECT_EQ(window.size(), QSize(600, 300));

    // Back to the first size, so that the widths taken next are the baseline for the growth below.
    window.resize(647, 449);
    QApplication::processEvents();
    const int editWidth = window.EditSerialSend->width();
    // right() is the last pixel inside the button, so this is one more than the visible gap. That
    // does no harm, as the value is only compared with itself at another window size.
    const auto rightMargin = [&] {
        return window.PanelMainBottom->width() - window.ButtonSerialSend->geometry().right();
    };
    const int margin = rightMargin();
    const int buttonWidth = window.ButtonSerialSend->width();

    window.resize(1000, 700);
    QApplication::processEvents();
    // The window grew by 1000 - 647 = 353 pixels, and the edit must take up every one of them; the
    // button keeps its width and its distance from the edge.
    EXPECT_EQ(window.EditSerialSend->width(), editWidth + 353);
    EXPECT_EQ(rightMargin(), margin);
    EXPECT_EQ(window.ButtonSerialSend->width(), buttonWidth);

    // The console fills the height between the panels; the status bar stays last.
    const QRect console = window.MemoConsoleMain->geometry();
    // A QRect's bottom() is top + height - 1, so a neighbour without a gap starts at bottom() + 1.
    EXPECT_EQ(console.top(), window.PanelMainTop->geometry().bottom() + 1);
    EXPECT_EQ(console.bottom() + 1, window.PanelMainBottom->geometry().top());
    EXPECT_EQ(window.PanelMainTop->height(), 72);
    // Geometry is relative to the parent widget. mapTo() turns the panel's lower edge into window
    // coordinates before it is compared with the status bar.
    EXPECT_GE(
        window.StatusBarMainBottom->geometry().top(),
        window.PanelMainBottom->mapTo(&window, QPoint(0, window.PanelMainBottom->height())).y());
    window.close();
}

// --- Ending the program and About -------------------------------------------

TEST_F(WindowTest, ExitAndCloseEndTheEventLoop) {
    // Closing the window ends the loop only while this is on. It is turned off again at the end,
    // so that closing a window in a later test does not make the application quit.
    QApplication::setQuitOnLastWindowClosed(true);
    for (const auto& way : WaysToEndTheProgram()) {
        TFormMain window;
        window.show();
        bool timedOut = false;
        // A zero timer fires only once the loop runs, so the program is ended from inside exec(),
        // as a user would do it. Ending it earlier would leave exec() waiting.
        QTimer::singleShot(0, &window, [&] { way.end(window); });
        QTimer guard;
        guard.setSingleShot(true);
        // exec() returns in the same way after a proper end and after this guard, so the flag is
        // what tells them apart. The guard keeps a way that does not work from hanging the whole
        // run; it goes out of scope with its iteration and cannot disturb the next one.
        QObject::connect(&guard, &QTimer::timeout, [&] {
            timedOut = true;
            QApplication::quit();
        });
        guard.start(5000);
        QApplication::exec();
        EXPECT_FALSE(timedOut) << way.name;
        EXPECT_FALSE(window.isVisible()) << way.name;
    }
    QApplication::setQuitOnLastWindowClosed(false);
}

// The name and version first, then who wrote it, what it is, its licence
// and its address, with the program's icon.
TEST_F(WindowTest, AboutSaysWhatTheProgramIsAndReturns) {
    TFormMain window;
    window.show();
    QString shown;
    bool icon = false;
    // Triggering the menu item blocks in the dialog's own event loop until the box closes. The
    // timer therefore has to be armed before the trigger; it fires inside that loop, reads the box
    // and presses OK.
    QTimer::singleShot(100, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // A failure here leaves only the lambda. The text then stays empty, and the line count
        // checked after the trigger stops the test itself.
        ASSERT_NE(box, nullptr);
        // The box holds rich text; as plain text each of its lines ends up between newlines and
        // can be checked by position.
        shown = QTextDocumentFragment::fromHtml(box->text()).toPlainText();
        icon = !box->iconPixmap().isNull();
        EXPECT_EQ(box->buttons().size(), 1);
        box->button(QMessageBox::Ok)->click();
    });
    window.MenuItemAbout->trigger();
    const QStringList lines = shown.split('\n');
    ASSERT_EQ(lines.size(), 5) << shown.toStdString();
    EXPECT_EQ(lines[0], "VimbraSerialMonitor 1.0.3");
    EXPECT_FALSE(lines[1].isEmpty());
    EXPECT_TRUE(lines[2].contains("serial ports"));
    EXPECT_EQ(lines[3], "Licence: MIT");
    EXPECT_EQ(lines[4], "https://vimbra.org/serial-monitor");
    EXPECT_TRUE(icon);
    EXPECT_EQ(window.StatusLine->text(), "DISCONNECTED");
    window.close();
}

} // namespace

namespace {

TEST_F(WindowTest, KeyboardReachesEverything) {
    TFormMain window;
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Enter on a focused button presses it.
    window.ButtonSerialSend->setFocus();
    QTest::keyClick(window.ButtonSerialSend, Qt::Key_Return);
    // With no connection open the message shows that the key press really reached the Send
    // handler.
    EXPECT_EQ(window.StatusReason->text(), "Not connected");
    // F10 opens the menu bar's first menu.
    QTest::keyClick(&window, Qt::Key_F10);
    EXPECT_EQ(window.MainMenuMain->activeAction(), window.MenuItemProgram->menuAction());
    // An open popup takes the keyboard, so it is closed before the test ends.
    window.MenuItemProgram->close();
}

} // namespace

namespace {

// At the window's first size the part of the hint that matters is read; a
// text too long is elided, never cut, and is whole in the tooltip.
TEST_F(WindowTest, ReasonFitsOrIsElidedWithItsWholeText) {
    // Two texts are tried at the first window size: a real hint, whose useful part must be
    // readable, and one certainly too long. text() keeps the full string throughout, while
    // shownText() is what fits on screen.
    TFormMain window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Gives the status text a realistic length for a refused connection, so the reason is tested
    // beside it and not with the row to itself.
    window.StatusLine->setText("DISCONNECTED   /dev/ttyUSB0 @ 115200");
    const QString hint = "Permission denied (13) - join the group \"dialout\" and log in again";
    window.StatusReason->setText(hint);
    // Runs events for a moment, so that layout and painting have settled before the shown text is
    // read.
    QTest::qWait(50);
    EXPECT_TRUE(window.StatusReason->shownText().startsWith(
        "Permission denied (13) - join the group \"dialout\""))
        << window.StatusReason->shownText().toStdString();
    // Holds in both directions: no tooltip when the hint fits, a tooltip as soon as something is
    // left out. Which of the two happens depends on the font.
    EXPECT_EQ(window.StatusReason->toolTip().isEmpty(), window.StatusReason->shownText() == hint);
    // Adds 20 * 9 = 180 characters, too many for a window of this width.
    const QString longer = hint + QString(" and more").repeated(20);
    window.StatusReason->setText(longer);
    QTest::qWait(50);
    EXPECT_LT(window.StatusReason->shownText().size(), longer.size());
    EXPECT_TRUE(window.StatusReason->shownText().contains(QChar(0x2026)));
    EXPECT_EQ(window.StatusReason->toolTip(), longer);
    EXPECT_EQ(window.StatusReason->text(), longer) << "assistive technology hears it all";
    // A label normally asks for the width of its text; this one must give way instead of widening
    // the window.
    EXPECT_LE(window.width(), 647) << "the window does not grow for it";
}

} // namespace
