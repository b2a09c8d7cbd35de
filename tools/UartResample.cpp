#include "UartResample.h"

#include <cmath>

namespace {

constexpr int BitsPerByte = 10; // start, 8 data, stop

// The line level during bit `index` of the stream (idle outside it).
bool LevelAtBit(std::string_view bytes, int64_t index) {
    if (index < 0 || index >= static_cast<int64_t>(bytes.size()) * BitsPerByte)
        return true;
    const auto byte = static_cast<uint8_t>(bytes[static_cast<size_t>(index / BitsPerByte)]);
    const int position = static_cast<int>(index % BitsPerByte);
    if (position == 0)
        return false;
    if (position == BitsPerByte - 1)
        return true;
    return ((byte >> (position - 1)) & 1) != 0;
}

// `time` in sent bit times from the stream's start.
bool LevelAt(std::string_view bytes, double time) {
    return LevelAtBit(bytes, static_cast<int64_t>(std::floor(time)));
}

} // namespace

std::vector<TSampledByte> ResampleUart(std::string_view bytes, double sentAt, double readAt) {
    std::vector<TSampledByte> sampled;
    if (sentAt <= 0 || readAt <= 0)
        return sampled;
    const double bit = sentAt / readAt; // one received bit, in sent bit times
    const int64_t end = static_cast<int64_t>(bytes.size()) * BitsPerByte;
    double after = -1; // the receiver hunts for a falling edge later than this
    int64_t edge = 0;
    for (;;) {
        // Edges fall on sent bit boundaries: high before, low from there on.
        edge = std::max<int64_t>(edge, static_cast<int64_t>(std::floor(after)) + 1);
        while (edge < end && !(LevelAtBit(bytes, edge - 1) && !LevelAtBit(bytes, edge)))
            ++edge;
        if (edge >= end)
            break;
        const double start = static_cast<double>(edge);
        if (LevelAt(bytes, start + bit / 2)) {
            after = start + bit / 2;
            continue;
        }
        uint8_t value = 0;
        for (int data = 0; data < 8; ++data)
            if (LevelAt(bytes, start + (1.5 + data) * bit))
                value = static_cast<uint8_t>(value | (1u << data));
        const double stop = start + 9.5 * bit;
        sampled.push_back({value, !LevelAt(bytes, stop)});
        after = stop;
    }
    return sampled;
}

std::string DeliverSampled(const std::vector<TSampledByte>& sampled, bool checkInput,
                           bool ignoreDamaged) {
    std::string delivered;
    delivered.reserve(sampled.size());
    for (const TSampledByte& byte : sampled) {
        if (!byte.FramingError || !checkInput)
            delivered.push_back(static_cast<char>(byte.Value));
        else if (!ignoreDamaged)
            delivered.push_back('\0');
    }
    return delivered;
}
