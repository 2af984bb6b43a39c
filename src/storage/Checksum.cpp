/*
 * Computes a CRC over a byte range with tables built at compile time: eight bytes a step, then the
 * rest singly. The value is inverted on entry and on return, so a result passed back as `crc`
 * continues over the next piece of data.
 */
#include "Checksum.h"

#include <array>

namespace vantrel::storage {
namespace {

// Eight tables, so that eight bytes are folded per step ("slicing by 8"); the result is the
// plain byte-wise CRC.
using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr Tables MakeTables() {
    Tables t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][i] = c;
    }
    // t[k][i] is the effect of byte i with k zero bytes after it, so the first of eight bytes uses
    // table 7 and the last table 0.
    for (std::size_t i = 0; i < 256; ++i)
        for (std::size_t k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFFu];
    return t;
}

constexpr Tables kTables = MakeTables();

std::uint32_t Word(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc) {
    crc = ~crc;
    for (; size >= 8; size -= 8, data += 8) {
        // Only the first four bytes meet the old CRC, which is four bytes wide.
        const std::uint32_t low = Word(data) ^ crc;
        const std::uint32_t high = Word(data + 4);
        crc = kTables[7][low & 0xFF] ^ kTables[6][(low >> 8) & 0xFF] ^ kTables[5][(low >> 16) & 0xFF] ^
              kTables[4][low >> 24] ^ kTables[3][high & 0xFF] ^ kTables[2][(high >> 8) & 0xFF] ^
              kTables[1][(high >> 16) & 0xFF] ^ kTables[0][high >> 24];
    }
    for (; size > 0; --size, ++data) crc = kTables[0][(crc ^ *data) & 0xFFu] ^ (crc >> 8);
    return ~crc;
}

}  // namespace vantrel::storage
