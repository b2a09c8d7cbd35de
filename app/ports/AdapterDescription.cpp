/*
 * Follows the tty's sysfs link to its real device directory and climbs from there to the USB
 * device, whose attribute files become the description. A failed lookup leaves the fields empty,
 * and the formatting function copes with any mix of empty fields.
 */
#include "AdapterDescription.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

constexpr size_t LongestText = 64;
// From the tty's device up to the USB device: port, interface, device.
constexpr int MostLevels = 6;

bool IsControl(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

// Cut at a character boundary, so no half UTF-8 sequence is left.
void CutToLength(std::string& text) {
    if (text.size() <= LongestText)
        return;
    size_t end = LongestText;
    // text[end] is the first byte dropped. With a three-byte character at 63 to 65, byte 64 is a
    // continuation, so end steps back to 63 and the whole character goes.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
}

std::string ReadAttribute(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string text(LongestText * 4, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file that is missing or cannot be read gives a count of 0, hence an empty string.
    text.resize(static_cast<size_t>(in.gcount()));
    for (char& c : text)
        if (IsControl(static_cast<unsigned char>(c)))
            c = ' ';
    // The newline that ends a sysfs attribute has become a space by now and goes here.
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    CutToLength(text);
    return text;
}

bool IsWithin(const fs::path& path, const fs::path& root) {
    const std::string p = path.string(), r = root.string();
    // The separator test keeps /sys from accepting /sysother; the root itself is not within.
    return p.size() > r.size() && p.compare(0, r.size(), r) == 0 && p[r.size()] == '/';
}

} // namespace

TAdapterDescription DescribeAdapter(const std::string& devicePath, const std::string& sysfsRoot) {
    TAdapterDescription description;
    const std::string name = fs::path(devicePath).filename().string();
    std::error_code error;
    const fs::path root = fs::canonical(sysfsRoot, error);
    if (error || name.empty())
        return description;
    // Resolving the link first makes parent_path climb the device tree instead of class/tty.
    fs::path at = fs::canonical(root / "class/tty" / name / "device", error);
    for (int level = 0; !error && level < MostLevels && IsWithin(at, root); ++level) {
        // The USB device is the first one up that has vendor and product ids.
        if (fs::exists(at / "idVendor", error)) {
            description.Product = ReadAttribute(at / "product");
            description.Manufacturer = ReadAttribute(at / "manufacturer");
            description.Serial = ReadAttribute(at / "serial");
            break;
        }
        at = at.parent_path();
    }
    return description;
}

std::string PortEntryText(const std::string& devicePath, const TAdapterDescription& description) {
    const std::string& product =
        description.Product.empty() ? description.Manufacturer : description.Product;
    std::string text = devicePath;
    // With the space each part brings, this makes the two after the path.
    if (!product.empty() || !description.Serial.empty())
        text += " ";
    if (!product.empty())
        text += " " + product;
    if (!description.Serial.empty())
        text += " (" + description.Serial + ")";
    return text;
}
