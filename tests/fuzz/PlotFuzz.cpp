// Any byte stream through the plot's reading: wherever the reads fall, the
// channels get the same values; there are never more than 32 channels nor
// a name past its bound; each column's extremes from the reduction equal a
// scan of its samples; and the CSV export reads back to the values held.
//
// Input: the stream itself; its bytes also choose where the reads fall.

#include "PlotCsv.h"
#include "PlotRecorder.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The smallest ring, so short inputs wrap it.
constexpr size_t Capacity = 10000;

void Check(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "%s\n", what);
        // An assert would vanish under NDEBUG; this stays, and stops libFuzzer on the input that
        // failed.
        std::abort();
    }
}

// A NaN equals nothing, itself included, so two gaps need this test to count as the same.
bool SameValue(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

void CheckSame(const TPlotHistory& a, const TPlotHistory& b) {
    // The counts go first, since the loops below index both histories by the channels and samples
    // of `a`.
    Check(a.ChannelCount() == b.ChannelCount(), "channel count depends on the reads");
    Check(a.SampleCount() == b.SampleCount(), "sample count depends on the reads");
    Check(a.LeftOut() == b.LeftOut(), "left-out count depends on the reads");
    for (size_t i = 0; i < a.ChannelCount(); ++i) {
        Check(a.Name(i) == b.Name(i), "a name depends on the reads");
        for (int64_t s = a.Oldest(); s < a.SampleCount(); ++s)
            Check(SameValue(a.Channel(i).Value(s), b.Channel(i).Value(s)),
                  "a value depends on the reads");
    }
}

void CheckBounds(const TPlotHistory& history) {
    Check(history.ChannelCount() <= TPlotHistory::MaxChannels, "more than 32 channels");
    for (size_t i = 0; i < history.ChannelCount(); ++i) {
        Check(!history.Name(i).empty(), "an empty name");
        Check(history.Name(i).size() <= TPlotHistory::MaxNameBytes, "a name past its bound");
        for (int64_t s = history.Oldest(); s < history.SampleCount(); ++s) {
            const double value = history.Channel(i).Value(s);
            // NaN marks a gap and may stay; this rejects only the two infinities.
            Check(std::isnan(value) || std::isfinite(value), "an infinite value");
        }
    }
}

void CheckReduction(const TPlotHistory& history, const uint8_t* data, size_t size) {
    for (size_t i = 0; i < history.ChannelCount(); ++i) {
        const TPlotChannel& channel = history.Channel(i);
        // Two more than the samples held, so `from` can lie between one before the oldest and one
        // past the newest, as far as a byte reaches.
        const int64_t span = history.SampleCount() - history.Oldest() + 2;
        const int64_t from =
            history.Oldest() - 1 + static_cast<int64_t>(size > i ? data[i] : 0) % span;
        // The product is cut by span before it is added, so `to` is never before `from`, may equal
        // it and may pass the last sample. With 100 samples from 0, span is 102; bytes 10 and 5
        // give 9 and 9 + 185 % 102 = 92.
        const int64_t to = from + static_cast<int64_t>(size > i + 1 ? data[i + 1] : 0) * 37 % span;
        const int columns = 1 + (size > i + 2 ? data[i + 2] : 0) % 64;
        std::vector<TMinMax> reduced;
        ReduceToColumns(channel, from, to, columns, reduced);
        for (int c = 0; c < columns; ++c) {
            TMinMax scan;
            for (int64_t s = ColumnStart(from, to, columns, c);
                 s < ColumnStart(from, to, columns, c + 1); ++s)
                scan.Add(channel.Value(s));
            const TMinMax& got = reduced[static_cast<size_t>(c)];
            // With more columns than samples some come out empty. Both sides must agree on that
            // first, as extremes are compared only where there are samples.
            Check(got.Empty() == scan.Empty(), "reduction finds other samples than a scan");
            Check(got.Empty() || (got.Min == scan.Min && got.Max == scan.Max),
                  "reduction's extremes differ from a scan");
        }
    }
}

// Splits a CSV row at commas outside quotes; the values are never quoted.
void CheckExport(const TPlotHistory& history) {
    std::string csv;
    Check(WritePlotCsv(history,
                       [&](std::string_view piece) {
                           csv += piece;
                           return true;
                       }),
          "the export failed");
    size_t at = csv.find("\r\n");
    Check(at != std::string::npos, "no header");
    for (int64_t s = history.Oldest(); s < history.SampleCount(); ++s) {
        // `at` stays on the line end last found, so a row begins two characters past it, the first
        // one right after the header.
        const size_t start = at + 2;
        at = csv.find("\r\n", start);
        Check(at != std::string::npos, "a row is missing");
        std::string_view row(csv.data() + start, at - start);
        for (size_t i = 0; i < history.ChannelCount(); ++i) {
            const size_t comma = row.find(',');
            const std::string_view field = row.substr(0, comma);
            // The last field has no comma after it and takes the rest, leaving the row empty. A
            // row with too few fields then gives empty ones, which pass only where a NaN is held.
            row = comma == std::string_view::npos ? std::string_view() : row.substr(comma + 1);
            const double held = history.Channel(i).Value(s);
            if (std::isnan(held)) {
                Check(field.empty(), "a gap exported as a value");
                continue;
            }
            double read = 0;
            const auto [end, error] =
                std::from_chars(field.data(), field.data() + field.size(), read);
            // The number must fill the field and come back exactly, with no tolerance, so the
            // export has to write enough digits to restore the double.
            Check(error == std::errc() && end == field.data() + field.size() && read == held,
                  "an exported value does not read back");
        }
    }
    // The last line end must close the text; with no samples that is the header's own.
    Check(at + 2 == csv.size(), "rows beyond the samples");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view stream(reinterpret_cast<const char*>(data), size);
    TPlotRecorder whole(Capacity), pieces(Capacity);
    whole.SkipPartialLine();
    pieces.SkipPartialLine();
    whole.Feed(stream);
    // Reads of 1 to 16 bytes, their lengths taken from the stream.
    for (size_t at = 0, i = 0; at < stream.size(); ++i) {
        // The read's index, not its offset, picks the byte. 'A' is 65, and 1 + 65 % 16 makes a
        // read of 2 bytes; substr cuts the last one short. An empty stream never gets here, so the
        // remainder has no zero divisor.
        const size_t length = 1 + static_cast<uint8_t>(stream[i % stream.size()]) % 16;
        pieces.Feed(stream.substr(at, length));
        at += length;
    }
    CheckSame(whole.Data(), pieces.Data());
    CheckBounds(whole.Data());
    CheckReduction(whole.Data(), data, size);
    CheckExport(whole.Data());
    return 0;
}
