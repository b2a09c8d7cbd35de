// The judge: what a wrong speed gives never passes as readable, what a right
// one gives does, with or without the driver's error counts.

#include "TextJudge.h"
#include "SeededRandom.h"
#include "SpeedTrials.h"
#include "UartResample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

// What boards print, in the shapes that matter: short numbered lines, a
// boot log, sensor reports, coloured log lines, text beyond ASCII.
const std::string Ticks = "tick 1\r\ntick 2\r\ntick 3\r\ntick 4\r\n";
const std::string BootLog = "\r\n ets Jan  8 2013,rst cause:2, boot mode:(3,6)\r\n\r\n"
                            "load 0x4010f000, len 3460, room 16 \r\ntail 4\r\nchksum 0xcc\r\n"
                            "load 0x3fff20b8, len 40, room 4 \r\ntail 4\r\nchksum 0xc9\r\n";
const std::string Sensor =
    "{\"t\":23.51,\"h\":41.2,\"p\":1013.2}\n{\"t\":23.49,\"h\":41.3,\"p\":1013.1}\n";
const std::string Coloured = "\x1b[0;32mI (312) wifi: mode : sta (24:0a:c4:00:01:10)\x1b[0m\n"
                             "\x1b[0;33mW (318) wifi: no config, waiting\x1b[0m\n";
// Digits only: a receiver 8.5% too fast (230400 read at 250000) keeps every
// byte below 0x80 and every line end, so only the framing errors tell.
std::string Digits() {
    std::string lines;
    for (int i = 0; i < 20; ++i)
        lines += std::to_string(1000 + i * 37) + "," + std::to_string(20 + i) + "\r\n";
    return lines;
}
const std::string Utf8 = "Temperatur: 23,5 \xc2\xb0"
                         "C \xe2\x80\x94 gut\r\n"
                         "\xe6\xb8\xa9\xe5\xba\xa6: 23.5\r\n";

TVerdict JudgeAll(const std::string& bytes, std::optional<uint64_t> errors = std::nullopt) {
    TTextScorer scorer;
    scorer.Add(bytes);
    return Judge(scorer.Score(), errors, true);
}

double TextShare(const std::string& bytes) {
    TTextScorer scorer;
    scorer.Add(bytes);
    const TTextScore score = scorer.Score();
    return score.Bytes == 0 ? 0 : static_cast<double>(score.Text) / score.Bytes;
}

struct Capture {
    const char* Name;
    std::string Bytes;
    TVerdict Expected;
};

TEST(TextJudge, RecordedPatterns) {
    TSeededRandom random(20);
    std::string noise;
    for (int i = 0; i < 200; ++i)
        noise.push_back(static_cast<char>(random.Next(256)));
    std::string highBytes;
    for (int i = 0; i < 120; ++i)
        highBytes.push_back(static_cast<char>(i % 9 == 0 ? '\n' : 0x80 + random.Next(128)));
    const Capture captures[] = {
        {"numbered lines", Ticks, TVerdict::Readable},
        {"boot log", BootLog, TVerdict::Readable},
        {"sensor reports", Sensor, TVerdict::Readable},
        {"coloured log", Coloured, TVerdict::Readable},
        {"text beyond ASCII", Utf8, TVerdict::Readable},
        {"one short line", "tick 12\r\n", TVerdict::Readable},
        {"a NUL before the banner", std::string(1, '\0') + BootLog, TVerdict::Readable},
        {"NUL run", std::string(64, '\0'), TVerdict::Unreadable},
        {"0xFF run", std::string(64, '\xff'), TVerdict::Unreadable},
        {"NULs between line ends", std::string("\0\0\0\r\n\0\0\0\r\n\0\0\0\r\n", 15),
         TVerdict::Unreadable},
        {"mostly high bytes with line ends", highBytes, TVerdict::Unreadable},
        {"random bytes", noise, TVerdict::Unreadable},
        {"C1 controls as UTF-8", std::string(20, '\xc2') + "\n", TVerdict::Unreadable},
        {"overlong and surrogate forms", "\xc0\xaf\xe0\x80\xaf\xed\xa0\x80\xf4\x90\x80\x80\r\n",
         TVerdict::Unreadable},
        {"text without a line end", std::string(100, 'x'), TVerdict::Unreadable},
        {"too little to tell", "ok\r\n", TVerdict::Unreadable},
        {"nothing", "", TVerdict::Unreadable},
    };
    for (const Capture& c : captures)
        EXPECT_EQ(JudgeAll(c.Bytes), c.Expected) << c.Name;
}

