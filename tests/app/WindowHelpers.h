#pragma once
// Small helpers for driving the real window in tests.

#include <QString>

#include <functional>
#include <string>

class TFormMain;

// Everything `action` writes to standard output.
std::string CaptureStdout(const std::function<void()>& action);

// A temporary folder, removed with everything in it; Path() ends in '/'.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::string& Path() const { return Dir; }

  private:
    std::string Dir;
};

// The entries of the port list, in order.
QStringList PortEntries(const TFormMain& window);
