#include "SamplePicture.h"

namespace vantrel::sample {
namespace {

constexpr int kSide = 48;
constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kPixelBytes = kSide * kSide * 3;  // rows of 144 bytes need no padding
constexpr std::uint32_t kEyes = 0x202020;

void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 2; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

bool Inside(int x, int y, int cx, int cy, int rx, int ry) {
    const int dx = x - cx;
    const int dy = y - cy;
    return dx * dx * ry * ry + dy * dy * rx * rx <= rx * rx * ry * ry;
}

// The colour at (x, y), y counted from the top.
std::uint32_t PixelAt(const PortraitColours& c, int x, int y) {
    if ((x == 20 || x == 28) && y == 18) return kEyes;
    if (Inside(x, y, 24, 18, 10, 11)) return y < 13 ? c.hair : c.skin;
    if (Inside(x, y, 24, 52, 21, 18)) return c.shirt;
    if (x >= 21 && x <= 27 && y >= 26 && y <= 36) return c.skin;  // the neck
    return c.background;
}

}  // namespace

std::vector<std::uint8_t> PortraitBitmap(const PortraitColours& colours) {
    std::vector<std::uint8_t> out;
    out.reserve(kFileHeaderSize + kInfoHeaderSize + kPixelBytes);
    out.push_back('B');
    out.push_back('M');
    Put32(out, kFileHeaderSize + kInfoHeaderSize + kPixelBytes);
    Put32(out, 0);  // two reserved words
    Put32(out, kFileHeaderSize + kInfoHeaderSize);
    Put32(out, kInfoHeaderSize);
    Put32(out, kSide);  // width
    Put32(out, kSide);  // height; positive: the bottom row comes first
    Put16(out, 1);      // planes
    Put16(out, 24);     // bits per pixel
    Put32(out, 0);      // no compression
    Put32(out, kPixelBytes);
    Put32(out, 2835);   // 72 dots per inch, in dots per metre
    Put32(out, 2835);
    Put32(out, 0);      // colours used
    Put32(out, 0);      // important colours
    for (int y = kSide - 1; y >= 0; --y)
        for (int x = 0; x < kSide; ++x) {
            const std::uint32_t rgb = PixelAt(colours, x, y);
            out.push_back(static_cast<std::uint8_t>(rgb));        // blue
            out.push_back(static_cast<std::uint8_t>(rgb >> 8));   // green
            out.push_back(static_cast<std::uint8_t>(rgb >> 16));  // red
        }
    return out;
}

}  // namespace vantrel::sample
