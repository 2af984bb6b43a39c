// The update check against a real HTTP site on loopback: the three-day limit, forced checks,
// what the site may answer, a site that never answers, and the stored time of the last check.
#include "base/update/UpdateCheck.h"

#include "QtPrinters.h"
#include "RecordingEcho.h"
#include "TestSandbox.h"
#include "UpdateSiteProcess.h"

#include "base/PathText.h"
#include "base/RegistryAccess.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using testing::RecordingEcho;
using testing::UpdateSiteProcess;
using testing::WriteTextFile;

DateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return platform::EncodeDateTime({year, month, day, hour, minute, second, 0}).value();
}

class UpdateCheckTest : public ::testing::Test {
protected:
    UpdateCheckTest() {
        LoadSettings(settings_);
        settings_.FileDateFormat = MakeFileDateFormat(QLocale::c());
        settings_.LogSource = QStringLiteral("ServerGUI");
        settings_.LogEchoList = &echo_;
        update_.checkAddress = site_.Address();
    }

    void SiteAnnounces(const std::string& text) { WriteTextFile(site_.root() / "vantrelserver.version", text); }

    void StoreLastCheck(DateTime when) {
        RegWriteValues(RegistryRoot::CurrentUser, kProductRegistryKey, {QStringLiteral("vantrelserverLastChk")},
                       {FileDateText(when, settings_.FileDateFormat)});
    }
    QString StoredLastCheck() const {
        return RegReadValue(RegistryRoot::CurrentUser, kProductRegistryKey, QStringLiteral("vantrelserverLastChk"),
                            QString());
    }

    UpdateCheckOutcome Check(bool force) {
        return CheckForUpdate(settings_, update_, QStringLiteral("vantrelserver"), force);
    }

    testing::TestSandbox sandbox_;
    UpdateSiteProcess site_{sandbox_.root() / "site"};
    RecordingEcho echo_;
    SharedSettings settings_;
    UpdateSettings update_;
    const DateTime now_ = At(2021, 6, 10, 12, 0, 0);
    platform::ManualClock clock_{now_};
    platform::ScopedClock installed_{clock_};
};

TEST_F(UpdateCheckTest, AnUnforcedCheckWaitsThreeDaysAForcedOneNever) {
    const struct {
        const char* what;
        DateTime lastCheck;
        bool force;
        bool asks;
    } cases[] = {
        {"two days after the last check", now_ - 2, false, false},
        {"four days after the last check", now_ - 4, false, true},
        {"never checked before", 0, false, true},
        {"a minute after the last check, forced", now_ - 1.0 / 1440, true, true},
    };
    SiteAnnounces("2021.58");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.lastCheck != 0)
            StoreLastCheck(c.lastCheck);
        else
            RegDeleteValue(RegistryRoot::CurrentUser, kProductRegistryKey, QStringLiteral("vantrelserverLastChk"));
        const QString storedBefore = StoredLastCheck();
        settings_.LatestVersion = 7;
        const qsizetype requestsBefore = site_.Requests().size();

        const UpdateCheckOutcome outcome = Check(c.force);

        EXPECT_EQ(outcome, c.asks ? UpdateCheckOutcome::kChecked : UpdateCheckOutcome::kSkipped);
        EXPECT_EQ(site_.Requests().size() - requestsBefore, c.asks ? 1 : 0);
        EXPECT_EQ(settings_.LatestVersion, c.asks ? 2021.58 : 7.0);
        EXPECT_EQ(StoredLastCheck(), c.asks ? FileDateText(now_, settings_.FileDateFormat) : storedBefore);
    }
    EXPECT_EQ(site_.Requests().value(0), QStringLiteral("/vantrelserver.version"));
    EXPECT_TRUE(echo_.lines.isEmpty()) << echo_.lines.join('\n').toStdString();
}

