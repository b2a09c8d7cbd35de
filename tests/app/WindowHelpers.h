#pragma once
// Small helpers for driving the real window in tests.

#include "ScratchDir.h"

#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class TFormMain;

// Back to the values the program starts with.
void ResetConnectionVariables();

// Serves events until the window's connection is over (Disconnected), at
// most `limit`; false when it was not.
bool WaitUntilEnded(TFormMain& window, std::chrono::milliseconds limit);

// Everything `action` writes to standard output.
std::string CaptureStdout(const std::function<void()>& action);

// A temporary folder, removed with everything in it; Path() ends in '/'.
using TempDir = ScratchDir;

// Exit from the menu, and the window manager's close button.
struct WayToEnd {
    const char* name;
    std::function<void(TFormMain&)> end;
};
const std::vector<WayToEnd>& WaysToEndTheProgram();

// The entries of the port list, in order.
QStringList PortEntries(const TFormMain& window);

class QWidget;
// A widget's name and value (when given) as assistive technology reads them.
struct AccessibleExpectation {
    QWidget* Widget;
    QString Name;
    std::optional<QString> Value;
};
void ExpectAccessible(const TFormMain& window, const std::vector<AccessibleExpectation>& expected);
