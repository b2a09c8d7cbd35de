// The raw capture: byte for byte what was received, in any chunking, and a
// failing disk stops it with its reason.

#include "ReceiveLog.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

namespace {

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ReceiveLog, HoldsEveryByteInAnyChunking) {
    ScratchDir dir;
    std::mt19937 random(12345);
    for (int round = 0; round < 20; ++round) {
        const std::string path = dir.Path() + "capture" + std::to_string(round);
        TReceiveLog log;
        ASSERT_TRUE(log.Start(path, true));
        std::string sent;
        const size_t total = random() % (3 * TReceiveLog::ChunkBytes);
        while (sent.size() < total) {
            std::string chunk(1 + random() % 5000, '\0');
            for (char& c : chunk)
                c = static_cast<char>(random()); // every byte value, NUL included
            sent += chunk;
            ASSERT_TRUE(log.Add(chunk));
            if (random() % 7 == 0) {
                ASSERT_TRUE(log.Flush());
                EXPECT_EQ(FileText(path), sent) << "a flush writes all gathered so far";
            }
        }
        log.Stop();
        EXPECT_FALSE(log.Running());
        EXPECT_EQ(FileText(path), sent) << "round " << round;
    }
}

TEST(ReceiveLog, AppendsOrReplaces) {
    ScratchDir dir;
    const std::string path = dir.Path() + "capture";
    std::ofstream(path) << "old ";
    for (const bool replace : {false, true}) {
        TReceiveLog log;
        ASSERT_TRUE(log.Start(path, replace));
        log.Add("new");
        log.Stop();
        EXPECT_EQ(FileText(path), replace ? "new" : "old new") << replace;
    }
}

TEST(ReceiveLog, AFailingPlaceStopsItWithItsReason) {
    ScratchDir dir;
    const struct {
        const char* name;
        std::string path;
        bool starts;
        std::string problem;
    } cases[] = {
        {"disk full", "/dev/full", true, "No space left on device (28)"},
        {"folder gone", dir.Path() + "gone/capture", false, "No such file or directory (2)"},
        {"a folder", dir.Path(), false, "Is a directory (21)"},
    };
    for (const auto& c : cases) {
        TReceiveLog log;
        EXPECT_EQ(log.Start(c.path, false), c.starts) << c.name;
        if (c.starts) {
            EXPECT_TRUE(log.Add("bytes"));
            EXPECT_FALSE(log.Flush()) << c.name;
        }
        EXPECT_FALSE(log.Running()) << c.name;
        EXPECT_EQ(log.Problem(), c.problem) << c.name;
        EXPECT_FALSE(log.Add("more")) << c.name << ": a stopped log takes nothing";
    }
}

// Every code gets a text, also one the system has none for (a write may
// fail with a code from a driver).
TEST(ReceiveLog, EveryFailureCodeHasAText) {
    for (const int code : {0, 5, 28, 4095, 100000, -1}) {
        const std::string text = LogProblemText(code);
        EXPECT_TRUE(text.ends_with(" (" + std::to_string(code) + ")")) << text;
        EXPECT_GT(text.size(), std::to_string(code).size() + 3) << text;
    }
}

} // namespace
