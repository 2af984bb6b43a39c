// The "My Cloud Backups" window on the offscreen platform against a real FTP server on loopback
// (pyftpdlib): both lists, the downloads' copy names, the upload with the online retention, a
// hostile listing, transfers killed halfway, a server that closes idle connections, the
// messages of every failure, the restore item, and a screenshot for a person.
#include "ModalDialogDriver.h"
#include "vtmanager/cloud_window/ftpForm.h"
#include "vtmanager/dialogs/VTDialogs.h"

#include "FtpServerProcess.h"
#include "QtPrinters.h"
#include "RecordingEcho.h"
#include "TestSandbox.h"

#include "backup/ZipFiles.h"
#include "base/EventLog.h"
#include "base/PathText.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>
#include <set>

namespace vantrel::monitor {
namespace {

namespace fs = std::filesystem;
using testing::FtpServerProcess;
using testing::ReadTextFile;
using testing::WriteTextFile;

// The fixed seed gives the same bytes on every run, so a failure can be repeated. Such bytes
// hardly compress, so a ZIP made from them stays about as large as asked, which the tests that cut
// a transfer at a byte count depend on.
std::string RandomBytes(std::size_t count) {
    std::mt19937 generator(7);
    std::string bytes(count, '\0');
    for (char& byte : bytes) byte = static_cast<char>(generator());
    return bytes;
}

// The order of the rows is kept, so comparing the result with a list checks the sorting as well as
// the contents.
QStringList Names(const std::vector<BackupFile>& rows) {
    QStringList names;
    for (const BackupFile& row : rows) names << row.name;
    return names;
}

// Call this after the file is written, since writing sets the modification time to the present
// again.
void Age(const fs::path& file, int hours) {
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(hours));
}

// Answers the next error boxes in turn, keeping their texts.
class ErrorBoxes {
public:
    // Each call arms a handler for one box, and that handler arms the next with count - 1.
    // Expect(2) therefore answers two boxes, and the call with 0 ends the chain. The handlers keep
    // a pointer to this object, so it must outlive the boxes it waits for.
    void Expect(int count) {
        if (count == 0) return;
        testing::WhenModalOpens<TTimerDlg>([this, count](TTimerDlg& box) {
            texts << box.MessageText();
            // The next handler is armed before this box closes, because the code that opened it
            // runs on after reject() and may open another box at once.
            Expect(count - 1);
            box.reject();
        });
    }
    QStringList texts;
};

class CloudWindowTest : public ::testing::Test {
protected:
    CloudWindowTest() {
        LoadSettings(TheSettings());
        TheSettings().LogSource = QStringLiteral("ServerGUI");
        TheSettings().LogEchoList = &echo_;
        backups_ = ToPath(TheSettings().BackupFolder);
        fs::create_directories(backups_);
    }
    ~CloudWindowTest() override { TheSettings().LogEchoList = nullptr; }

    void StartServer(const QStringList& options = {}) {
        // Assigning the new server alone would start it while the old one was still running, as
        // the old object is destroyed only by the assignment. The reset ends the old one first,
        // since both serve the same account_ folder.
        server_.reset();
        server_ = std::make_unique<FtpServerProcess>(account_, kUser, kPassword, options);
        TheSettings().CloudHost = QStringLiteral("127.0.0.1");
        // The port belongs to the server just started, so a window that is already open has to
        // connect again after a restart.
        TheSettings().CloudPort = server_->port();
    }

    // The fixture owns the window and keeps one at a time, so a reference from an earlier call is
    // no longer valid after the next one.
    TFtpFrm& OpenWindow(const CloudLogin& login = {kUser, kPassword}) {
        window_ = std::make_unique<TFtpFrm>(login);
        window_->show();
        return *window_;
    }

    // A real ZIP of `bytes` random bytes.
    std::string Zip(std::size_t bytes) {
        const fs::path work = sandbox_.root() / "zipwork";
        // Clearing the folder removes the made.zip of an earlier call. The "*.ff2" pattern keeps
        // the new archive from taking itself in.
        fs::remove_all(work);
        WriteTextFile(work / "times.ff2", RandomBytes(bytes));
        ZipFiles(FromPath(work / "*.ff2"), FromPath(work / "made.zip"));
        return ReadTextFile(work / "made.zip");
    }

