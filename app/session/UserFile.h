#pragma once
// A file the user chose, written from the window's thread: opening it and
// writing to it never wait on whoever is at its other end. A FIFO nobody
// reads is refused at once; a write the reader cannot take yet comes back
// short instead of waiting.

#include <chrono>
#include <string>
#include <string_view>

// A system error as the status line shows it: "No space left on device (28)".
std::string SystemErrorText(int error);

// Opens `path` for writing, creating it, appending or emptying it first.
// Returns the descriptor, or -1 with `problem` set.
int OpenUserFile(const std::string& path, bool replace, std::string& problem);

// What one write did: bytes taken, and the error that stopped it (0 when
// all were taken, EAGAIN when the reader is full).
struct TWriteOutcome {
    size_t Written = 0;
    int Error = 0;
};
TWriteOutcome WriteUserFile(int fd, std::string_view bytes);

// Said when a reader takes too little of what is written for too long.
extern const char* const ReaderNotKeepingUp;

// Writes `text` into a new or emptied file, waiting at most `patience` for
// a slow reader. False with `problem` set when it could not.
bool SaveUserFile(const std::string& path, std::string_view text, std::string& problem,
                  std::chrono::milliseconds patience = std::chrono::milliseconds(250));
