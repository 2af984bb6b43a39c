/*
 * Pins down the day-number form of dates, a double that counts days from 30 December 1899 with the
 * time of day as its fraction. Known pairs are encoded and decoded again, impossible input must
 * give an empty result, and rounding is tried right at midnight. The clock test reads Now before,
 * during and after a manual clock is installed.
 */
#include "platform/Clock.h"
#include "platform/DateTime.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vantrel::platform {
namespace {

TEST(DateTime, EncodesAndDecodesKnownDays) {
    struct Case {
        CivilDateTime civil;
        double expected;
    };
    // Before day 0 the two parts do not simply add up: 29 December 1899 at 06:00 is day -1 with a
    // quarter, written -1.25, while a plain sum would give -0.75.
    const Case cases[] = {
        {{1899, 12, 30, 0, 0, 0, 0}, 0.0},
        {{1899, 12, 31, 12, 0, 0, 0}, 1.5},
        {{1900, 3, 1, 0, 0, 0, 0}, 61.0},  // no 29 February 1900
        {{2000, 2, 29, 6, 0, 0, 0}, 36585.25},
        {{2021, 4, 27, 15, 16, 38, 0}, 44313.0 + (15 * 3600 + 16 * 60 + 38) / 86400.0},
        {{1899, 12, 29, 6, 0, 0, 0}, -1.25},  // before day 0 the fraction counts away from zero
    };
    for (const auto& c : cases) {
        const auto encoded = EncodeDateTime(c.civil);
        ASSERT_TRUE(encoded.has_value());
        // The tolerance of 1e-9 days is about 0.09 ms, well below the millisecond to which
        // decoding rounds.
        EXPECT_NEAR(*encoded, c.expected, 1e-9) << c.civil.year << "-" << c.civil.month << "-" << c.civil.day;
        EXPECT_EQ(DecodeDateTime(*encoded), c.civil);
    }
}

TEST(DateTime, RejectsImpossibleFields) {
    const CivilDateTime bad[] = {
        {2021, 2, 29, 0, 0, 0, 0}, {2021, 13, 1, 0, 0, 0, 0}, {2021, 4, 31, 0, 0, 0, 0},
        {2021, 4, 1, 24, 0, 0, 0}, {2021, 4, 1, 0, 60, 0, 0}, {0, 1, 1, 0, 0, 0, 0},
        {10000, 1, 1, 0, 0, 0, 0},
    };
    for (const auto& civil : bad) EXPECT_FALSE(EncodeDateTime(civil).has_value()) << civil.year << "-" << civil.month;
    EXPECT_FALSE(DecodeDateTime(NAN).has_value());
    EXPECT_FALSE(DecodeDateTime(1e9).has_value());
}

TEST(DateTime, DecodingRoundsToTheMillisecondAcrossMidnight) {
    // This is 0.4 ms before the end of 27 April. Rounding gives a full 86400000 ms, which has to
    // carry into the next day and not come out as hour 24.
    const double almostMidnight = 44313.0 + (86400000.0 - 0.4) / 86400000.0;
    EXPECT_EQ(DecodeDateTime(almostMidnight), (CivilDateTime{2021, 4, 28, 0, 0, 0, 0}));
}

TEST(DateTime, SplitsDateAndTime) {
    EXPECT_DOUBLE_EQ(DateOf(44313.75), 44313.0);
    EXPECT_DOUBLE_EQ(TimeOf(44313.75), 0.75);
}

TEST(Clock, ScopedClockReplacesAndRestoresTheSystemClock) {
    const double before = Now();
    {
        ManualClock clock(44313.5);
        // Declared after the manual clock, so it is destroyed first and the system clock is back
        // before the manual one goes away.
        ScopedClock installed(clock);
        EXPECT_DOUBLE_EQ(Now(), 44313.5);
        clock.AdvanceSeconds(3600);
        EXPECT_NEAR(Now(), 44313.5 + 1.0 / 24, 1e-12);
    }
    EXPECT_GE(Now(), before);
    EXPECT_GT(Now(), 44313.5);  // back on the real clock (after April 2021)
}

}  // namespace
}  // namespace vantrel::platform
