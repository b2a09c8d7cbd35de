// Walking through the sent lines with Up and Down, as in a shell.

#include "SendHistory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <random>

// Bytes taken from the heap while a test counts them; this file replaces
// operator new for the whole test program, only to count.
namespace {
bool CountAllocations = false;
size_t AllocatedBytes = 0;
} // namespace

void* operator new(std::size_t size) {
    if (CountAllocations)
        AllocatedBytes += size;
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

// A session at the keyboard: 'S' sends the text, 'U' and 'D' are Up and
// Down, 'T' replaces the text with what is typed. After each step the send
// line must show `Shows`.
struct Key {
    char What;
    std::string Text = "";
};

struct Step {
    Key Press;
    std::string Shows;
};

struct WalkRow {
    const char* Name;
    std::vector<Step> Steps;
};

void PrintTo(const WalkRow& row, std::ostream* os) {
    *os << row.Name;
}

class Walks : public testing::TestWithParam<WalkRow> {};

TEST_P(Walks, ShowTheseLines) {
    TSendHistory history;
    std::string line;
    int n = 0;
    for (const Step& step : GetParam().Steps) {
        switch (step.Press.What) {
        case 'T':
            line = step.Press.Text;
            break;
        case 'S':
            history.Add(line);
            line.clear(); // the window clears the line after sending
            break;
        case 'U':
            line = history.Older(line);
            break;
        case 'D':
            line = history.Newer(line);
            break;
        }
        EXPECT_EQ(line, step.Shows) << "step " << n;
        ++n;
    }
}

const Key Up{'U'};
const Key Down{'D'};
const Key Send{'S'};
Key Type(std::string text) {
    return {'T', std::move(text)};
}

INSTANTIATE_TEST_SUITE_P(
    Keys, Walks,
    testing::Values(
        WalkRow{"NothingSentYet", {{Type("draft"), "draft"}, {Up, "draft"}, {Down, "draft"}}},
        WalkRow{"NewestFirst",
                {{Type("one"), "one"},
                 {Send, ""},
                 {Type("two"), "two"},
                 {Send, ""},
                 {Up, "two"},
                 {Up, "one"},
                 {Up, "one"},
                 {Down, "two"},
                 {Down, ""},
                 {Down, ""}}},
        WalkRow{"TypedTextKeptWhileWalking",
                {{Type("one"), "one"},
                 {Send, ""},
                 {Type("half typ"), "half typ"},
                 {Up, "one"},
                 {Down, "half typ"}}},
        WalkRow{"NoDuplicatesInARow",
                {{Type("AT"), "AT"},
                 {Send, ""},
                 {Type("AT"), "AT"},
                 {Send, ""},
                 {Type("ATI"), "ATI"},
                 {Send, ""},
                 {Type("AT"), "AT"},
                 {Send, ""},
                 {Up, "AT"},
                 {Up, "ATI"},
                 {Up, "AT"},
                 {Up, "AT"}}},
        WalkRow{"EmptyLinesAreNotKept",
                {{Type("one"), "one"}, {Send, ""}, {Send, ""}, {Up, "one"}, {Up, "one"}}},
        WalkRow{"AnEditIsKeptUntilTheNextSend",
                {{Type("one"), "one"},
                 {Send, ""},
                 {Type("two"), "two"},
                 {Send, ""},
                 {Up, "two"},
                 {Type("two!"), "two!"},
                 {Up, "one"},
                 {Down, "two!"},
                 {Send, ""},
                 {Up, "two!"},
                 {Up, "two"},
                 {Up, "one"}}},
        WalkRow{"SendingARecalledLineMakesItNewest",
                {{Type("one"), "one"},
                 {Send, ""},
                 {Type("two"), "two"},
                 {Send, ""},
                 {Up, "two"},
                 {Up, "one"},
                 {Send, ""},
                 {Up, "one"},
                 {Up, "two"},
                 {Up, "one"}}},
        WalkRow{"BytesKeptAsTheyAre",
                {{Type(std::string("\0\x1b[A\xff", 5)), std::string("\0\x1b[A\xff", 5)},
                 {Send, ""},
                 {Up, std::string("\0\x1b[A\xff", 5)}}}),
    [](const auto& info) { return std::string(info.param.Name); });

// Whatever is sent and however long the walk, the lines never hold the same
// line twice in a row and Up from the newest shows the last line sent.
TEST(SendHistory, HoldsNoRepeatAndTheLastLineIsNewest) {
    std::mt19937 random(3);
    const std::vector<std::string> words = {"", "AT", "ATI", "reset", "AT"};
    TSendHistory history;
    std::string last;
    for (int i = 0; i < 5000; ++i) {
        const std::string& word = words[random() % words.size()];
        if (random() % 3 == 0) {
            history.Older("x");
            continue;
        }
        history.Add(word);
        if (!word.empty())
            last = word;
        const auto& lines = history.Lines();
        ASSERT_LE(lines.size(), TSendHistory::Capacity);
        ASSERT_EQ(std::adjacent_find(lines.begin(), lines.end()), lines.end());
        if (!last.empty()) {
            ASSERT_EQ(history.Older("typed"), last);
        }
        ASSERT_EQ(history.Newer("ignored"), "typed");
    }
}

// A full history of the longest lines the send line takes: a walk copies
// the line it shows and the edits it keeps, never the whole history.
TEST(SendHistory, AWalkCopiesOneLineAtATime) {
    constexpr size_t LineBytes = 32767;
    TSendHistory history;
    for (size_t i = 0; i < TSendHistory::Capacity; ++i)
        history.Add(std::string(LineBytes, static_cast<char>('a' + i % 26)) + std::to_string(i));
    const std::string typed(LineBytes, 't');
    std::string line;
    const auto measured = [&](auto step) {
        AllocatedBytes = 0;
        CountAllocations = true;
        step();
        CountAllocations = false;
        return AllocatedBytes;
    };
    // Up keeps the typed text and shows the newest line.
    EXPECT_LT(measured([&] { line = history.Older(typed); }), 3 * LineBytes);
    EXPECT_EQ(line, history.Lines().back());
    for (int i = 0; i < 10; ++i)
        EXPECT_LT(measured([&] { line = history.Older(line); }), 2 * LineBytes) << i;
    // An edited line is kept, and found again on the way back.
    line += '!';
    EXPECT_LT(measured([&] { line = history.Older(line); }), 3 * LineBytes);
    line = history.Newer(line);
    EXPECT_EQ(line.back(), '!');
    while (line != typed)
        line = history.Newer(line);
}

TEST(SendHistory, KeepsTheNewestLinesWhenFull) {
    TSendHistory history;
    for (size_t i = 0; i < TSendHistory::Capacity + 5; ++i)
        history.Add("line " + std::to_string(i));
    ASSERT_EQ(history.Lines().size(), TSendHistory::Capacity);
    EXPECT_EQ(history.Lines().front(), "line 5");
    EXPECT_EQ(history.Lines().back(), "line " + std::to_string(TSendHistory::Capacity + 4));
}

} // namespace
