/*
 * Checks the text form of a registry store: values set in memory are written out with Serialize,
 * read again with Parse and looked up with Find. Key paths and value names have to match without
 * regard to case or to backslashes at the ends of a path. Text that was damaged must cost only the
 * lines concerned.
 */
#include "platform/RegistryFile.h"

#include <gtest/gtest.h>

namespace vantrel::platform {
namespace {

TEST(RegistryFile, RoundTripsEveryValueType) {
    RegistryFile file;
    file.Set("Software\\Vantrel5\\", {"ServerName", std::string("main \"office\" \\ C:\\data\nsecond line")});
    file.Set("Software\\Vantrel5", {"AccessMethod", std::uint32_t{0xFFFFFFFF}});
    file.Set("Software\\Other", {"Blob", std::vector<std::uint8_t>{0x00, 0xE0, 0xFF}});
    // An empty blob has to come back as a value without bytes; Find returns null only for a value
    // that isn't there.
    file.Set("Software\\Other", {"Empty", std::vector<std::uint8_t>{}});

    const auto reread = RegistryFile::Parse(file.Serialize());
    EXPECT_EQ(*reread.Find("software\\vantrel5", "servername"),
              RegistryValue(std::string("main \"office\" \\ C:\\data\nsecond line")));
    EXPECT_EQ(*reread.Find("\\SOFTWARE\\VANTREL5\\", "AccessMethod"), RegistryValue(std::uint32_t{0xFFFFFFFF}));
    EXPECT_EQ(*reread.Find("Software\\Other", "Blob"), RegistryValue(std::vector<std::uint8_t>{0x00, 0xE0, 0xFF}));
    EXPECT_EQ(*reread.Find("Software\\Other", "Empty"), RegistryValue(std::vector<std::uint8_t>{}));
    EXPECT_EQ(reread.Find("Software\\Vantrel5", "Missing"), nullptr);
}

TEST(RegistryFile, SetReplacesWithoutRegardToCase) {
    RegistryFile file;
    file.Set("Software\\Vantrel5", {"NextBackup", std::string("a")});
    file.Set("SOFTWARE\\VANTREL5", {"nextbackup", std::string("b")});
    EXPECT_EQ(*file.Find("Software\\Vantrel5", "NextBackup"), RegistryValue(std::string("b")));
    // The old text must be gone from the output too, not merely hidden behind a second entry.
    EXPECT_EQ(file.Serialize().find("\"a\""), std::string::npos);
}

TEST(RegistryFile, SkipsDamagedLinesAndKeepsTheRest) {
    // The damage, in order: a value before any key, nine hex digits where 32 bits take eight, a
    // digit that is not hex, an unclosed quote and an unknown escape. The good lines end in both
    // ways, 0x2a is 2 * 16 + 10 = 42, and "Text" comes last to show that reading goes on.
    const auto file = RegistryFile::Parse(
        "\"Orphan\"=\"before any key\"\n"
        "[Software\\Vantrel5]\r\n"
        "\"Good\"=dword:0000002a\r\n"
        "\"TooLong\"=dword:123456789\n"
        "\"BadHex\"=hex:0g\n"
        "\"Open\"=\"no closing quote\n"
        "\"BadEscape\"=\"\\q\"\n"
        "garbage line\n"
        "\"Text\" = \"ok\"\n");
    EXPECT_EQ(*file.Find("Software\\Vantrel5", "Good"), RegistryValue(std::uint32_t{42}));
    EXPECT_EQ(*file.Find("Software\\Vantrel5", "Text"), RegistryValue(std::string("ok")));
    for (const char* name : {"Orphan", "TooLong", "BadHex", "Open", "BadEscape"})
        EXPECT_EQ(file.Find("Software\\Vantrel5", name), nullptr) << name;
}

}  // namespace
}  // namespace vantrel::platform
