/*
 * Checks how a log line is put together, which month's file it lands in, and that it still reaches
 * the echo list when the file cannot be written. Each test logs through the fixture's own settings
 * under a clock that stands still, then compares the returned line with the file's bytes. The
 * returned line has no line end, while the file adds CR LF to each. The last test starts two
 * separate processes that append to one file together.
 */
#include "base/EventLog.h"

#include "QtPrinters.h"
#include "RecordingEcho.h"
#include "TestSandbox.h"
#include "platform/Clock.h"
#include "base/PathText.h"

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <set>

namespace vantrel {
namespace {

using testing::ReadTextFile;
using testing::TestSandbox;

DateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return platform::EncodeDateTime({year, month, day, hour, minute, second, 0}).value();
}

using testing::RecordingEcho;

// The two settings are assigned after LoadSettings so that they hold whatever it loaded; the C
// locale keeps the date text the same on every machine. clock_ must be declared before installed_,
// so that the scoped installation ends while the clock still exists.
class EventLogTest : public ::testing::Test {
protected:
    EventLogTest() {
        LoadSettings(settings_);
        settings_.FileDateFormat = MakeFileDateFormat(QLocale::c());
        settings_.LogSource = "ServerGUI";
    }

    std::string FileText(const char* name) { return ReadTextFile(ToPath(settings_.AppDataFolder) / name); }

    TestSandbox sandbox_;
    SharedSettings settings_;
    platform::ManualClock clock_{At(2021, 4, 27, 15, 16, 38)};
    platform::ScopedClock installed_{clock_};
};

TEST_F(EventLogTest, ComposesTheLineFromItsParts) {
    struct Case {
        int kind;
        const char* file;
        const char* key;
        const char* message;
        const char* expected;
    };
    // Kind 28 gives "Status. " and 27 gives "Error. ", while 30 adds no text of its own. File and
    // key appear when they are not empty. Nothing separates the key from the message, so key 42
    // and "gone" read "42gone".
    const Case cases[] = {
        {0, "", "", "plain", "2021.04.27 15.16.38 ServerGUI: plain"},
        {28, "", "", "Backup complete.", "2021.04.27 15.16.38 ServerGUI: Status. Backup complete."},
        {1, "times.ff2", "42", "gone", "2021.04.27 15.16.38 ServerGUI: Delete record.  File: times.ff2 Key: 42gone"},
        {27, "", "", "", "2021.04.27 15.16.38 ServerGUI: Error. "},
        {30, "", "k", "m", "2021.04.27 15.16.38 ServerGUI:  Key: km"},
    };
    std::string expectedFile;
    for (const auto& c : cases) {
        EXPECT_EQ(WriteLogLine(settings_, c.kind, c.file, c.key, c.message), c.expected) << c.kind;
        expectedFile += std::string(c.expected) + "\r\n";
    }
    EXPECT_EQ(FileText("vtLog Apr.2021.txt"), expectedFile);
}

TEST_F(EventLogTest, MidnightIsStampedWithTheDateAloneAndStartsTheMonthsFile) {
    WriteLogLine(settings_, 28, "", "", "April");
    // Exactly midnight on the first of the month tests two things: the stamp drops its time, and
    // the file name follows the clock into May while April's file stays as it was.
    clock_.Set(At(2021, 5, 1));
    EXPECT_EQ(LogMessage(settings_, "May", false), "2021.05.01 ServerGUI: Status. May");
    EXPECT_EQ(FileText("vtLog Apr.2021.txt"), "2021.04.27 15.16.38 ServerGUI: Status. April\r\n");
    EXPECT_EQ(FileText("vtLog May.2021.txt"), "2021.05.01 ServerGUI: Status. May\r\n");
}

TEST_F(EventLogTest, LineBreaksInsideAMessageBecomeOneBlank) {
    // The break in the middle becomes one blank and the one at the end disappears. Were they kept,
    // one message would look like several lines in the file.
    const QString line = LogMessage(settings_, "Unable to stop server. Access is denied.\r\nTry again.\r\n", true);
    EXPECT_EQ(line, "2021.04.27 15.16.38 ServerGUI: Error. Unable to stop server. Access is denied. Try again.");
    EXPECT_EQ(FileText("vtLog Apr.2021.txt"), line.toStdString() + "\r\n");
}

TEST_F(EventLogTest, WritesTheSystemEightBitEncoding) {
    // The UTF-8 bytes spell e acute and the euro sign. The file must hold one byte for each, E9
    // and 80, as in Windows-1252; Latin-1 has no euro sign.
    LogMessage(settings_, QString::fromUtf8("Caf\xC3\xA9 \xE2\x82\xAC"), false);
    EXPECT_EQ(FileText("vtLog Apr.2021.txt"), "2021.04.27 15.16.38 ServerGUI: Status. Caf\xE9 \x80\r\n");
}

TEST_F(EventLogTest, EchoesEvenWhenTheFileCannotBeWritten) {
    RecordingEcho echo;
    settings_.LogEchoList = &echo;
    // With its folder gone the file cannot be opened. The line must still be returned and echoed,
    // and the folder must not be created again.
    std::filesystem::remove_all(ToPath(settings_.AppDataFolder));
    const QString line = LogMessage(settings_, "Stopping server.", false);
    EXPECT_EQ(line, "2021.04.27 15.16.38 ServerGUI: Status. Stopping server.");
    EXPECT_EQ(echo.lines, QStringList{line});
    EXPECT_FALSE(std::filesystem::exists(ToPath(settings_.AppDataFolder)));
}

// Two programs appending to the same month's file at once: every line arrives whole.
TEST_F(EventLogTest, TwoWriterProcessesLoseAndMixNoLine) {
    constexpr int kLinesEach = 3000;
    QProcess writers[2];
    const char* sources[2] = {"Monitor", "ServerGUI"};
    const auto startFile = sandbox_.root() / "start";
    for (int i = 0; i < 2; ++i) {
        writers[i].start(EVENTLOG_WRITER_PATH, {sources[i], QString::number(kLinesEach), FromPath(startFile)});
        ASSERT_TRUE(writers[i].waitForStarted());
    }
    // The start file, whose path both writers were given, is created once both are running, so
    // neither gets a head start from being launched first.
    testing::WriteTextFile(startFile, "go");
    for (auto& writer : writers) {
        ASSERT_TRUE(writer.waitForFinished(60000));
        ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
    }

    // Latin-1 maps each byte to one character, so even damaged bytes survive the decoding and show
    // up in the match below.
    const QStringList lines = QString::fromLatin1(FileText("vtLog Apr.2021.txt")).split("\r\n");
    ASSERT_EQ(lines.size(), 2 * kLinesEach + 1);  // the last line end leaves an empty tail
    EXPECT_EQ(lines.back(), "");
    // Anchored at both ends, so a line that was cut short, or has part of another inside it, does
    // not match.
    const QRegularExpression wholeLine(R"(^2021\.04\.27 15\.16\.38 (Monitor|ServerGUI): Status\. line (\d+)$)");
    std::set<QString> seen;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const auto match = wholeLine.match(lines[i]);
        ASSERT_TRUE(match.hasMatch()) << "damaged line: " << lines[i].toStdString();
        // insert reports false for a pair of source and number already seen, which catches a line
        // written twice.
        EXPECT_TRUE(seen.insert(match.captured(1) + " " + match.captured(2)).second) << lines[i].toStdString();
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(2 * kLinesEach));
}

}  // namespace
}  // namespace vantrel
