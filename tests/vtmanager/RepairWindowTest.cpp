// The repair window on the offscreen platform over real table files of the sample database:
// verify and repair runs that go on past a table that cannot be opened, the backup ZIP before a
// repair, the LOG.FF2 question, an empty folder, the idle guards, and a screenshot for a person.
// Every box the window opens is answered by a BoxAnswerer, which keeps what each box said.
#include "vtmanager/dialogs/VTDialogs.h"
#include "vtmanager/repair_window/frMain.h"

#include "DatabaseFixtures.h"
#include "TestSandbox.h"

#include "base/PathText.h"
#include "storage/Table.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>

namespace vantrel::monitor {
namespace {

using repair::TffRepairState;

const QString kRule(60, QLatin1Char('='));
const QString kOpenFailure = QStringLiteral("The file could not be opened: Could not find an interface to handle this file.");
const QString kVerifiedClean = QStringLiteral("Verification complete. No errors were found.");
constexpr std::streamoff kSequentialIndexFlag = 104;  // a byte of the file header

// Answers every message box as soon as it is the active modal widget: a question with
// `answer`, any other box with its only button. Keeps each box's message in order.
class BoxAnswerer {
public:
    explicit BoxAnswerer(DialogButton answer = DialogButton::No) : answer_(answer) {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] { AnswerOpenBox(); });
        timer_.start();
    }

    const QStringList& messages() const { return messages_; }

private:
    void AnswerOpenBox() {
        auto* box = qobject_cast<TTimerDlg*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) return;
        messages_ << box->MessageText();
        QPushButton* button = box->Button(DialogButton::OK);
        (button != nullptr ? button : box->Button(answer_))->click();
    }

    DialogButton answer_;
    QTimer timer_;
    QStringList messages_;
};

// The file paths of the "Working on" lines, in order.
QStringList WorkedOn(const QStringList& lines) {
    QStringList files;
    for (const QString& line : lines)
        if (line.startsWith(QLatin1String("Working on "))) files << line.mid(11);
    return files;
}

// The lines of one file's trace, from its "Working on" line to its rule.
QStringList TraceOf(const QStringList& lines, const QString& file) {
    const qsizetype start = lines.indexOf(QStringLiteral("Working on ") + file);
    if (start < 0) return {};
    return lines.mid(start, lines.indexOf(kRule, start) - start + 1);
}

void WriteByte(const std::filesystem::path& file, std::streamoff offset, char value) {
    std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
    stream.seekp(offset);
    stream.put(value);
}

QByteArray Unzip(const QStringList& arguments) {
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), arguments);
    EXPECT_TRUE(unzip.waitForFinished(30000));
    return unzip.readAllStandardOutput();
}

QStringList BackupZips() {
    return QDir(TheSettings().BackupFolder).entryList({QStringLiteral("VTBackup*.zip")}, QDir::Files);
}

class RepairWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        LoadSettings(TheSettings());
        TheSettings().ProductTitle = QStringLiteral("Vantrel Server");
    }

    std::filesystem::path DataFolder() const { return ToPath(TheSettings().DataFolder); }
    QString DataFile(const char* name) const { return TheSettings().DataFolder + QLatin1String(name); }

    // The sample tables, in the order of the run: employees, id, loc, log, times. "id" gets a
    // damaged header flag (one error, repaired in place) and "loc", between two sound tables,
    // a header that no file interface recognises.
    void WriteDamagedSample() {
        testing::WriteSmallSample(DataFolder());
        WriteByte(storage::TableFilePath(DataFolder(), "id"), kSequentialIndexFlag, 7);
        const auto loc = storage::TableFilePath(DataFolder(), "loc");
        for (std::streamoff offset = 0; offset < 16; ++offset) WriteByte(loc, offset, 0);
    }

    TfrmMain& OpenWindow() {
        window_ = std::make_unique<TfrmMain>();
        window_->show();
        return *window_;
    }

    testing::TestSandbox sandbox_;
    std::unique_ptr<TfrmMain> window_;
};