TEST(TextJudge, CharactersSplitAcrossChunksCountOnceWhole) {
    for (size_t cut = 0; cut <= Utf8.size(); ++cut) {
        TTextScorer whole, split;
        whole.Add(Utf8);
        split.Add(std::string_view(Utf8).substr(0, cut));
        split.Add(std::string_view(Utf8).substr(cut));
        EXPECT_EQ(split.Score().Text, whole.Score().Text) << "cut at " << cut;
        EXPECT_EQ(split.Score().LineEnds, whole.Score().LineEnds) << "cut at " << cut;
    }
    TTextScorer scorer;
    scorer.Add("ab\xe2\x80");
    EXPECT_EQ(scorer.Score().Bytes, 4u);
    EXPECT_EQ(scorer.Score().Text, 2u) << "an unfinished character is not text yet";
}

// However the reads cut a stream, the score is the same as for the whole:
// random bytes, random text and random cuts.
TEST(TextJudge, ScoreDoesNotDependOnHowReadsCutTheStream) {
    TSeededRandom random(2020);
    const std::string pieces[] = {"\xc2\xb0", "\xe2\x80\x94", "\xf0\x9f\x98\x80", "\r\n", "\r",
                                  "a",        "\x1b[0m"};
    for (int round = 0; round < 300; ++round) {
        std::string stream;
        const uint32_t length = random.Next(200);
        while (stream.size() < length) {
            if (random.Next(2) == 0)
                stream.push_back(static_cast<char>(random.Next(256)));
            else
                stream += pieces[random.Next(std::size(pieces))];
        }
        TTextScorer whole, cut;
        whole.Add(stream);
        for (size_t at = 0; at < stream.size();) {
            const size_t size = std::min<size_t>(1 + random.Next(5), stream.size() - at);
            cut.Add(std::string_view(stream).substr(at, size));
            at += size;
        }
        EXPECT_EQ(cut.Score().Bytes, stream.size()) << "round " << round;
        EXPECT_EQ(cut.Score().Text, whole.Score().Text) << "round " << round;
        EXPECT_EQ(cut.Score().LineEnds, whole.Score().LineEnds) << "round " << round;
        EXPECT_LE(whole.Score().Text, whole.Score().Bytes);
    }
}

TEST(TextJudge, CountedErrorsOutweighText) {
    // A driver that counts framing errors tells a wrong speed even where the
    // sampled bytes look clean.
    EXPECT_EQ(JudgeAll(BootLog, 0), TVerdict::Readable);
    EXPECT_EQ(JudgeAll(BootLog, 1), TVerdict::Readable) << "a byte cut by the change";
    EXPECT_EQ(JudgeAll(BootLog, 40), TVerdict::Unreadable);
    EXPECT_EQ(JudgeAll(BootLog, std::nullopt), TVerdict::Readable);
}

TEST(TextJudge, DecidesEarlyOnlyOnClearEvidence) {
    const auto early = [](const std::string& bytes) {
        TTextScorer scorer;
        scorer.Add(bytes);
        return Judge(scorer.Score(), std::nullopt, false);
    };
    EXPECT_EQ(early("tick 1\r\n"), TVerdict::Undecided) << "one short line may be chance";
    EXPECT_EQ(early(Ticks), TVerdict::Readable);
    EXPECT_EQ(early(std::string(3, '\xff')), TVerdict::Undecided);
    EXPECT_EQ(early(std::string(4, '\xff')), TVerdict::Unreadable);
}

// Each line of `text` as a burst of its own, the line idle between them,
// as a device that prints now and then sends it.
std::vector<TSampledByte> ResampleLineByLine(const std::string& text, double sentAt,
                                             double readAt) {
    std::vector<TSampledByte> sampled;
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
        const auto line = ResampleUart(std::string_view(text).substr(at, end - at), sentAt, readAt);
        sampled.insert(sampled.end(), line.begin(), line.end());
        at = end;
    }
    return sampled;
}

// Every speed pair of the search, the device's text resampled by a receiver
// at the wrong speed: none reads as text, however the bytes reach the reader.
// Wrong speeds often give printable bytes (a run of "[R[R" is common), so the
// share alone would not do: a readable capture needs line ends too.
TEST(TextJudge, NoMismatchPassesAsReadable) {
    const std::vector<int32_t> speeds = TrialSpeeds(false);
    double worst = 0;
    std::string worstPair;
    for (const std::string* text : {&Ticks, &BootLog, &Sensor, &Coloured, &Utf8}) {
        for (const int32_t sent : speeds) {
            for (const int32_t read : speeds) {
                for (const bool lineByLine : {false, true}) {
                    const auto sampled = lineByLine ? ResampleLineByLine(*text, sent, read)
                                                    : ResampleUart(*text, sent, read);
                    const std::string name =
                        std::to_string(sent) + " read at " + std::to_string(read) +
                        (lineByLine ? ", by line: " : ": ") + text->substr(0, 12);
                    if (sent == read) {
                        EXPECT_EQ(JudgeAll(DeliverSampled(sampled, false, false)),
                                  TVerdict::Readable)
                            << name;
                        continue;
                    }
                    for (const bool checking : {false, true}) {
                        const std::string got = DeliverSampled(sampled, checking, false);
                        EXPECT_NE(JudgeAll(got), TVerdict::Readable)
                            << name << (checking ? ", checking" : "");
                        TTextScorer scorer;
                        scorer.Add(got);
                        const TTextScore score = scorer.Score();
                        const double share = TextShare(got);
                        if (score.LineEnds > 0 && score.Bytes >= 8 && share > worst) {
                            worst = share;
                            worstPair = name;
                        }
                    }
                    const auto errors =
                        std::count_if(sampled.begin(), sampled.end(),
                                      [](const TSampledByte& b) { return b.FramingError; });
                    if (errors >= 2) {
                        EXPECT_EQ(JudgeAll(DeliverSampled(sampled, false, false),
                                           static_cast<uint64_t>(errors)),
                                  TVerdict::Unreadable)
                            << name;
                    }
                }
            }
        }
    }
    // The margin below the threshold, for the record.
    std::printf("highest text share of a mismatch with a line end: %.3f (%s)\n", worst,
                worstPair.c_str());
    EXPECT_LT(worst, ReadableShare);
}

