#pragma once
// A temporary folder for a test's files, removed with everything in it;
// Path() ends in '/'.

#include <cstdlib>
#include <filesystem>
#include <string>

class ScratchDir {
  public:
    ScratchDir() {
        char name[] = "/tmp/vimbra-scratch-XXXXXX";
        if (mkdtemp(name) != nullptr)
            Dir = std::string(name) + "/";
    }
    ~ScratchDir() {
        if (!Dir.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(Dir, ignored);
        }
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    bool Ok() const { return !Dir.empty(); }
    const std::string& Path() const { return Dir; }

  private:
    std::string Dir;
};