    std::set<std::string> Files(const fs::path& folder) const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
        return names;
    }

    // The row is found by the name stored under Qt::UserRole in the first column, not by the
    // displayed text. If no row matches, the test is marked as failed but runs on with the
    // selection unchanged.
    static void Select(QTableWidget& view, const QString& name) {
        for (int row = 0; row < view.rowCount(); ++row)
            if (view.item(row, 0)->data(Qt::UserRole).toString() == name) return view.setCurrentCell(row, 0);
        ADD_FAILURE() << "no row " << name.toStdString();
    }

    // These are static because OpenWindow uses them in its default argument, where C++ doesn't
    // allow ordinary members.
    static inline const QString kUser = QStringLiteral("smith@cloud.test");
    static inline const QString kPassword = QStringLiteral("secret");
    // The members are destroyed from the bottom up: the window goes before the server it may be
    // connected to, and the sandbox with all the files goes last.
    testing::TestSandbox sandbox_;
    testing::RecordingEcho echo_;
    fs::path account_ = sandbox_.root() / "account";
    fs::path backups_;  // BackupFolder of the sandbox
    std::unique_ptr<FtpServerProcess> server_;
    std::unique_ptr<TFtpFrm> window_;
};

TEST_F(CloudWindowTest, ListsTheZipsOfBothSidesNewestFirst) {
    WriteTextFile(backups_ / "VTBackup 2021.04.27 15.16.38.zip", "12345");
    WriteTextFile(backups_ / "VTArchive for year 2018 2021.04.20.zip", "1");
    WriteTextFile(backups_ / "VTBackup 2021.05.01.ZIP", "123");
    WriteTextFile(backups_ / "notes.txt", "no zip");
    // The ages run against both the order of writing and the order of names, so only sorting by
    // modification time gives the expected lists.
    Age(backups_ / "VTBackup 2021.04.27 15.16.38.zip", 48);
    Age(backups_ / "VTArchive for year 2018 2021.04.20.zip", 200);
    Age(backups_ / "VTBackup 2021.05.01.ZIP", 1);
    WriteTextFile(account_ / "VTBackup a.zip", "a");
    WriteTextFile(account_ / "backup.ZIP.old", "old");
    WriteTextFile(account_ / "notes.txt", "no zip");
    WriteTextFile(account_ / "VTBackup b.zip", "bb");
    Age(account_ / "VTBackup a.zip", 30);
    Age(account_ / "backup.ZIP.old", 300);
    Age(account_ / "VTBackup b.zip", 3);
    StartServer();
    TFtpFrm& window = OpenWindow();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Cloud Backup / Restore"));
    window.ConnectButClick();

    const auto local = TFtpFrm::Rows(*window.LocalView);
    EXPECT_EQ(Names(local), QStringList({"VTBackup 2021.05.01.ZIP", "VTBackup 2021.04.27 15.16.38.zip",
                                         "VTArchive for year 2018 2021.04.20.zip"}));
    EXPECT_EQ(local[1].size, 5);
    EXPECT_EQ(window.LocalView->currentRow(), 0);
    const auto cloud = TFtpFrm::Rows(*window.FilesList);
    // In the cloud list ".zip" counts anywhere in the name and in either case, so "backup.ZIP.old"
    // is listed while "notes.txt" is not.
    EXPECT_EQ(Names(cloud), QStringList({"VTBackup b.zip", "VTBackup a.zip", "backup.ZIP.old"}));
    EXPECT_EQ(cloud[0].size, 2);
    EXPECT_EQ(window.FilesList->currentRow(), 0);
    EXPECT_GT(cloud[0].modified, cloud[1].modified);
    EXPECT_TRUE(window.backups().Connected());
    // Closing the window closes the connection.
    window.close();
    EXPECT_FALSE(window.backups().Connected());
}

