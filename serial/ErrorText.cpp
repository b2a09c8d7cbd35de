/*
 * Turns a result code into text by asking three sources in order: the port's own table, a few
 * fixed wordings for system errors, and glibc's description. The first match wins, so a code
 * listed in two places gets the earlier text. A code that finds none ends as the numbered
 * fallback.
 */
#include "ErrorText.h"

#include <cstring>

namespace {

struct TCodeText {
    int32_t Code;
    const char* Text;
};

constexpr TCodeText kOwnTexts[] = {
    {0, "OK"},
    {9991, "Port owned by other process"},
    {9992, "Instance already in use"},
    {9993, "Wrong parameter at call"},
    {9994, "Instance not yet connected"},
    {9995, "No device answer detected"},
    {9996, "Maximal buffer length exceeded"},
    {9997, "Timeout during operation"},
    {9998, "Reading of data failed"},
    {9999, "Receive framing error"},
    {10000, "Receive Overrun Error"},
    {10001, "Receive Queue overflow"},
    {10002, "Receive Parity Error"},
    {10003, "Tranceive Queue is full"},
};

// Callers compare these texts; glibc words them differently.
constexpr TCodeText kSystemTextOverrides[] = {
    {5, "I/O error"},
    {9, "Bad file number"},
    {25, "Not a typewriter"},
};

// Numbers above this take the fallback even where glibc has a text, 125 for example.
constexpr int32_t kLastSystemCode = 124;

const char* Find(const TCodeText* first, const TCodeText* last, int32_t code) {
    for (; first != last; ++first)
        if (first->Code == code)
            return first->Text;
    return nullptr;
}

} // namespace

std::string SerialErrorText(int32_t Code) {
    if (const char* own = Find(std::begin(kOwnTexts), std::end(kOwnTexts), Code))
        return own;
    // glibc gives null for unassigned numbers such as 41, which then fall through to "Unknown
    // Error (41)".
    if (Code >= 1 && Code <= kLastSystemCode) {
        if (const char* quoted =
                Find(std::begin(kSystemTextOverrides), std::end(kSystemTextOverrides), Code))
            return quoted;
        // Not strerror: the window sets a locale, and these texts must not
        // change with it.
        if (const char* system = strerrordesc_np(Code))
            return system;
    }
    return "Unknown Error (" + std::to_string(Code) + ")";
}
