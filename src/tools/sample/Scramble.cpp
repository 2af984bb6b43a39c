/*
 * Encodes a password as marker and hexadecimal text, refusing an empty key first because the key
 * index is taken modulo its length.
 */
#include "Scramble.h"

#include "platform/AnsiText.h"

#include <stdexcept>

namespace vantrel::sample {

std::string ScramblePassword(std::string_view password, std::string_view keyPhrase) {
    const std::string key = platform::Utf8ToAnsi(keyPhrase);
    if (key.empty()) throw std::invalid_argument("The key phrase of stored passwords is empty.");
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text(kScrambledMarker);
    const std::string bytes = platform::Utf8ToAnsi(password);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Byte 0x41 with key byte 0x6B gives 0x2A, written "2A"; the unsigned cast keeps both
        // digit indexes within 0 to 15.
        const auto b = static_cast<unsigned char>(bytes[i] ^ key[i % key.size()]);
        text += kHex[b >> 4];
        text += kHex[b & 0x0F];
    }
    return text;
}

}  // namespace vantrel::sample