TEST_F(CloudWindowTest, DownloadsUnderTheFirstFreeCopyName) {
    const std::string zip = Zip(50000);
    WriteTextFile(account_ / "VTBackup 2021.04.27 15.16.38.zip", zip);
    // Both the plain name and the "(1)" name are taken, so the download has to land under "(2)".
    // The short texts in the two existing files would show at once if either were overwritten.
    WriteTextFile(backups_ / "VTBackup 2021.04.27 15.16.38.zip", "first");
    WriteTextFile(backups_ / "VTBackup 2021.04.27 15.16.38(1).zip", "second");
    StartServer();
    TFtpFrm& window = OpenWindow();
    window.ConnectButClick();
    std::vector<int> shown;
    // The signal is connected before the click, because the whole transfer runs inside click() and
    // the bar is back at 0 when it returns.
    QObject::connect(window.Progress, &QProgressBar::valueChanged, [&shown](int value) { shown.push_back(value); });
    Select(*window.FilesList, QStringLiteral("VTBackup 2021.04.27 15.16.38.zip"));
    window.GetBut->click();

    EXPECT_EQ(ReadTextFile(backups_ / "VTBackup 2021.04.27 15.16.38(2).zip"), zip);
    EXPECT_EQ(ReadTextFile(backups_ / "VTBackup 2021.04.27 15.16.38.zip"), "first");
    EXPECT_EQ(ReadTextFile(backups_ / "VTBackup 2021.04.27 15.16.38(1).zip"), "second");
    EXPECT_TRUE(Names(TFtpFrm::Rows(*window.LocalView)).contains("VTBackup 2021.04.27 15.16.38(2).zip"));
    EXPECT_EQ(echo_.Count("Status. Download complete."), 1);
    // The bar followed the transfer and went back to 0 at its end.
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(*std::max_element(shown.begin(), shown.end()), window.Progress->maximum());
    EXPECT_EQ(window.Progress->value(), 0);
}

// 17 backups online and an archive sent by hand: the two oldest backups go, the archives stay.
TEST_F(CloudWindowTest, UploadsWithTheOnlineRetention) {
    // Backup 100 is 100 days old and backup 116 is 84 days old, so a lower number means an older
    // file, and 100 and 101 are the two that have to go.
    for (int i = 0; i < 17; ++i) {
        WriteTextFile(account_ / ("VTBackup " + std::to_string(100 + i) + ".zip"), "old");
        Age(account_ / ("VTBackup " + std::to_string(100 + i) + ".zip"), 24 * (100 - i));
    }
    WriteTextFile(account_ / "VTArchive for year 2010.zip", "archive");
    // At 1000 days this archive is by far the oldest file online. It would be the first to go if
    // the retention counted archives along with backups.
    Age(account_ / "VTArchive for year 2010.zip", 24 * 1000);
    const std::string archive = RandomBytes(400000);
    WriteTextFile(backups_ / "VTArchive for year 2019 2021.04.27.zip", archive);
    StartServer();
    TFtpFrm& window = OpenWindow();
    window.ConnectButClick();
    // 17 backups and one archive, counted before the upload so that the 17 rows expected
    // afterwards stand for a change: two deleted, one added.
    ASSERT_EQ(window.FilesList->rowCount(), 18);
    int largest = 0;
    QObject::connect(window.Progress, &QProgressBar::valueChanged,
                     [&largest](int value) { largest = std::max(largest, value); });
    Select(*window.LocalView, QStringLiteral("VTArchive for year 2019 2021.04.27.zip"));
    window.SendBut->click();

    EXPECT_EQ(ReadTextFile(account_ / "VTArchive for year 2019 2021.04.27.zip"), archive);
    EXPECT_FALSE(fs::exists(account_ / "VTBackup 100.zip"));
    EXPECT_FALSE(fs::exists(account_ / "VTBackup 101.zip"));
    EXPECT_TRUE(fs::exists(account_ / "VTBackup 102.zip"));
    EXPECT_TRUE(fs::exists(account_ / "VTArchive for year 2010.zip"));
    EXPECT_EQ(echo_.Count("Delete old online backup "), 2);
    EXPECT_EQ(
        echo_.Count("Send to cloud " + TheSettings().BackupFolder + "VTArchive for year 2019 2021.04.27.zip complete."),
        1);
    EXPECT_EQ(window.FilesList->rowCount(), 17);  // refreshed: 15 backups and two archives
    EXPECT_EQ(largest, window.Progress->maximum());
    EXPECT_EQ(window.Progress->value(), 0);
}

