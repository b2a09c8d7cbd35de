/*
 * Turns the command line into a TFakeDeviceOptions, writing into the caller's struct as it walks
 * the arguments from left to right. Each value is checked as it is read, while conflicts between
 * options are checked after the loop, so their order does not matter. A repeated option overwrites
 * its earlier value. After a false return the struct may be partly filled.
 */
#include "FakeDeviceOptions.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

// The defaults quoted here are plain text; the real ones are the initializers in
// TFakeDeviceOptions, so change both together.
const char* const FakeDeviceUsage =
    "usage: vimbra-fake-device [options]\n"
    "  --link PATH          also expose the device under PATH (e.g. /dev/ttyUSB9, as root)\n"
    "  --interval MS        time between numbered lines or bursts, 0 for none (default 1000)\n"
    "  --binary             send bursts of every byte value instead of text lines\n"
    "  --burst BYTES        bytes per binary burst (default 256)\n"
    "  --waves              send lines of named waveforms (sin:5.88 saw:12 square:10)\n"
    "  --rate BYTES_PER_S   send a steady stream at this rate instead\n"
    "  --flood              send as fast as the monitor reads instead\n"
    "  --unplug S           unplug after S seconds (fractions allowed)\n"
    "  --replug S           and come back S seconds later, again and again\n"
    "  --speed N            run at N bit/s: at any other speed the monitor\n"
    "                       receives what a UART there makes of it\n";

namespace {

// The whole text must be digits: "10x" stops early and an overflow sets the error. "-5" does
// parse, so the sign is checked last, after `value` has been overwritten.
bool WholeNumber(const char* text, int& value) {
    const char* end = text + std::strlen(text);
    const auto [stop, error] = std::from_chars(text, end, value);
    return error == std::errc() && stop == end && value >= 0;
}

// strtod also accepts "inf" and "nan", hence isfinite. Zero is refused because in the options it
// means "never".
bool Seconds(const char* text, double& value) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    return *text != '\0' && *end == '\0' && std::isfinite(value) && value > 0;
}

} // namespace

bool ParseFakeDeviceOptions(int argc, const char* const* argv, TFakeDeviceOptions& options,
                            std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        const bool takesValue = name == "--link" || name == "--interval" || name == "--burst" ||
                                name == "--rate" || name == "--unplug" || name == "--replug" ||
                                name == "--speed";
        if (takesValue && i + 1 >= argc) {
            error = name + " needs a value";
            return false;
        }
        // Advancing `i` keeps the value from being read as the next option.
        const char* value = takesValue ? argv[++i] : "";
        bool ok = true;
        // A burst of 0 must be refused: with --binary and a stream, TFakeTraffic::Produce would
        // loop forever appending nothing.
        if (name == "--link")
            options.Link = value;
        else if (name == "--interval")
            ok = WholeNumber(value, options.IntervalMs);
        else if (name == "--binary")
            options.Binary = true;
        else if (name == "--waves")
            options.Waves = true;
        else if (name == "--burst")
            ok = WholeNumber(value, options.BurstBytes) && options.BurstBytes > 0;
        else if (name == "--rate")
            ok = WholeNumber(value, options.RateBytesPerS) && options.RateBytesPerS > 0;
        else if (name == "--flood")
            options.Flood = true;
        else if (name == "--unplug")
            ok = Seconds(value, options.UnplugAfterS);
        else if (name == "--replug")
            ok = Seconds(value, options.ReplugAfterS);
        else if (name == "--speed")
            ok = WholeNumber(value, options.Speed) && options.Speed > 0;
        else {
            error = "unknown option " + name;
            return false;
        }
        if (!ok) {
            error = "bad value for " + name + ": \"" + value + "\"";
            return false;
        }
    }
    if (options.Flood && options.RateBytesPerS > 0) {
        error = "--flood and --rate exclude each other";
        return false;
    }
    // TFakeTraffic::AppendUnit tests Waves first, so Binary would be silently ignored.
    if (options.Waves && options.Binary) {
        error = "--waves and --binary exclude each other";
        return false;
    }
    // Seconds refuses 0, so 0 here means --unplug was not given.
    if (options.ReplugAfterS > 0 && options.UnplugAfterS == 0) {
        error = "--replug needs --unplug";
        return false;
    }
    return true;
}
