#pragma once
// The line's speed and frame as the Line settings dialog offers them, and
// the arguments that hand them to TBlockSerial::Configure.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class TParity { None, Odd, Even, Mark, Space };
enum class TFlowControl { None, RtsCts, XonXoff };

// The defaults are the window's: 115200 bit/s, 8N1, no flow control.
struct TLineSettings {
    int32_t Speed = 115200;
    int32_t DataBits = 8; // 5 to 8
    TParity Parity = TParity::None;
    int32_t StopBits = 1; // 1 or 2
    TFlowControl Flow = TFlowControl::None;
    bool operator==(const TLineSettings&) const = default;
};

struct TConfigureArguments {
    int32_t Baud;
    int32_t Bits;
    char Parity;  // 'N', 'O', 'E', 'M' or 'S'
    int32_t Stop; // 0 for one stop bit, 2 for two
    bool Softflow;
    bool Hardflow;
    bool operator==(const TConfigureArguments&) const = default;
};

TConfigureArguments ConfigureArguments(const TLineSettings& settings);

// The dialog's choices, in the order it lists them, and their texts.
inline constexpr TParity Parities[] = {TParity::None, TParity::Odd, TParity::Even, TParity::Mark,
                                       TParity::Space};
inline constexpr TFlowControl FlowControls[] = {TFlowControl::None, TFlowControl::RtsCts,
                                                TFlowControl::XonXoff};
const char* ParityCaption(TParity parity);
const char* FlowControlCaption(TFlowControl flow);

// The speeds offered, fastest first: the window's twelve and the fast ones
// USB adapters reach.
const std::vector<int32_t>& OfferedSpeeds();

// A typed speed: any whole number of bit/s that is above 0 and fits the
// serial class's int32, spaces around it allowed. Otherwise no speed and a
// reason to show.
struct TSpeedEntry {
    std::optional<int32_t> Speed;
    std::string Reason;
};
TSpeedEntry ParseSpeed(const std::string& text);

// Where `speed` belongs in a list sorted fastest first: the index of the
// equal entry (Present), or where to insert it to keep the order.
struct TSpeedPlace {
    size_t Index;
    bool Present;
};
TSpeedPlace FindSpeedPlace(const std::vector<int32_t>& fastestFirst, int32_t speed);