TEST_F(UpdateCheckTest, ReadsWhatTheSiteAnswers) {
    const struct {
        const char* what;
        const char* body;  // nullptr: no version file (the site answers 404 with an error page)
        UpdateCheckOutcome outcome;
        double latest;
        const char* errorLine;  // part of the one error line expected; nullptr: none
        bool storesTime;
    } cases[] = {
        {"a version surrounded by blanks", "  2021.58 \r\n", UpdateCheckOutcome::kChecked, 2021.58, nullptr, true},
        {"a shorter number that is higher", "2021.6", UpdateCheckOutcome::kChecked, 2021.6, nullptr, true},
        {"the same version", "2021.57\n", UpdateCheckOutcome::kChecked, 2021.57, nullptr, true},
        {"an error page with status 200", "<html><body>Not here</body></html>", UpdateCheckOutcome::kChecked, 0,
         "holds no version number: \"<html><body>Not here</body></html>\"", true},
        {"a version with a comma", "2021,58", UpdateCheckOutcome::kChecked, 0, "holds no version number: \"2021,58\"",
         true},
        {"no version file", nullptr, UpdateCheckOutcome::kFailed, 2021.57, "404", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        echo_.lines.clear();
        std::filesystem::remove(site_.root() / "vantrelserver.version");
        if (c.body != nullptr) SiteAnnounces(c.body);
        StoreLastCheck(now_ - 10);
        const QString storedBefore = StoredLastCheck();

        EXPECT_EQ(Check(true), c.outcome);

        EXPECT_DOUBLE_EQ(settings_.LatestVersion, c.latest);
        EXPECT_EQ(StoredLastCheck(), c.storesTime ? FileDateText(now_, settings_.FileDateFormat) : storedBefore);
        if (c.errorLine == nullptr) {
            EXPECT_TRUE(echo_.lines.isEmpty()) << echo_.lines.join('\n').toStdString();
        } else {
            ASSERT_EQ(echo_.lines.size(), 1);
            EXPECT_TRUE(echo_.lines[0].contains(QLatin1String("ServerGUI: Error. "))) << echo_.lines[0].toStdString();
            EXPECT_TRUE(echo_.lines[0].contains(QLatin1String(c.errorLine))) << echo_.lines[0].toStdString();
        }
    }
}

// A site that takes the connection and never answers ends the check at the version file's time
// limit (shortened here); the failure is logged and the next unforced check waits an hour.
TEST_F(UpdateCheckTest, ASiteThatNeverAnswersEndsAtTheLimitAndIsLeftAloneForAnHour) {
    update_.checkAddress = site_.Address(QStringLiteral("silent/"));
    update_.versionFile.whole = std::chrono::seconds(2);
    StoreLastCheck(now_ - 10);

    EXPECT_EQ(Check(false), UpdateCheckOutcome::kFailed);
    EXPECT_EQ(settings_.LatestVersion, settings_.VersionNumber);
    ASSERT_EQ(echo_.lines.size(), 1);
    EXPECT_TRUE(echo_.lines[0].contains(QLatin1String("Error. Could not read http://127.0.0.1:")))
        << echo_.lines[0].toStdString();
    EXPECT_EQ(StoredLastCheck(), FileDateText(now_ - 10, settings_.FileDateFormat));
    EXPECT_EQ(site_.Requests().size(), 1);

    update_.checkAddress = site_.Address();
    SiteAnnounces("2021.58");
    clock_.AdvanceSeconds(59 * 60);
    EXPECT_EQ(Check(false), UpdateCheckOutcome::kSkipped);
    EXPECT_EQ(site_.Requests().size(), 1);
    clock_.AdvanceSeconds(2 * 60);
    EXPECT_EQ(Check(false), UpdateCheckOutcome::kChecked);
    EXPECT_EQ(settings_.LatestVersion, 2021.58);
    EXPECT_EQ(site_.Requests().size(), 2);
}

TEST_F(UpdateCheckTest, NoAddressMeansNoCheckAndNoLine) {
    update_.checkAddress.clear();
    settings_.LatestVersion = 0;
    EXPECT_EQ(Check(true), UpdateCheckOutcome::kNoSite);
    EXPECT_EQ(settings_.LatestVersion, 0.0);
    EXPECT_TRUE(site_.Requests().isEmpty());
    EXPECT_TRUE(echo_.lines.isEmpty());
    EXPECT_TRUE(StoredLastCheck().isEmpty());
}

TEST_F(UpdateCheckTest, InsideASandboxTheSiteDefaultsToNoneAndTheStoreNamesIt) {
    UpdateSettings loaded = LoadUpdateSettings();
    EXPECT_TRUE(loaded.checkAddress.isEmpty());
    EXPECT_TRUE(loaded.downloadAddress.isEmpty());
    EXPECT_FALSE(loaded.publisher.isEmpty());

    RegWriteValues(RegistryRoot::LocalMachine, kProductRegistryKey,
                   {"UpdateCheckAddress", "UpdateDownloadAddress", "UpdatePublisher", "UpdatePublisherCertificate"},
                   {site_.Address(), site_.Address("files"), "Test Publisher", "/tmp/publisher.pem"});
    loaded = LoadUpdateSettings();
    EXPECT_EQ(loaded.checkAddress, site_.Address());
    EXPECT_EQ(loaded.downloadAddress, site_.Address("files/"));
    EXPECT_EQ(loaded.publisher, "Test Publisher");
    EXPECT_EQ(loaded.publisherCertificate, "/tmp/publisher.pem");
}

}  // namespace
}  // namespace vantrel