TEST_F(CloudWindowTest, AHostileListingIsShownOnceAndNeverTouched) {
    WriteTextFile(account_ / "VTBackup good.zip", "good");
    // The names try a parent folder, both kinds of slash, a drive letter, a reserved device name
    // and a control character. The \x07 escape ends at the dot, which is no hex digit, so the name
    // is "bell", that one character and ".zip".
    WriteTextFile(sandbox_.root() / "names",
                  std::string("../escape.zip\nsub/x.zip\nsub\\x.zip\nC:x.zip\ncon.zip\nbell\x07.zip\n"));
    StartServer({QStringLiteral("--extra-names"), FromPath(sandbox_.root() / "names")});
    ErrorBoxes boxes;
    // One box has to cover all six names. A box for each name would leave the second one without a
    // handler.
    boxes.Expect(1);
    TFtpFrm& window = OpenWindow();
    window.ConnectButClick();
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].startsWith("Invalid file name in cloud storage: \"../escape.zip\", \"sub/x.zip\", "))
        << boxes.texts[0].toStdString();
    // The control character must appear as the four visible characters \x07, so that a name from
    // the server can't put raw control codes into the message.
    EXPECT_TRUE(boxes.texts[0].contains("\"bell\\x07.zip\"")) << boxes.texts[0].toStdString();
    EXPECT_EQ(echo_.Count("Error. Invalid file name in cloud storage: "), 1);
    EXPECT_EQ(Names(TFtpFrm::Rows(*window.FilesList)), QStringList({"VTBackup good.zip"}));
    EXPECT_FALSE(fs::exists(sandbox_.root() / "escape.zip"));
    EXPECT_TRUE(Files(backups_).empty());
}

// A server that dies halfway through a download or an upload: the error is shown and logged,
// nothing is left in the backup folder, and no half file counts as a backup online.
TEST_F(CloudWindowTest, ATransferKilledHalfwayIsShownLoggedAndLeavesNothing) {
    WriteTextFile(account_ / "VTBackup big.zip", Zip(600000));
    // The ZIP holds 600000 bytes that hardly compress, so a server that ends after sending 200000
    // stops well inside the file.
    StartServer({QStringLiteral("--die-after-sent-bytes"), QStringLiteral("200000")});
    TFtpFrm& window = OpenWindow();
    window.ConnectButClick();
    ErrorBoxes boxes;
    boxes.Expect(1);
    Select(*window.FilesList, QStringLiteral("VTBackup big.zip"));
    window.GetButClick();
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].startsWith("Fetching \"VTBackup big.zip\" failed: ")) << boxes.texts[0].toStdString();
    EXPECT_EQ(echo_.Count("Error. Fetching \"VTBackup big.zip\" failed: "), 1);
    EXPECT_TRUE(Files(backups_).empty());
    EXPECT_EQ(echo_.Count("Download complete."), 0);
    EXPECT_EQ(window.Progress->value(), 0);

    WriteTextFile(backups_ / "VTBackup local.zip", RandomBytes(2000000));
    // The first server is gone by now. The upload needs a new one with its own limit, 200000 of
    // the 2000000 bytes, and the window must connect again to reach its port.
    StartServer({QStringLiteral("--die-after-bytes"), QStringLiteral("200000")});
    window.ConnectButClick();
    Select(*window.LocalView, QStringLiteral("VTBackup local.zip"));
    boxes.texts.clear();
    boxes.Expect(2);  // the upload's failure, then the refresh's: the server is gone
    window.SendButClick();
    ASSERT_EQ(boxes.texts.size(), 2);
    EXPECT_TRUE(boxes.texts[0].startsWith("Sending ")) << boxes.texts[0].toStdString();
    EXPECT_EQ(boxes.texts[1], "Unable to connect to server. Please contact " + TheSettings().SupportMailAddress + ".");
    EXPECT_EQ(echo_.Count("Error. Sending "), 1);
    // Only the final name is checked, since that is the name under which a half file would pass
    // for a complete backup.
    EXPECT_FALSE(Files(account_).count("VTBackup local.zip"));
}

