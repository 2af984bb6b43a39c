/*
 * Checks reading numbers from text, ending a path with a separator, searching without regard to
 * case and writing numbers with fixed decimals. The tests compare plain values; the C locale is
 * the one piece of process state they change, and the first test sets it back.
 */
#include "base/TextHelpers.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <clocale>

namespace vantrel {
namespace {

TEST(TextToFloat, ReadsOnlyCompleteNumbersWithAFullStop) {
    // A comma locale must not change the reading.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    struct Case {
        const char* text;
        double expected;
    };
    // Text that is not a number from end to end gives 0, so 12abc is 0 and not 12. One leading
    // sign is accepted, two are not.
    const Case cases[] = {
        {"2021.57", 2021.57}, {" 2021.57 ", 2021.57}, {"-1.5", -1.5}, {"+2", 2}, {"1e3", 1000}, {".5", 0.5},
        {"2021,57", 0},       {"", 0},                {"abc", 0},     {"1.2.3", 0}, {"inf", 0}, {"nan", 0},
        {"0x10", 0},          {"12abc", 0},           {"+-5", 0},     {"-+5", 0},   {"--5", 0}, {"++5", 0},
        {"-", 0},             {"+", 0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(TextToFloat(QString::fromLatin1(c.text)), c.expected) << c.text;
    std::setlocale(LC_ALL, "C");
}

TEST(IncludeBackslash, AppendsTheSeparatorOnce) {
    EXPECT_EQ(IncludeBackslash(""), "");
    EXPECT_EQ(IncludeBackslash("/data"), "/data/");
    EXPECT_EQ(IncludeBackslash("/data/"), "/data/");
}

TEST(TextPos, FindsWithoutRegardToCase) {
    // Positions count from 1 and 0 means not found: "Too " fills 1 to 4, so "many" starts at 5.
    EXPECT_EQ(TextPos("MANY servers", "Too many servers running"), 5);
    EXPECT_EQ(TextPos("absent", "Too many servers running"), 0);
    EXPECT_EQ(TextPos("", "text"), 0);
}

TEST(FixedText, RoundsToDecimalsAndFifteenDigits) {
    EXPECT_EQ(FixedText(2021.57, 2), "2021.57");
    // The nearest binary value lies just below 2.675, so rounding that value directly would give
    // 2.67.
    EXPECT_EQ(FixedText(2.675, 2), "2.68");  // rounded on the decimal digits, not the binary value
    EXPECT_EQ(FixedText(9.995, 2), "10.00");
    EXPECT_EQ(FixedText(0.006, 2), "0.01");
    EXPECT_EQ(FixedText(0.0004, 2), "0.00");
    // A negative number that rounds to zero loses its sign.
    EXPECT_EQ(FixedText(-0.001, 2), "0.00");
    EXPECT_EQ(FixedText(0, 0), "0");
    EXPECT_EQ(FixedText(12.0 / 3600.0 * 3600.0, 2), "12.00");
    EXPECT_EQ(FixedText(0.1 + 0.2, 17), "0.30000000000000000");  // 15 significant digits, then zeros
    EXPECT_EQ(FixedText(-3.14159, 3), "-3.142");
}

}  // namespace
}  // namespace vantrel
