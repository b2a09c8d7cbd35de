/*
 * Converts line settings to the forms their users need: arguments for the serial class, captions,
 * and a speed parsed from typed text. The letter and caption tables are indexed by enum value, so
 * a reordered or added enumerator needs its table changed too. OfferedSpeeds lists its speeds
 * fastest first, the order FindSpeedPlace relies on.
 */
#include "LineSettings.h"

#include <charconv>
#include <limits>

TConfigureArguments ConfigureArguments(const TLineSettings& settings) {
    static constexpr char ParityLetters[] = {'N', 'O', 'E', 'M', 'S'};
    // Any stop bit count other than 2 becomes 0, and at most one of the two flow control flags is
    // set.
    return {settings.Speed,
            settings.DataBits,
            ParityLetters[static_cast<int>(settings.Parity)],
            settings.StopBits == 2 ? 2 : 0,
            settings.Flow == TFlowControl::XonXoff,
            settings.Flow == TFlowControl::RtsCts};
}

const char* ParityCaption(TParity parity) {
    static constexpr const char* Captions[] = {"None", "Odd", "Even", "Mark", "Space"};
    return Captions[static_cast<int>(parity)];
}

const char* FlowControlCaption(TFlowControl flow) {
    static constexpr const char* Captions[] = {"None", "RTS/CTS", "XON/XOFF"};
    return Captions[static_cast<int>(flow)];
}

const std::vector<int32_t>& OfferedSpeeds() {
    static const std::vector<int32_t> speeds = {
        4000000, 3000000, 2000000, 1500000, 1000000, 921600, 576000, 500000, 460800, 230400, 115200,
        57600,   38400,   28800,   19200,   14400,   9600,   4800,   2400,   1200,   600,    300};
    return speeds;
}

TSpeedEntry ParseSpeed(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {std::nullopt, "No speed given"};
    // A character other than a space was found above, so this search succeeds too and the range is
    // not empty.
    const size_t last = text.find_last_not_of(' ');
    const char* begin = text.data() + first;
    const char* end = text.data() + last + 1;
    // from_chars alone would take a sign; a speed is digits only.
    for (const char* c = begin; c != end; ++c)
        if (*c < '0' || *c > '9')
            return {std::nullopt, "Speed must be a whole number of bit/s"};
    int32_t speed = 0;
    // With only digits left, overflow is the one way to fail: 2147483647 passes, 2147483648 does
    // not.
    if (std::from_chars(begin, end, speed).ec != std::errc())
        return {std::nullopt, "Speed must be at most " +
                                  std::to_string(std::numeric_limits<int32_t>::max()) + " bit/s"};
    if (speed == 0)
        return {std::nullopt, "Speed must be above 0 bit/s"};
    return {speed, ""};
}

// In {9600, 4800, 2400}, 4800 gives index 1 and Present, 5000 gives index 1 without it, and 300
// gives 3, the end of the list.
TSpeedPlace FindSpeedPlace(const std::vector<int32_t>& fastestFirst, int32_t speed) {
    size_t index = 0;
    while (index < fastestFirst.size() && fastestFirst[index] > speed)
        ++index;
    return {index, index < fastestFirst.size() && fastestFirst[index] == speed};
}
