/*
 * Parses ini text held in memory and checks key lookup, integer reading and the choice of
 * encoding. Each test passes bytes to Parse and reads values back, giving a default as the last
 * argument for keys that are missing or not usable.
 */
#include "base/IniFile.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(IniFile, ReadsSectionsAndKeysWithoutRegardToCase) {
    // The section Other holds a different Server, so a lookup that ignored sections would return
    // "wrong". Blanks around names and values are dropped, while the one inside "main office"
    // stays.
    const auto ini = IniFile::Parse(
        "; the product's data location\r\n"
        "[Other]\r\n"
        "Server=wrong\r\n"
        " [ DataLocation ] \r\n"
        " accessmethod = 2 \r\n"
        "SERVER= main office \r\n"
        "broken line\r\n");
    EXPECT_EQ(ini.ReadInteger("DataLocation", "AccessMethod", 1), 2);
    EXPECT_EQ(ini.ReadString("datalocation", "Server", ""), "main office");
    EXPECT_EQ(ini.ReadString("DataLocation", "Missing", "default"), "default");
}

TEST(IniFile, ReadsIntegersOrGivesTheDefault) {
    struct Case {
        const char* value;
        int expected;
    };
    // Both $ and 0x mark hexadecimal, so $1F is 16 + 15 = 31. 99999999999 does not fit a 32-bit
    // integer and gives the default instead of a truncated number.
    const Case cases[] = {{"42", 42}, {"-7", -7}, {"$1F", 31}, {"0x10", 16}, {"", 1},
                          {"two", 1}, {"3.5", 1}, {"99999999999", 1}, {"- 5", 1}};
    for (const auto& c : cases) {
        const auto ini = IniFile::Parse(QByteArray("[S]\nK=") + c.value + "\n");
        EXPECT_EQ(ini.ReadInteger("S", "K", 1), c.expected) << c.value;
    }
}

TEST(IniFile, DecodesTheSystemEncodingOrUtf8WithAMark) {
    EXPECT_EQ(IniFile::Parse("[S]\nK=M\xFCller\n").ReadString("S", "K", ""), QString::fromUtf8("M\xC3\xBCller"));
    EXPECT_EQ(IniFile::Parse("\xEF\xBB\xBF[S]\nK=M\xC3\xBCller\n").ReadString("S", "K", ""), QString::fromUtf8("M\xC3\xBCller"));
}

}  // namespace
}  // namespace vantrel
