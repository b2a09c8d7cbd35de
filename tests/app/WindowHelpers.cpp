/*
 * Puts the shared connection globals back to their idle values, runs the event loop until a
 * connection ends, records what an action prints, and compares widgets with Qt's accessibility
 * interface. The globals outlive a window, so the reset has to run between tests. The other
 * helpers work on the window, action or widgets handed to them.
 */
#include "WindowHelpers.h"

#include "BlockSerial.h"
#include "Unit1.h"

#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdlib.h>
#include <unistd.h>

void ResetConnectionVariables() {
    ConnectionState = stDisconnected;
    PortName.clear();
    PortSpeed = 0;
    ConsoleLines.Clear();
    ConsoleLines.SetLimits(TConsoleLines::ShortScrollback);
}

bool WaitUntilEnded(TFormMain& window, std::chrono::milliseconds limit) {
    return QTest::qWaitFor(
        [&] { return window.Connection->State() == TConnection::TState::Disconnected; },
        static_cast<int>(limit.count()));
}

// Redirects the descriptor itself, so output counts whichever stream wrote it. The first flush
// keeps earlier buffered text out of the file; the second pushes the action's text in before the
// old descriptor returns.
std::string CaptureStdout(const std::function<void()>& action) {
    std::fflush(stdout);
    char name[] = "/tmp/vimbra-stdout-XXXXXX";
    const int file = mkstemp(name);
    const int saved = dup(STDOUT_FILENO);
    dup2(file, STDOUT_FILENO);
    action();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(file);
    std::ifstream in(name);
    std::stringstream text;
    text << in.rdbuf();
    unlink(name);
    return text.str();
}

QStringList PortEntries(const TFormMain& window) {
    QStringList entries;
    for (int i = 0; i < window.ComboBoxSerialPorts->count(); ++i)
        entries << window.ComboBoxSerialPorts->itemText(i);
    return entries;
}

const std::vector<WayToEnd>& WaysToEndTheProgram() {
    static const std::vector<WayToEnd> ways = {
        {"Exit", [](TFormMain& w) { w.MenuItemExit->trigger(); }},
        {"window closed", [](TFormMain& w) { w.close(); }},
    };
    return ways;
}

void ExpectAccessible(const TFormMain&, const std::vector<AccessibleExpectation>& expected) {
    for (const AccessibleExpectation& e : expected) {
        // A failed assertion here leaves only this helper: later entries are skipped, but the
        // calling test goes on.
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(e.Widget);
        ASSERT_NE(face, nullptr) << e.Widget->objectName().toStdString();
        EXPECT_EQ(face->text(QAccessible::Name), e.Name) << e.Widget->objectName().toStdString();
        if (e.Value) {
            EXPECT_EQ(face->text(QAccessible::Value), *e.Value)
                << e.Widget->objectName().toStdString();
        }
    }
}