TEST_F(CloudWindowTest, TransfersAfterTheServerClosedTheIdleConnection) {
    WriteTextFile(account_ / "VTBackup 1.zip", Zip(1000));
    WriteTextFile(backups_ / "VTBackup 2.zip", "two");
    StartServer({QStringLiteral("--idle-timeout"), QStringLiteral("1")});
    TFtpFrm& window = OpenWindow();
    window.ConnectButClick();
    // Waiting for the server's own line makes sure the connection is really closed before the
    // download starts. The second wait does the same for the connection that the download used.
    ASSERT_TRUE(server_->WaitForLine("idle closed"));
    Select(*window.FilesList, QStringLiteral("VTBackup 1.zip"));
    window.GetButClick();
    EXPECT_TRUE(fs::exists(backups_ / "VTBackup 1.zip"));
    ASSERT_TRUE(server_->WaitForLine("idle closed"));
    Select(*window.LocalView, QStringLiteral("VTBackup 2.zip"));
    window.SendButClick();
    EXPECT_EQ(ReadTextFile(account_ / "VTBackup 2.zip"), "two");
    // Opening a new connection after an idle close is routine, so it must not leave an error in
    // the log.
    EXPECT_EQ(echo_.Count("Error."), 0);
}

TEST_F(CloudWindowTest, SaysWhatWentWrong) {
    // One local backup is enough to show, in each case below, that the local list is filled even
    // when the cloud side fails.
    WriteTextFile(backups_ / "VTBackup 1.zip", "one");
    // One server does for all the cases, because the first two fail at the login and never reach
    // the endless listing.
    StartServer({QStringLiteral("--endless-listing")});
    const QString unable = "Unable to connect to server. Please contact " + TheSettings().SupportMailAddress + ".";
    struct Case {
        const char* what;
        CloudLogin login;
        QString shown;
        const char* logged;
    };
    const Case cases[] = {
        {"a refused login",
         {kUser, QStringLiteral("wrong")},
         unable,
         "Error. Connecting to 127.0.0.1 as smith@cloud.test failed"},
        {"no cloud login", {}, unable, "Error. The current location has no cloud login."},
        {"a listing that never ends",
         {kUser, kPassword},
         "Unable to list the files in cloud storage: The listing of the cloud folder is longer than 8388608 bytes; it "
         "is not read.",
         "Error. Unable to list the files in cloud storage: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // echo_ belongs to the fixture and collects lines across the cases, so it is emptied to
        // let the count of 1 refer to this case alone.
        echo_.lines.clear();
        ErrorBoxes boxes;
        boxes.Expect(1);
        TFtpFrm& window = OpenWindow(c.login);
        window.ConnectButClick();
        EXPECT_EQ(boxes.texts, QStringList{c.shown});
        EXPECT_EQ(echo_.Count(c.logged), 1) << echo_.lines.join('\n').toStdString();
        EXPECT_FALSE(echo_.lines.join('\n').contains(QStringLiteral("wrong"))) << "the password is never logged";
        EXPECT_EQ(window.LocalView->rowCount(), 1);
        EXPECT_EQ(window.FilesList->rowCount(), 0);
    }
    // Nothing selected.
    TFtpFrm& window = OpenWindow({kUser, QStringLiteral("wrong")});
    ErrorBoxes boxes;
    // This window never connected, so neither list has a selected row. The boxes come in the order
    // of the two clicks: upload first, then download.
    boxes.Expect(2);
    window.SendButClick();
    window.GetButClick();
    EXPECT_EQ(boxes.texts,
              QStringList({"Please select a file to upload.", "Please select a backup file to download."}));
    // No cloud store at all: one line in the window, no box, no connection.
    TheSettings().CloudHost.clear();
    // The host is cleared after the window was opened, so this also shows that the setting is read
    // at the click and not when the window is made.
    window.ConnectButClick();
    EXPECT_TRUE(window.Panel5->text().contains(QStringLiteral("no cloud store is set")));
}

TEST_F(CloudWindowTest, RestoreItemAsksWithTheBackupsDateAndCallsTheHook) {
    WriteTextFile(backups_ / "VTBackup 2021.04.27 15.16.38.zip", "backup");
    WriteTextFile(backups_ / "VTArchive for year 2018 2021.04.20.zip", "archive");
    Age(backups_ / "VTArchive for year 2018 2021.04.20.zip", 100);
    TheSettings().CloudHost.clear();
    TFtpFrm& window = OpenWindow();
    window.ConnectButClick();
    // Emitting aboutToShow updates the item's state without opening the menu, which would wait for
    // a user.
    emit window.LocalMenu->aboutToShow();
    EXPECT_FALSE(window.RestoreItem->isVisible()) << "no hook: no restore";

    QStringList restored;
    window.SetRestoreHook([&restored](const QString& zip) { restored << zip; });
    Select(*window.LocalView, QStringLiteral("VTArchive for year 2018 2021.04.20.zip"));
    emit window.LocalMenu->aboutToShow();
    EXPECT_TRUE(window.RestoreItem->isVisible());
    EXPECT_FALSE(window.RestoreItem->isEnabled()) << "an archive is no full backup";

    Select(*window.LocalView, QStringLiteral("VTBackup 2021.04.27 15.16.38.zip"));
    emit window.LocalMenu->aboutToShow();
    EXPECT_TRUE(window.RestoreItem->isEnabled());
    // The expected date comes from the backup's file name, not from the file's modification time,
    // which here is the moment the test wrote it.
    const QString date =
        FormatDateTime(QStringLiteral("c"), ParseFileDate(QStringLiteral("2021.04.27 15.16.38")), UserFormatSettings());
    // "No" comes first. The single entry expected in restored at the end then proves that only
    // "Yes" calls the hook.
    for (const char* answer : {"No", "Yes"}) {
        QString question;
        testing::WhenModalOpens<QDialog>([&question, answer](QDialog& box) {
            if (auto* dialog = qobject_cast<TTimerDlg*>(&box)) question = dialog->MessageText();
            // The button is found by its text without the '&' of its shortcut; text() returns a
            // copy, so the button itself is unchanged. If no button matches, reject() closes the
            // box so that the test can't hang in it.
            for (QAbstractButton* button : box.findChildren<QAbstractButton*>())
                if (button->text().remove(QLatin1Char('&')) == QLatin1String(answer)) return button->click();
            box.reject();
        });
        window.RestoreItem->trigger();
        EXPECT_TRUE(question.startsWith("Restore the backup of " + date + " (VTBackup 2021.04.27 15.16.38.zip)?"))
            << question.toStdString();
    }
    EXPECT_EQ(restored, QStringList{TheSettings().BackupFolder + "VTBackup 2021.04.27 15.16.38.zip"});
}

// A picture for a person to look at: build/<dir>/screenshots/cloud-window.png.
TEST_F(CloudWindowTest, WritesAScreenshotWithBothListsFilled) {
    const char* names[] = {"VTBackup 2021.05.04 02.17.00.zip", "VTBackup 2021.05.03 02.17.00.zip",
                           "VTBackup 2021.05.02 02.17.00.zip", "VTArchive for year 2019 2021.04.30 10.02.11.zip",
                           "VTBackup 2021.05.01 02.17.00.zip"};
    // The ages run 1, 25, 49, 73 and 97 hours, doubled for the cloud copies. The same number feeds
    // the sizes, so the first local file has 1000 + 123456 = 124456 bytes and each row of the
    // picture differs.
    int hours = 1;
    for (const char* name : names) {
        WriteTextFile(backups_ / name, RandomBytes(static_cast<std::size_t>(1000 * hours + 123456)));
        Age(backups_ / name, hours);
        WriteTextFile(account_ / name, RandomBytes(static_cast<std::size_t>(1000 * hours + 654321)));
        Age(account_ / name, hours * 2);
        hours += 24;
    }
    StartServer();
    TFtpFrm& window = OpenWindow();
    window.ConnectButClick();
    // No transfer is running; the bar is set to two fifths by hand so that the picture shows it
    // partly filled.
    window.Progress->setValue(window.Progress->maximum() * 2 / 5);
    // Pending layout events have to be handled before the panels are measured and the picture is
    // taken.
    QApplication::processEvents();
    // An odd width can't be split evenly, so a difference of one pixel is allowed.
    EXPECT_LE(std::abs(window.Panel2->width() - window.Panel3->width()), 1) << "each list takes half the window";
    ASSERT_EQ(window.LocalView->rowCount(), 5);
    ASSERT_EQ(window.FilesList->rowCount(), 5);
    const QString folder = QStringLiteral(SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/cloud-window.png");
    ASSERT_TRUE(window.grab().save(path, "PNG")) << path.toStdString();
    std::cout << "cloud window: " << path.toStdString() << '\n';
    RecordProperty("screenshot", path.toStdString());
}

}  // namespace
}  // namespace vantrel::monitor
