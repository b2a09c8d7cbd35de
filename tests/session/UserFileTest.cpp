// Saving into a file the user chose: a regular file as ever, a FIFO without
// waiting on its reader longer than the patience given.

#include "UserFile.h"
#include "ScratchDir.h"
#include "TestFifo.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(SaveUserFile, SavesOrSaysWhyNot) {
    HangGuard guard;
    ScratchDir dir;
    const std::string text(1 << 20, 'z'); // far more than a pipe holds
    {
        const std::string path = dir.Path() + "console.txt";
        std::ofstream(path) << "an older and longer text than the new one, twice over" << text;
        std::string problem;
        ASSERT_TRUE(SaveUserFile(path, text, problem)) << problem;
        std::stringstream saved;
        saved << std::ifstream(path).rdbuf();
        EXPECT_TRUE(saved.str() == text) << "replaced, not appended";
    }
    const struct {
        const char* name;
        bool reader; // holds the FIFO open, never reading
        std::string problem;
    } fifos[] = {
        {"nobody reads", false, "nothing reads from the FIFO"},
        {"a reader that never reads", true, "the reader is not keeping up"},
    };
    for (const auto& c : fifos) {
        TestFifo fifo(dir.Path() + c.name);
        ASSERT_TRUE(fifo.Ok());
        if (c.reader) {
            ASSERT_TRUE(fifo.OpenReader());
        }
        std::string problem;
        EXPECT_FALSE(SaveUserFile(fifo.Path(), text, problem, 50ms)) << c.name;
        EXPECT_EQ(problem, c.problem) << c.name;
    }
    std::string problem;
    EXPECT_FALSE(SaveUserFile(dir.Path(), text, problem));
    EXPECT_EQ(problem, "Is a directory (21)");
}

// A reader that drains the FIFO as it fills gets the whole text.
TEST(SaveUserFile, AFifoWithAReaderGetsTheWholeText) {
    HangGuard guard;
    ScratchDir dir;
    TestFifo fifo(dir.Path() + "pipe");
    ASSERT_TRUE(fifo.Ok());
    ASSERT_TRUE(fifo.OpenReader());
    std::string text;
    for (int i = 0; text.size() < 300000; ++i)
        text += "line " + std::to_string(i) + "\n";
    std::string got;
    std::atomic<bool> saved = false;
    std::thread reader([&] {
        while (!saved || fifo.Read(got))
            if (!fifo.Read(got))
                std::this_thread::sleep_for(1ms);
    });
    std::string problem;
    // Patience enough for a reader on a loaded machine.
    EXPECT_TRUE(SaveUserFile(fifo.Path(), text, problem, 20s)) << problem;
    saved = true;
    reader.join();
    EXPECT_TRUE(got == text);
}

} // namespace
