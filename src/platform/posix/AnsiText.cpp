// Windows-1252 on Linux: Latin-1 plus the printable characters that Windows puts in 0x80-0x9F.
#include "../AnsiText.h"

#include <array>
#include <cstdint>

namespace vantrel::platform {
namespace {

// Code points of bytes 0x80-0x9F; the five bytes Windows leaves undefined keep their C1 value.
constexpr std::array<char32_t, 32> kHighControlBlock = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// ASCII and 0xA0-0xFF have the same number in both sets and pass through; the rest is looked up by
// value, and its index gives the byte. U+20AC sits at index 0 and becomes 0x80. A character
// outside the set, U+FFFD from malformed input included, becomes a question mark.
char EncodeCodePoint(char32_t codePoint) {
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) return static_cast<char>(codePoint);
    for (std::size_t i = 0; i < kHighControlBlock.size(); ++i)
        if (kHighControlBlock[i] == codePoint) return static_cast<char>(0x80 + i);
    return '?';
}

// Decodes one UTF-8 sequence at `pos` and advances it; malformed input gives U+FFFD.
char32_t DecodeUtf8(std::string_view text, std::size_t& pos) {
    const auto lead = static_cast<unsigned char>(text[pos++]);
    if (lead < 0x80) return lead;
    int extra = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) { extra = 1; value = lead & 0x1Fu; minimum = 0x80; }
    else if ((lead & 0xF0) == 0xE0) { extra = 2; value = lead & 0x0Fu; minimum = 0x800; }
    else if ((lead & 0xF8) == 0xF0) { extra = 3; value = lead & 0x07u; minimum = 0x10000; }
    else return 0xFFFD;
    for (int i = 0; i < extra; ++i) {
        // A missing or wrong continuation byte is not consumed, so it is read next as a lead of
        // its own: E2 82 41 gives U+FFFD and then A.
        if (pos >= text.size() || (static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80) return 0xFFFD;
        value = (value << 6) | (static_cast<unsigned char>(text[pos++]) & 0x3Fu);
    }
    // Overlong forms are refused: C0 80 decodes to 0, below the minimum of 0x80 for two bytes.
    return (value < minimum || value > 0x10FFFF) ? 0xFFFD : value;
}

// Three bytes are enough here, since the largest value passed in is 0x2122 from the table. 0xE9
// becomes C3 A9.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

std::string Utf8ToAnsi(std::string_view utf8) {
    std::string ansi;
    // An upper bound: each decoded character uses at least one input byte and gives exactly one
    // output byte.
    ansi.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) ansi.push_back(EncodeCodePoint(DecodeUtf8(utf8, pos)));
    return ansi;
}

std::string AnsiToUtf8(std::string_view ansi) {
    std::string utf8;
    utf8.reserve(ansi.size());
    for (char c : ansi) {
        const auto byte = static_cast<unsigned char>(c);
        AppendUtf8(utf8, byte >= 0x80 && byte < 0xA0 ? kHighControlBlock[byte - 0x80] : char32_t{byte});
    }
    return utf8;
}

}  // namespace vantrel::platform