TEST_F(RepairWindowTest, RunsGoOnPastATableThatCannotBeOpenedAndTheRepairZipsTheTablesFirst) {
    WriteDamagedSample();
    const QStringList tables{DataFile("employees.ff2"), DataFile("id.ff2"), DataFile("loc.ff2"), DataFile("log.ff2"),
                             DataFile("times.ff2")};
    const struct {
        const char* run;
        void (TfrmMain::*click)();
        QStringList idTrace;  // between "Working on" and the rule
        int cleanTables;
    } cases[] = {
        {"verify", &TfrmMain::mnuFileVerifyClick,
         {"Verifying file header", "Block 0 (11): Invalid sequential access index flag in file header, value: 7.",
          "Scanning blocks", "Verifying block chains", "Verification complete. Found 1 error.", "",
          "All errors can be successfully repaired without packing the file.", "",
          "Allow this utility to repair the file."},
         3},
        {"repair", &TfrmMain::mnuFileRepairClick,
         {"Repairing file header", "Block 0 (11): Invalid sequential access index flag in file header, value: 7.",
          "..Block 0 (11): Sequential index flag set to value 1.", "Repairing blocks", "Repairing block chains",
          "Repair complete. Found 1 error and repaired 1 error."},
         0},
        {"verify after the repair", &TfrmMain::mnuFileVerifyClick,
         {"Verifying file header", "Scanning blocks", "Verifying block chains", kVerifiedClean}, 4},
    };
    TfrmMain& window = OpenWindow();
    EXPECT_EQ(window.lFileCount->text(), QStringLiteral("5 Vantrel files in selected folder"));
    // How many backup ZIPs there were when the first table's work began.
    int zipsAtFirstTable = -1;
    QObject::connect(window.Memo1, &QPlainTextEdit::textChanged, [&] {
        if (zipsAtFirstTable < 0 && window.Memo1->toPlainText().startsWith(QLatin1String("Working on ")))
            zipsAtFirstTable = static_cast<int>(BackupZips().size());
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.run);
        window.Memo1->clear();
        zipsAtFirstTable = -1;
        const BoxAnswerer boxes;
        (window.*c.click)();
        const QStringList lines = window.LogLines();
        EXPECT_EQ(WorkedOn(lines), tables);
        EXPECT_EQ(boxes.messages(), QStringList{"Could not find an interface to handle this file."});
        EXPECT_EQ(TraceOf(lines, DataFile("loc.ff2")), QStringList({"Working on " + DataFile("loc.ff2"), kOpenFailure, kRule}));
        EXPECT_EQ(TraceOf(lines, DataFile("id.ff2")),
                  QStringList{"Working on " + DataFile("id.ff2")} + c.idTrace + QStringList{kRule})
            << lines.join('\n').toStdString();
        EXPECT_EQ(lines.count(kVerifiedClean), c.cleanTables);
        EXPECT_EQ(lines.back(), QStringLiteral("FINISHED PROCESSING ALL FILES"));
        EXPECT_EQ(window.run().state(), TffRepairState::rsIdle);
        EXPECT_TRUE(window.butVerify->isEnabled() && window.butRepair->isEnabled());
        EXPECT_EQ(window.ProgressBar->value(), 0);
    }
    // The one repair made one ZIP of all tables, before the first table, holding "id" unrepaired.
    const QStringList zips = BackupZips();
    ASSERT_EQ(zips.size(), 1);
    const QString zip = TheSettings().BackupFolder + zips.front();
    EXPECT_EQ(QString::fromLatin1(Unzip({"-Z1", zip})).split('\n').filter(".ff2").size(), 5);
    const QByteArray id = Unzip({"-p", zip, "id.ff2"});
    ASSERT_GT(id.size(), kSequentialIndexFlag);
    EXPECT_EQ(id.at(kSequentialIndexFlag), 7);
}

TEST_F(RepairWindowTest, ABackupThatFailsRepairsNothing) {
    WriteDamagedSample();
    // A backup folder below a plain file cannot be written.
    testing::WriteTextFile(sandbox_.root() / "not-a-folder", "x");
    TheSettings().BackupFolder = FromPath(sandbox_.root() / "not-a-folder" / "Backup") + QLatin1Char('/');
    TfrmMain& window = OpenWindow();
    const BoxAnswerer boxes;
    window.mnuFileRepairClick();
    ASSERT_EQ(boxes.messages().size(), 1);
    EXPECT_TRUE(window.LogLines().isEmpty()) << window.LogLines().join('\n').toStdString();
    EXPECT_EQ(window.run().state(), TffRepairState::rsIdle);
    std::ifstream id(storage::TableFilePath(DataFolder(), "id"), std::ios::binary);
    id.seekg(kSequentialIndexFlag);
    EXPECT_EQ(id.get(), 7);
}

