/*
 * Checks the conversion between date values and text in both directions: the fixed form used for
 * file names, and free patterns expanded with a locale's names and separators. Expected dates are
 * built from calendar parts by one helper, so no test depends on the current time. Zero stands for
 * "no date" throughout: the parser returns it for bad text, and the last test expects empty text
 * for it.
 */
#include "base/DateFormat.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

DateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int ms = 0) {
    return platform::EncodeDateTime({year, month, day, hour, minute, second, ms}).value();
}

TEST(FileDateText, WritesDateAndTimeAndOmitsAnExactMidnight) {
    const auto format = MakeFileDateFormat(QLocale::c());
    EXPECT_EQ(FileDateText(At(2021, 4, 27, 15, 16, 38), format), "2021.04.27 15.16.38");
    EXPECT_EQ(FileDateText(At(2021, 5, 1), format), "2021.05.01");
    // One millisecond past midnight is no longer midnight, so the time is written even though it
    // reads as zeros. The next check shows that 999 ms are cut off, not rounded up into the new
    // year.
    EXPECT_EQ(FileDateText(At(2021, 5, 1, 0, 0, 0, 1), format), "2021.05.01 00.00.00");
    EXPECT_EQ(FileDateText(At(2021, 12, 31, 23, 59, 59, 999), format), "2021.12.31 23.59.59");
    EXPECT_EQ(FileDateText(std::nan(""), format), "");
}

TEST(ParseFileDate, ReadsTheFileDateFormBack) {
    struct Case {
        const char* text;
        DateTime expected;
    };
    // Blanks at the ends, single digits and missing seconds are accepted. Other separators,
    // trailing text, hour 24 and 29 February in a year without one all give 0.
    const Case cases[] = {
        {"2021.04.27 15.16.38", At(2021, 4, 27, 15, 16, 38)},
        {"2021.05.01", At(2021, 5, 1)},
        {" 2021.5.1 3.04 ", At(2021, 5, 1, 3, 4)},
        {"", 0},
        {"garbage", 0},
        {"2021.02.29", 0},
        {"2021.04.27 24.00.00", 0},
        {"2021/04/27", 0},
        {"2021.04.27 15.16.38 extra", 0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(ParseFileDate(QString::fromLatin1(c.text)), c.expected) << c.text;
}

TEST(FormatDateTime, ExpandsTokensWithTheLocaleNames) {
    FormatSettings english = FormatSettingsFromLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    // Set by hand so that the "c" results do not hang on Qt's own patterns for the locale.
    english.shortDateFormat = "m/d/yyyy";
    english.longTimeFormat = "h:nn:ss ampm";
    const DateTime afternoon = At(2021, 4, 27, 15, 6, 8, 42);  // a Tuesday
    struct Case {
        const char* format;
        const char* expected;
    };
    // An am/pm mark anywhere in the pattern turns 15 into 3, even for an hour written before it.
    // "c" joins the short date and the long time, and quoted text is copied as it stands.
    const Case cases[] = {
        {"yyyy.mm.dd hh.nn.ss", "2021.04.27 15.06.08"},
        {"mmm.yyyy", "Apr.2021"},
        {"dddd d mmmm yy", "Tuesday 27 April 21"},
        {"ddd m/d", "Tue 4/27"},
        {"hh:mm", "15:06"},  // m after h means minutes
        {"h:nn am/pm", "3:06 pm"},
        {"H:NN A/P", "3:06 P"},
        {"c", "4/27/2021 3:06:08 PM"},
        {"'yyyy' \"at\" hh", "yyyy at 15"},
        {"s.zzz", "8.042"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatDateTime(QString::fromLatin1(c.format), afternoon, english), c.expected) << c.format;
    EXPECT_EQ(FormatDateTime("c", At(2021, 4, 27), english), "4/27/2021");
}

TEST(FormatDateTime, TranslatesLocalePatterns) {
    const auto german = FormatSettingsFromLocale(QLocale(QLocale::German, QLocale::Germany));
    // Qt writes months as MM and minutes as mm, while this format uses mm and nn, so the pattern
    // has to be translated and not copied.
    EXPECT_EQ(german.shortDateFormat, "dd.mm.yy");
    EXPECT_EQ(german.longTimeFormat, "hh:nn:ss");
    EXPECT_EQ(german.timeSeparator, QLatin1Char(':'));
    EXPECT_EQ(FormatDateTime("c", At(2021, 4, 27, 9, 5, 0), german), "27.04.21 09:05:00");
}

TEST(FormatDateIfSet, IsEmptyForUnsetValues) {
    EXPECT_EQ(FormatDateIfSet("yyyy", 0), "");
    // Negative values count as unset too, not as dates before day zero.
    EXPECT_EQ(FormatDateIfSet("yyyy", -3.5), "");
    EXPECT_EQ(FormatDateIfSet("yyyy", At(2021, 4, 27)), "2021");
}

}  // namespace
}  // namespace vantrel
