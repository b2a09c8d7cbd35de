#pragma once
// A byte-exact capture of everything received, appended to a file the user
// chose. Bytes are gathered in memory and written in large chunks, so the
// receive loop never waits on the disk for long; a write that fails stops
// the log and keeps why.

#include <string>
#include <string_view>

// "<text> (<code>)" for a failed open or write, for any code.
std::string LogProblemText(int error);

class TReceiveLog {
  public:
    // Gathered bytes are written once this many are waiting, and at every
    // Flush.
    static constexpr size_t ChunkBytes = 256 * 1024;

    TReceiveLog() = default;
    ~TReceiveLog();
    TReceiveLog(const TReceiveLog&) = delete;
    TReceiveLog& operator=(const TReceiveLog&) = delete;

    // Opens `path` for appending, or empties it first; false with Problem()
    // set when it cannot be opened. A running log is stopped first.
    bool Start(const std::string& path, bool replace);
    // Writes what is gathered and closes the file.
    void Stop();

    bool Running() const { return Fd >= 0; }
    const std::string& Path() const { return FilePath; }
    // Why the last Start failed or the log stopped by itself; empty otherwise.
    const std::string& Problem() const { return Why; }

    // Takes received bytes; false when a write failed and the log stopped.
    bool Add(std::string_view bytes);
    // Writes what is gathered; false when a write failed and the log stopped.
    bool Flush();

  private:
    bool WriteOut();
    void Fail(int error);

    int Fd = -1;
    std::string FilePath;
    std::string Gathered;
    std::string Why;
};
