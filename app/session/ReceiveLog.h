#pragma once
// A byte-exact capture of everything received, appended to a file the user
// chose. Bytes are gathered in memory and written in large chunks, so the
// receive loop never waits on the disk for long; nor does it wait on a FIFO's
// reader: what the reader cannot take yet stays gathered, up to a bound.
// A write that fails, a reader that falls too far behind and a file that
// was deleted stop the log and keep why.

#include <string>
#include <string_view>

class TReceiveLog {
  public:
    // Gathered bytes are written once this many are waiting, and at every
    // Flush.
    static constexpr size_t ChunkBytes = 256 * 1024;
    // Bytes a slow reader may leave waiting before the log stops.
    static constexpr size_t BacklogLimit = 4 * ChunkBytes;

    TReceiveLog() = default;
    ~TReceiveLog();
    TReceiveLog(const TReceiveLog&) = delete;
    TReceiveLog& operator=(const TReceiveLog&) = delete;

    // Opens `path` for appending, or empties it first; false with Problem()
    // set when it cannot be opened. A running log is stopped first.
    bool Start(const std::string& path, bool replace);
    // Writes what the file takes at once and closes it.
    void Stop();

    bool Running() const { return Fd >= 0; }
    const std::string& Path() const { return FilePath; }
    // Why the last Start failed or the log stopped by itself; empty otherwise.
    const std::string& Problem() const { return Why; }

    // Takes received bytes; false when the log stopped.
    bool Add(std::string_view bytes);
    // Writes what is gathered; false when the log stopped. A log whose file
    // has been deleted stops here.
    bool Flush();

  private:
    bool WriteOut();
    void Fail(std::string why);

    int Fd = -1;
    std::string FilePath;
    std::string Gathered;
    std::string Why;
};
