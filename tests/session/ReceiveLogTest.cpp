// The raw capture: byte for byte what was received, in any chunking; a
// failing disk, a FIFO's reader that does not keep up and a deleted file
// stop it with its reason, and a FIFO never holds the caller.

#include "ReceiveLog.h"
#include "ScratchDir.h"
#include "TestFifo.h"

#include <gtest/gtest.h>

#include <csignal>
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

// Each case returns at once: a blocking open() or write() would hang here
// until the guard ends the program.
TEST(ReceiveLog, AFifoNeverHoldsIt) {
    // The program ignores SIGPIPE; a reader that went away is an error here.
    std::signal(SIGPIPE, SIG_IGN);
    HangGuard guard;
    ScratchDir dir;
    const struct {
        const char* name;
        bool reader;       // a reader holds the FIFO open, never reading
        bool readerLeaves; // and closes it once the log runs
        std::string problem;
    } cases[] = {
        {"nobody reads", false, false, "nothing reads from the FIFO"},
        {"a reader that never reads", true, false, "the reader is not keeping up"},
        {"the reader went away", true, true, "Broken pipe (32)"},
    };
    for (const auto& c : cases) {
        TestFifo fifo(dir.Path() + c.name);
        ASSERT_TRUE(fifo.Ok());
        if (c.reader) {
            ASSERT_TRUE(fifo.OpenReader());
        }
        TReceiveLog log;
        if (!c.reader) {
            EXPECT_FALSE(log.Start(fifo.Path(), false)) << c.name;
            EXPECT_EQ(log.Problem(), c.problem) << c.name;
            continue;
        }
        ASSERT_TRUE(log.Start(fifo.Path(), false)) << c.name;
        if (c.readerLeaves)
            fifo.CloseReader();
        const std::string chunk(4096, 'x');
        size_t taken = 0;
        while (log.Add(chunk) && log.Flush() && taken < 4 * TReceiveLog::BacklogLimit)
            taken += chunk.size();
        EXPECT_FALSE(log.Running()) << c.name;
        EXPECT_EQ(log.Problem(), c.problem) << c.name;
        // What a stalled reader left waiting is bounded.
        EXPECT_LE(taken, TReceiveLog::BacklogLimit + 64 * 1024) << c.name;
    }
}

// A reader that falls behind for a while and catches up gets every byte.
TEST(ReceiveLog, AFifoReaderThatCatchesUpGetsEveryByte) {
    HangGuard guard;
    ScratchDir dir;
    TestFifo fifo(dir.Path() + "capture");
    ASSERT_TRUE(fifo.Ok());
    ASSERT_TRUE(fifo.OpenReader());
    TReceiveLog log;
    ASSERT_TRUE(log.Start(fifo.Path(), false));
    std::mt19937 random(7);
    std::string sent;
    while (sent.size() < TReceiveLog::BacklogLimit / 2) {
        std::string chunk(1 + random() % 3000, '\0');
        for (char& c : chunk)
            c = static_cast<char>(random());
        sent += chunk;
        ASSERT_TRUE(log.Add(chunk) && log.Flush());
    }
    std::string got;
    while (got.size() < sent.size()) {
        ASSERT_TRUE(fifo.Read(got)) << "the log wrote " << got.size() << " of " << sent.size();
        ASSERT_TRUE(log.Flush());
    }
    log.Stop();
    EXPECT_FALSE(fifo.Read(got));
    EXPECT_TRUE(got == sent) << "byte for byte";
}

TEST(ReceiveLog, ADeletedFileStopsItAtTheNextFlush) {
    ScratchDir dir;
    const std::string path = dir.Path() + "deleted.bin";
    TReceiveLog log;
    ASSERT_TRUE(log.Start(path, true));
    ASSERT_TRUE(log.Add("before"));
    ASSERT_TRUE(log.Flush());
    ASSERT_EQ(unlink(path.c_str()), 0);
    EXPECT_TRUE(log.Add("after"));
    EXPECT_FALSE(log.Flush());
    EXPECT_FALSE(log.Running());
    EXPECT_EQ(log.Problem(), "the file was deleted");
}

} // namespace
