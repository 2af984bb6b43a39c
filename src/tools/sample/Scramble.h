// The stored form of a cloud password in the table "loc": the marker "||ENCR||" and then two
// upper-case hexadecimal digits for each byte of the password combined by exclusive or with
// the key phrase's byte at the same position, the key phrase repeating as often as needed.
// Both texts are taken in the system's 8-bit encoding, as the product's programs store them.
#pragma once

#include <string>
#include <string_view>

namespace vantrel::sample {

inline constexpr std::string_view kScrambledMarker = "||ENCR||";

// `password` and `keyPhrase` are UTF-8. Raises std::invalid_argument for an empty key phrase.
std::string ScramblePassword(std::string_view password, std::string_view keyPhrase);

}  // namespace vantrel::sample