// Longer captures, numbered lines from several starts: a wrong speed's
// garbage changes with the digits.
std::vector<std::string> LongCaptures() {
    std::vector<std::string> captures;
    for (const int first : {1, 30, 100, 1000, 25000}) {
        std::string lines;
        for (int number = first; number < first + 40; ++number)
            lines += "tick " + std::to_string(number) + "\r\n";
        captures.push_back(lines);
    }
    for (const std::string* text : {&BootLog, &Sensor, &Coloured, &Utf8}) {
        std::string repeated;
        for (int i = 0; i < 6; ++i)
            repeated += *text;
        captures.push_back(repeated);
    }
    captures.push_back(Digits());
    return captures;
}

// Fed one burst at a time, as a search sees it: the verdict at every step.
bool EverReadable(const std::string& text, int32_t sentAt, int32_t readAt) {
    TTextScorer scorer;
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
        const auto line = ResampleUart(std::string_view(text).substr(at, end - at), sentAt, readAt);
        scorer.Add(DeliverSampled(line, false, false));
        if (Judge(scorer.Score(), std::nullopt, false) == TVerdict::Readable)
            return true;
        at = end;
    }
    return Judge(scorer.Score(), std::nullopt, true) == TVerdict::Readable;
}

bool IsSmallMultiple(int32_t of, int32_t speed) {
    for (int k = 2; k <= 4; ++k)
        if (std::abs(speed - k * of) <= speed / 100)
            return true;
    return false;
}

// A receiver at a multiple of the device's speed sees every bit several
// times and never reads: the search relies on it to confirm a speed that
// read by its multiples.
TEST(TextJudge, AMultipleOfTheDevicesSpeedNeverReads) {
    const std::vector<int32_t> speeds = TrialSpeeds(false);
    for (const std::string& text : LongCaptures())
        for (const int32_t device : speeds)
            for (const int32_t read : speeds)
                if (IsSmallMultiple(device, read)) {
                    EXPECT_FALSE(EverReadable(text, device, read))
                        << device << " read at " << read << ": " << text.substr(0, 12);
                }
}

// The search tries the common speeds first; whatever speed a device runs
// at, none tried before it reads, even digits-only text, except a half,
// third or quarter of it, which the multiples then overrule. Where the
// driver counts errors the close pairs fail on the counts alone.
TEST(TextJudge, NoEarlierTrialReadsBeforeTheDevicesSpeed) {
    const std::vector<int32_t> order = TrialSpeeds(false);
    for (const std::string& text : LongCaptures()) {
        for (auto device = order.begin(); device != order.end(); ++device) {
            EXPECT_TRUE(EverReadable(text, *device, *device)) << *device;
            for (auto tried = order.begin(); tried != device; ++tried)
                if (!IsSmallMultiple(*tried, *device)) {
                    EXPECT_FALSE(EverReadable(text, *device, *tried))
                        << *device << " tried at " << *tried << ": " << text.substr(0, 12);
                }
        }
    }
    const std::string digits = Digits();
    for (const auto& [device, read] :
         {std::pair{230400, 250000}, {460800, 500000}, {921600, 1000000}}) {
        const auto sampled = ResampleUart(digits, device, read);
        const std::string got = DeliverSampled(sampled, false, false);
        EXPECT_EQ(JudgeAll(got), TVerdict::Readable) << "looks clean: " << device << " at " << read;
        EXPECT_EQ(JudgeAll(got, sampled.size()), TVerdict::Unreadable) << device << " at " << read;
        EXPECT_EQ(JudgeAll(DeliverSampled(sampled, true, false)), TVerdict::Unreadable)
            << "with input checking the damaged bytes come as NULs";
    }
}

} // namespace
