#pragma once
// Where received files land. A receiver writes into a private folder made
// inside the chosen one; once the transfer succeeded each file moves to the
// chosen folder, and one that would replace an existing file is asked about
// first. A failed transfer leaves nothing behind.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TReceiveFolder {
  public:
    // Made inside `folder`, so the files move there by a rename.
    explicit TReceiveFolder(const std::string& folder);
    ~TReceiveFolder(); // removes it with whatever is still in it
    TReceiveFolder(const TReceiveFolder&) = delete;
    TReceiveFolder& operator=(const TReceiveFolder&) = delete;

    bool Ok() const { return !Dir.empty(); }
    const std::string& Problem() const { return Why; }
    const std::string& Path() const { return Dir; }
    // The bytes written into it so far, for the progress bar.
    uint64_t BytesSoFar() const;

  private:
    std::string Dir;
    std::string Why;
};

enum class TExistingFile { Replace, KeepBoth, Skip };
using TAskExisting = std::function<TExistingFile(const std::string& path)>;

struct TPlacedFile {
    std::string Path;
    uint64_t Bytes = 0;
};
struct TPlacement {
    std::vector<TPlacedFile> Placed;
    std::vector<std::string> Skipped; // names the user chose not to replace
    std::string Problem;              // a file that could not be moved, and why
};

// Moves `from` to `to`; `ask` decides when `to` exists. Keeping both puts
// the new file at "<to>.1", "<to>.2", ...
TPlacement PlaceReceivedFile(const std::string& from, const std::string& to,
                             const TAskExisting& ask);
// Moves every regular file of `from` into `folder`, by name order.
TPlacement PlaceReceivedFiles(const std::string& from, const std::string& folder,
                              const TAskExisting& ask);
