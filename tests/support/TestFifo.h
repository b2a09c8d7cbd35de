#pragma once
// A FIFO as the user's log or save file, with a reader at its other end
// only when the test opens one; the reader reads only when told. And a
// guard that ends the test program when a step hangs: an open() or write()
// that waits on a FIFO cannot be waited out from the same thread.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

class TestFifo {
  public:
    explicit TestFifo(std::string path) : FifoPath(std::move(path)) {
        Made = mkfifo(FifoPath.c_str(), 0600) == 0;
    }
    ~TestFifo() { CloseReader(); }
    TestFifo(const TestFifo&) = delete;
    TestFifo& operator=(const TestFifo&) = delete;

    bool Ok() const { return Made; }
    const std::string& Path() const { return FifoPath; }

    // A reader that holds the FIFO open; it never waits for a writer.
    bool OpenReader() {
        Reader = open(FifoPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        return Reader >= 0;
    }
    void CloseReader() {
        if (Reader >= 0)
            close(Reader);
        Reader = -1;
    }
    // Appends to `into` what waits in the FIFO; false once there is nothing.
    bool Read(std::string& into) {
        char buffer[65536];
        const ssize_t n = read(Reader, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        into.append(buffer, static_cast<size_t>(n));
        return true;
    }

  private:
    std::string FifoPath;
    bool Made = false;
    int Reader = -1;
};

class HangGuard {
  public:
    explicit HangGuard(unsigned seconds = 20) { alarm(seconds); }
    ~HangGuard() { alarm(0); }
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;
};
