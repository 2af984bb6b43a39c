// Employee pictures of the sample database: a small head-and-shoulders portrait as a Windows
// bitmap file (48 x 48 pixels, 24 bits, about 7 KB), the form the product shows in its
// employee screens. The size makes the picture span two BLOB content segments at 4096 bytes.
#pragma once

#include <cstdint>
#include <vector>

namespace vantrel::sample {

// Colours as 0xRRGGBB.
struct PortraitColours {
    std::uint32_t background;
    std::uint32_t skin;
    std::uint32_t hair;
    std::uint32_t shirt;
};

std::vector<std::uint8_t> PortraitBitmap(const PortraitColours& colours);

}  // namespace vantrel::sample
