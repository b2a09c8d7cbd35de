/*
 * Keeps incoming files in a temporary subfolder until they can be renamed to their final names.
 * The constructor creates that folder and the destructor deletes it with its contents, so
 * placement has to run while the TReceiveFolder still lives. Placing a folder goes file by file
 * through the single-file path, and the outcomes are merged into one TPlacement. The ask callback
 * is consulted only after a non-replacing rename has found the name taken.
 */
#include "ReceivedFiles.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

TReceiveFolder::TReceiveFolder(const std::string& folder) {
    std::string name = (folder.empty() ? std::string(".") : folder) + "/.vimbra-receiving-XXXXXX";
    if (mkdtemp(name.data()) == nullptr) {
        Why = std::strerror(errno);
        return;
    }
    // Set only once mkdtemp succeeded, since an empty Dir is what Ok() and the destructor take as
    // "no folder was made".
    Dir = name;
}

TReceiveFolder::~TReceiveFolder() {
    if (Dir.empty())
        return;
    std::error_code ignored;
    fs::remove_all(Dir, ignored);
}

uint64_t TReceiveFolder::BytesSoFar() const {
    uint64_t total = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(Dir, error)) {
        std::error_code sizeError;
        if (entry.is_regular_file(sizeError))
            total += entry.file_size(sizeError);
    }
    return total;
}

namespace {

// A rename that never replaces: the name is taken or it is not.
bool MoveWithoutReplacing(const std::string& from, const std::string& to, int& error) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    error = errno;
    return false;
}

void MoveOne(const std::string& from, const std::string& to, const TAskExisting& ask,
             TPlacement& placement) {
    struct stat info {};
    // Read before the move, because afterwards nothing is left at `from` to measure; a failed stat
    // counts as 0 bytes.
    const uint64_t bytes = stat(from.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
    int error = 0;
    if (MoveWithoutReplacing(from, to, error)) {
        placement.Placed.push_back({to, bytes});
        return;
    }
    if (error != EEXIST) {
        placement.Problem = to + ": " + std::strerror(error);
        return;
    }
    // Without a callback both files are kept, so nothing is replaced unasked.
    const TExistingFile answer = ask ? ask(to) : TExistingFile::KeepBoth;
    if (answer == TExistingFile::Skip) {
        placement.Skipped.push_back(to);
        return;
    }
    if (answer == TExistingFile::Replace) {
        if (rename(from.c_str(), to.c_str()) == 0)
            placement.Placed.push_back({to, bytes});
        else
            placement.Problem = to + ": " + std::strerror(errno);
        return;
    }
    // With "a.bin" and "a.bin.1" taken, the file lands at "a.bin.2". Any error but EEXIST ends the
    // search, as another number would not cure it; after ".999" the last EEXIST becomes the
    // Problem.
    for (int n = 1; n < 1000; ++n) {
        const std::string other = to + "." + std::to_string(n);
        if (MoveWithoutReplacing(from, other, error)) {
            placement.Placed.push_back({other, bytes});
            return;
        }
        if (error != EEXIST)
            break;
    }
    placement.Problem = to + ": " + std::strerror(error);
}

} // namespace

TPlacement PlaceReceivedFile(const std::string& from, const std::string& to,
                             const TAskExisting& ask) {
    TPlacement placement;
    MoveOne(from, to, ask, placement);
    return placement;
}

TPlacement PlaceReceivedFiles(const std::string& from, const std::string& folder,
                              const TAskExisting& ask) {
    std::vector<std::string> names;
    std::error_code error;
    // Names are collected before anything moves, so the renames don't disturb the directory being
    // read. is_regular_file follows symlinks, hence the separate test that leaves them out.
    for (const auto& entry : fs::directory_iterator(from, error)) {
        std::error_code kindError;
        if (entry.is_regular_file(kindError) && !entry.is_symlink(kindError))
            names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    TPlacement placement;
    for (const std::string& name : names) {
        TPlacement one = PlaceReceivedFile(from + "/" + name, folder + "/" + name, ask);
        placement.Placed.insert(placement.Placed.end(), one.Placed.begin(), one.Placed.end());
        placement.Skipped.insert(placement.Skipped.end(), one.Skipped.begin(), one.Skipped.end());
        // One file's problem doesn't stop the rest; with several, the last one is reported.
        if (!one.Problem.empty())
            placement.Problem = one.Problem;
    }
    return placement;
}
