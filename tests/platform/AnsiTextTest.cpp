/*
 * Checks the conversion between UTF-8 and Windows-1252 against fixed byte strings: text that
 * survives both directions, and input that ends up as question marks.
 */
#include "platform/AnsiText.h"

#include <gtest/gtest.h>

namespace vantrel::platform {
namespace {

TEST(AnsiText, MapsWindows1252BothWays) {
    const std::string utf8 = "M\xC3\xBCller \xE2\x82\xAC 5 \xE2\x80\x93 caf\xC3\xA9";  // Müller € 5 – café
    const std::string ansi = "M\xFCller \x80 5 \x96 caf\xE9";
    EXPECT_EQ(Utf8ToAnsi(utf8), ansi);
    EXPECT_EQ(AnsiToUtf8(ansi), utf8);
}

TEST(AnsiText, ReplacesWhatTheCodePageCannotHold) {
    EXPECT_EQ(Utf8ToAnsi("\xE6\x97\xA5 ok \xF0\x9F\x98\x80"), "? ok ?");  // 日 ok 😀
    EXPECT_EQ(Utf8ToAnsi("bad \xC3 end"), "bad ? end");                 // truncated sequence
    // The literal is split before d because the hex escape would otherwise take that letter as
    // another digit.
    EXPECT_EQ(Utf8ToAnsi("\xC5\x81\xC3\xB3" "d\xC5\xBA"), "?\xF3" "d?");     // Łódź: no look-alikes
}

}  // namespace
}  // namespace vantrel::platform
