// The texts of the status panel and the activity list that need no server: the database age
// and size, the list of servers answering the discovery, the red lines, the activity figures.
#include "vtmanager/server_monitor/ActivityLog.h"
#include "vtmanager/server_monitor/DatabaseAge.h"
#include "vtmanager/server_monitor/ServerListText.h"

#include "dbclient/ServerConnection.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace vantrel::monitor {
namespace {

TEST(DatabaseAgeTest, YearsDaysAndTheArchiveRecommendation) {
    const struct {
        int days;
        const char* text;
    } cases[] = {
        {1, "1 days"},
        {364, "364 days"},
        {365, "1 years, 0 days"},
        {366, "1 years, 1 days"},
        {1824, "4 years, 364 days"},
        {1825, "5 years, 0 days ( Archive recommended )"},
        {1826, "5 years, 1 days ( Archive recommended )"},
    };
    for (const auto& c : cases) EXPECT_EQ(DatabaseAgeText(c.days), QString::fromLatin1(c.text)) << c.days;
}

TEST(DatabaseAgeTest, DaysFromTheOldestRecordToToday) {
    const DateTime today = 45000.75;  // the time of day does not count
    EXPECT_EQ(DatabaseAgeDays(0, today), 1);  // no records since 1990
    EXPECT_EQ(DatabaseAgeDays(-3, today), 1);
    EXPECT_EQ(DatabaseAgeDays(45000 - 365, today), 365);
    EXPECT_EQ(DatabaseAgeDays(45000 - 366.25, today), 366);
    EXPECT_EQ(DatabaseAgeDays(45000 - 364.5, today), 364);  // a half goes to the even number
    EXPECT_EQ(DatabaseAgeDays(45000 - 365.5, today), 366);
    EXPECT_EQ(DatabaseSizeText(120, 0), QStringLiteral("120 Time records, 0 Log records"));
}

TEST(ServerListTextTest, AddressesWithHostNamesEachOnce) {
    const auto lookup = [](const QString& address) {
        return address == QLatin1String("192.168.1.5") ? QStringLiteral("office") : QString();
    };
    EXPECT_EQ(ServerListText({QStringLiteral("VantrelServer@192.168.1.5"), QStringLiteral("VantrelServer@192.168.1.7")}, lookup),
              QStringLiteral("192.168.1.5 [office], 192.168.1.7"));
    // The same address twice: written once, its separator still follows.
    EXPECT_EQ(ServerListText({QStringLiteral("A@192.168.1.7"), QStringLiteral("B@192.168.1.7")}, lookup),
              QStringLiteral("192.168.1.7, "));
    EXPECT_EQ(ServerListText({QStringLiteral("no-at-sign")}, lookup), QStringLiteral("no-at-sign"));
    EXPECT_EQ(ServerListText({}, lookup), QString());
}

TEST(ActivityLogTest, OnlyTheCapitalisedWordMakesALineRed) {
    EXPECT_TRUE(IsErrorLine(QStringLiteral("2026.12.14 10.00.00 ServerGUI: Error. Open Server. refused")));
    EXPECT_TRUE(IsErrorLine(QStringLiteral("... Status. Error while reading")));
    EXPECT_FALSE(IsErrorLine(QStringLiteral("... Status. Backup error: none")));
    EXPECT_FALSE(IsErrorLine(QStringLiteral("... Status. ERROR")));
}

TEST(ActivityTextTest, UpTimeInHoursWithTheSystemsDecimalSeparator) {
    EXPECT_EQ(ActivityText(40, 5400),
              QStringLiteral("Messages: 40, Up Time: 1") + QLocale::system().decimalPoint() + QStringLiteral("50 hours"));
}

}  // namespace
}  // namespace vantrel::monitor