TEST_F(RepairWindowTest, AnOversizedLogTableIsOfferedForDeletion) {
    const QString question = QStringLiteral(
        "The LOG file is abnormally large at 1000001 bytes. We suggest you delete this file. No important "
        "information will be lost. Delete the LOG.FF2 file ?");
    const QString logFile = DataFile("LOG.FF2");
    const struct {
        std::uintmax_t size;
        DialogButton answer;
        bool readOnly;
        QStringList boxes;  // what the boxes said, in order
        bool processed;     // verified like any other table (it is not one: its open fails)
        const char* firstLine;
    } cases[] = {
        {1000000, DialogButton::Yes, false, {"Could not find an interface to handle this file."}, true, nullptr},
        {1000001, DialogButton::No, false, {question, "Could not find an interface to handle this file."}, true, nullptr},
        {1000001, DialogButton::Yes, false, {question}, false, "LOG file deleted."},
        {1000001, DialogButton::Yes, true, {question, "Could not find an interface to handle this file."}, true,
         "LOG file could not be deleted: Access is denied."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + (c.answer == DialogButton::Yes ? " Yes" : " No") + (c.readOnly ? " read-only" : ""));
        std::filesystem::remove(ToPath(logFile));
        std::ofstream(ToPath(logFile), std::ios::binary).put(0);
        std::filesystem::resize_file(ToPath(logFile), c.size);
        if (c.readOnly) std::filesystem::permissions(ToPath(logFile), std::filesystem::perms::owner_read);
        TfrmMain& window = OpenWindow();
        const BoxAnswerer boxes(c.answer);
        window.mnuFileVerifyClick();
        EXPECT_EQ(boxes.messages(), c.boxes);
        const QStringList lines = window.LogLines();
        EXPECT_EQ(WorkedOn(lines), c.processed ? QStringList{logFile} : QStringList{});
        EXPECT_EQ(std::filesystem::exists(ToPath(logFile)), c.processed);
        if (c.firstLine != nullptr) EXPECT_EQ(lines.front(), QString::fromLatin1(c.firstLine));
        else EXPECT_EQ(lines.front(), "Working on " + logFile);
        EXPECT_EQ(lines.back(), QStringLiteral("FINISHED PROCESSING ALL FILES"));
        std::error_code gone;
        std::filesystem::permissions(ToPath(logFile), std::filesystem::perms::owner_all, gone);
    }
}

TEST_F(RepairWindowTest, AnEmptyFolderLogsOnlyTheEnd) {
    TfrmMain& window = OpenWindow();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Vantrel Server ") + TheSettings().VersionText + " File Repair Utility");
    EXPECT_EQ(window.SelFolder->text(), TheSettings().DataFolder);
    EXPECT_EQ(window.lFileCount->text(), QStringLiteral("0 Vantrel files in selected folder"));
    for (void (TfrmMain::*click)() : {&TfrmMain::mnuFileVerifyClick, &TfrmMain::mnuFileRepairClick}) {
        window.Memo1->clear();
        const BoxAnswerer boxes;
        (window.*click)();
        EXPECT_EQ(window.LogLines(), QStringList{"FINISHED PROCESSING ALL FILES"});
        EXPECT_TRUE(boxes.messages().isEmpty()) << boxes.messages().join('\n').toStdString();
    }
    EXPECT_TRUE(BackupZips().isEmpty());
}

// While a run goes on, both start commands say why they refuse, and the run is not disturbed.
TEST_F(RepairWindowTest, StartCommandsRefuseDuringARun) {
    testing::WriteSmallSample(DataFolder());
    TfrmMain& window = OpenWindow();
    bool buttonsDuringRun = true;
    bool exitDuringRun = false;
    // Runs at the first repaint the run allows.
    QTimer::singleShot(0, &window, [&] {
        EXPECT_EQ(window.run().state(), TffRepairState::rsVerifying);
        buttonsDuringRun = window.butVerify->isEnabled() || window.butRepair->isEnabled();
        exitDuringRun = window.Exitbut->isEnabled();
        window.mnuFileVerifyClick();
        window.mnuFileRepairClick();
    });
    const BoxAnswerer boxes;
    window.mnuFileVerifyClick();
    EXPECT_EQ(boxes.messages(), QStringList({"Verify can be performed only when this utility is Idle.",
                                             "Repair can be performed only when this utility is Idle."}));
    EXPECT_FALSE(buttonsDuringRun);
    EXPECT_TRUE(exitDuringRun);
    const QStringList lines = window.LogLines();
    EXPECT_EQ(WorkedOn(lines).size(), 5);
    EXPECT_EQ(lines.count(kVerifiedClean), 5);
    EXPECT_EQ(lines.count(QStringLiteral("FINISHED PROCESSING ALL FILES")), 1);
    EXPECT_TRUE(BackupZips().isEmpty());
}

TEST_F(RepairWindowTest, ScreenshotAfterARepairRun) {
    WriteDamagedSample();
    TfrmMain& window = OpenWindow();
    {
        const BoxAnswerer boxes;
        window.mnuFileRepairClick();
    }
    const QString folder = QStringLiteral(SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/repair-window.png");
    ASSERT_TRUE(window.grab().toImage().save(path, "PNG")) << path.toStdString();
    std::cout << "repair window: " << path.toStdString() << '\n';
    RecordProperty("screenshot", path.toStdString());
}

}  // namespace
}  // namespace vantrel::monitor
