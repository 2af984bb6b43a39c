// "Find Data" against the real server and services: the search window picks a folder, the
// data folder is backed up and the picked tables copied in, all or nothing; and the restore of
// a backup ZIP on the same path, with the ZIPs and tables it must refuse.
#include "MainWindowFixture.h"

#include "vtmanager/search_window/FileSearch.h"

#include "RepairCheck.h"

#include "backup/ZipExtract.h"
#include "backup/ZipFiles.h"
#include "storage/Format.h"

#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace vantrel::monitor {
namespace {

namespace fs = std::filesystem;

// Every file of a folder by name, with its bytes.
std::map<QString, QByteArray> FolderBytes(const QString& folder) {
    std::map<QString, QByteArray> files;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        QFile file(QDir(folder).filePath(name));
        files[name] = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
    }
    return files;
}

QStringList BackupZips() {
    return QDir(TheSettings().BackupFolder).entryList({"VTBackup *.zip"}, QDir::Files, QDir::Name);
}

// The tables of a ZIP by name, with their bytes.
std::map<QString, QByteArray> ZipBytes(const QString& zip) {
    QTemporaryDir folder;
    ExtractTableZip(zip, folder.path());
    return FolderBytes(folder.path());
}

// Waits in the search window until its own search is over, then picks the row of `folder` with
// "Use data in selected folder". `shown` gets the window's caption, button and pattern.
void PickFolderWhenSearched(const QString& folder, QString* shown = nullptr) {
    testing::WhenModalOpens<TFileSearchForm>([folder, shown](TFileSearchForm& form) {
        if (shown) *shown = form.windowTitle() + " | " + form.AddBtn->text() + " | " + form.SearchFor->text();
        auto* poll = new QTimer(&form);
        QObject::connect(poll, &QTimer::timeout, &form, [&form, folder, poll] {
            if (form.Timer1->isActive() || form.SearchState() != TSearchState::ssIdle) return;
            poll->stop();
            for (int row = 0; row < form.List->topLevelItemCount(); ++row) {
                QTreeWidgetItem* item = form.List->topLevelItem(row);
                if (QFileInfo(item->data(0, Qt::UserRole).toString()).absolutePath() + "/" == folder)
                    form.List->setCurrentItem(item);
            }
            EXPECT_FALSE(form.SelectedLocation().isEmpty()) << folder.toStdString() << " not found";
            form.AddBtn->click();
        });
        poll->start(50);
    });
}

// Answers every message box that opens while it lives with the button `caption`, and keeps the
// texts asked. It looks every 50 ms, so it also reaches a box that opens after the search window.
class BoxAnswerer {
public:
    explicit BoxAnswerer(QString caption) {
        QObject::connect(&timer_, &QTimer::timeout, [this, caption] {
            auto* box = qobject_cast<TTimerDlg*>(QApplication::activeModalWidget());
            if (box == nullptr) return;
            texts << box->MessageText();
            for (QAbstractButton* button : box->findChildren<QAbstractButton*>())
                if (button->text().remove('&') == caption) return button->click();
            box->reject();
        });
        timer_.start(50);
    }
    QStringList texts;

private:
    QTimer timer_;
};

// A block of the table's own size, read from its header.
std::streamoff BlockSizeOf(const QString& table) {
    std::ifstream file(ToPath(table), std::ios::binary);
    unsigned char size[4] = {};
    file.seekg(static_cast<std::streamoff>(storage::header::kBlockSize));
    file.read(reinterpret_cast<char*>(size), 4);
    return static_cast<std::streamoff>(size[0] | (size[1] << 8) | (size[2] << 16) |
                                       (static_cast<std::uint32_t>(size[3]) << 24));
}

void Overwrite(const QString& table, std::streamoff at, const char* bytes) {
    std::fstream file(ToPath(table), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(at);
    file.write(bytes, static_cast<std::streamsize>(std::strlen(bytes)));
}

class DataAdoptionTest : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        ASSERT_TRUE(QDir().mkpath(disk_));
        searchRoots_ = std::make_unique<ScopedSearchRoots>(QStringList{disk_});
    }

    TvtServerMainForm& ConnectedWindow() {
        TvtServerMainForm& window = OpenWindow();
        window.Timer1Timer();
        window.Timer1Timer();
        EXPECT_TRUE(window.monitor().SessionActive()) << Messages(window).join(QLatin1Char('\n')).toStdString();
        return window;
    }

    // A folder on the searched disk holding a sample database of `employees` employees.
    QString SourceWithSample(const QString& name, int employees) {
        const QString folder = disk_ + name + "/";
        testing::WriteSmallSample(ToPath(folder), employees);
        return folder;
    }

    static QStringList MessagesFrom(const TvtServerMainForm& window, qsizetype from) {
        return Messages(window).mid(from);
    }

    // Record counts through the server, table by table.
    static std::map<std::string, std::uint64_t> ServedCounts(const std::map<std::string, std::uint64_t>& tables) {
        testing::RemoteChain remote(DefaultServerAddress());
        remote.chain.session.Open();
        remote.chain.database.Open();
        std::map<std::string, std::uint64_t> counts;
        for (const auto& [name, count] : tables) {
            db::TffTable table;
            testing::OpenTable(table, remote.chain.database, name.c_str());
            counts[name] = table.RecordCount();
            table.Close();
        }
        return counts;
    }

    QString disk_ = testing::FolderText(sandbox_.root() / "disk");
    std::unique_ptr<ScopedSearchRoots> searchRoots_;
};

TEST_F(DataAdoptionTest, FindDataBacksUpTheDataFolderCopiesThePickedTablesAndRestartsTheServer) {
    TvtServerMainForm& window = ConnectedWindow();
    const QString source = SourceWithSample("old copy", 3);
    const auto before = FolderBytes(TheSettings().DataFolder);
    const qsizetype from = Messages(window).size();

    QString title;
    PickFolderWhenSearched(source, &title);
    BoxAnswerer yes(QStringLiteral("Yes"));
    window.btnFind->click();

    EXPECT_EQ(title, "Search for data files | Use data in selected folder | Times.FF2");
    EXPECT_EQ(yes.texts, QStringList{"Copy data files from " + source + " to " + TheSettings().DataFolder +
                                     " ? Current data will be backed up and overwritten."});
    const QStringList messages = MessagesFrom(window, from);
    EXPECT_TRUE(messages.contains("Status. Copying from " + source)) << messages.join('\n').toStdString();
    EXPECT_TRUE(messages.contains("Status. 5 files copied to " + TheSettings().DataFolder));
    EXPECT_FALSE(messages.join('\n').contains("Error.")) << messages.join('\n').toStdString();
    EXPECT_EQ(FolderBytes(TheSettings().DataFolder), FolderBytes(source));
    ASSERT_EQ(BackupZips().size(), 1);
    EXPECT_EQ(ZipBytes(TheSettings().BackupFolder + BackupZips().front()), before);
    EXPECT_TRUE(window.monitor().SessionActive());
    EXPECT_EQ(ServiceState(kServerServiceName), platform::service_state::kRunning);
    EXPECT_EQ(TheSettings().BusyCount, 1);
}

TEST_F(DataAdoptionTest, WithoutDataInTheDataFolderNothingIsAskedAndTheCopyRunsAtOnce) {
    for (const QString& name : QDir(TheSettings().DataFolder).entryList(QDir::Files))
        QFile::remove(TheSettings().DataFolder + name);
    TvtServerMainForm& window = OpenWindow();
    window.Timer1Timer();
    const QString source = SourceWithSample("found", 2);
    PickFolderWhenSearched(source);
    BoxAnswerer no(QStringLiteral("No"));
    window.btnFind->click();
    EXPECT_EQ(no.texts, QStringList());
    EXPECT_EQ(FolderBytes(TheSettings().DataFolder), FolderBytes(source));
    EXPECT_TRUE(BackupZips().isEmpty()) << "an empty data folder has nothing to back up";
    EXPECT_TRUE(window.monitor().SessionActive());
}

// Closed without OK, nothing happens; OK without a picked row says so. Neither touches a file.
TEST_F(DataAdoptionTest, NoPickNoCopy) {
    TvtServerMainForm& window = OpenWindow();
    SourceWithSample("found", 2);
    const auto before = FolderBytes(TheSettings().DataFolder);
    const struct {
        std::function<void(TFileSearchForm&)> close;
        QStringList boxes;
    } cases[] = {
        {[](TFileSearchForm& form) { form.CancelBtn->click(); }, {}},
        {[](TFileSearchForm& form) { form.AddBtn->click(); }, {"No folder selected"}},
    };
    for (const auto& c : cases) {
        testing::WhenModalOpens<TFileSearchForm>([&c](TFileSearchForm& form) {
            auto* poll = new QTimer(&form);
            QObject::connect(poll, &QTimer::timeout, &form, [&form, &c, poll] {
                if (form.Timer1->isActive() || form.SearchState() != TSearchState::ssIdle) return;
                poll->stop();
                form.List->clearSelection();
                c.close(form);
            });
            poll->start(50);
        });
        BoxAnswerer ok(QStringLiteral("OK"));
        window.btnFind->click();
        EXPECT_EQ(ok.texts, c.boxes);
    }
    EXPECT_EQ(FolderBytes(TheSettings().DataFolder), before);
    EXPECT_TRUE(BackupZips().isEmpty());
}

// The fifth table's copy cannot be written (a folder holds its temporary name): the four copied
// before it never reach their place, and the data folder stays as it was, byte for byte.
TEST_F(DataAdoptionTest, ACopyThatFailsHalfwayLeavesTheDataFolderAsItWas) {
    TvtServerMainForm& window = ConnectedWindow();
    const QString source = SourceWithSample("broken", 2);
    fs::copy_file(ToPath(source + "log.ff2"), ToPath(source + "m.ff2"));  // after company ... log, before times
    fs::create_directories(ToPath(TheSettings().DataFolder + "m.ff2.incoming/in the way"));
    const auto before = FolderBytes(TheSettings().DataFolder);
    const qsizetype from = Messages(window).size();

    PickFolderWhenSearched(source);
    BoxAnswerer yes(QStringLiteral("Yes"));
    window.btnFind->click();

    const QStringList messages = MessagesFrom(window, from);
    const QString failure = "Error. Unable to copy " + source + "m.ff2 to " + TheSettings().DataFolder + "m.ff2: ";
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [&](const QString& line) {
        return line.startsWith(failure);
    })) << messages.join('\n').toStdString();
    EXPECT_FALSE(messages.join('\n').contains("files copied"));
    EXPECT_EQ(FolderBytes(TheSettings().DataFolder), before);
    EXPECT_EQ(BackupZips().size(), 1);
    EXPECT_TRUE(window.monitor().SessionActive());
    EXPECT_EQ(TheSettings().BusyCount, 1);

    // A folder with no tables at all: the same path says so and starts the server again.
    const QString empty = disk_ + "empty/";
    ASSERT_TRUE(QDir().mkpath(empty));
    EXPECT_FALSE(window.maintenance().AdoptDataFolder(empty));
    EXPECT_EQ(Messages(window).filter("Nothing to copy"), QStringList{"Error. Nothing to copy from " + empty});
    EXPECT_EQ(FolderBytes(TheSettings().DataFolder), before);
    EXPECT_TRUE(window.monitor().SessionActive());
}

TEST_F(DataAdoptionTest, AServerThatWouldNotStopLeavesTheDataFolderAlone) {
    TheSettings().ServiceWaitSeconds = 3;
    TvtServerMainForm& window = ConnectedWindow();
    const QString source = SourceWithSample("other", 2);
    const auto before = FolderBytes(TheSettings().DataFolder);
    // The service removed under its running program: nothing stops that server by name.
    RemoveService(kServerServiceName);
    const qsizetype from = Messages(window).size();
    EXPECT_FALSE(window.maintenance().AdoptDataFolder(source));
    const QStringList messages = MessagesFrom(window, from);
    EXPECT_TRUE(messages.contains("Error. The server is still running; the table files were not touched."))
        << messages.join('\n').toStdString();
    EXPECT_FALSE(messages.join('\n').contains("Copying from"));
    EXPECT_EQ(FolderBytes(TheSettings().DataFolder), before);
    EXPECT_TRUE(BackupZips().isEmpty());
    EXPECT_EQ(TheSettings().BusyCount, 1);
}

// Back up, change and damage the live tables, restore: the backup's tables are back, every
// record is served again, and each verifies clean.
TEST_F(DataAdoptionTest, RestorePutsEveryTableOfTheBackupBack) {
    TvtServerMainForm& window = ConnectedWindow();
    ASSERT_TRUE(window.maintenance().BackupNow());
    ASSERT_EQ(BackupZips().size(), 1);
    const QString zip = TheSettings().BackupFolder + BackupZips().front();
    const auto backup = ZipBytes(zip);

    ASSERT_TRUE(window.monitor().StopServer());
    for (const QString& name : QDir(TheSettings().DataFolder).entryList({"*.ff2"}, QDir::Files))
        QFile::remove(TheSettings().DataFolder + name);
    testing::WriteSmallSample(ToPath(TheSettings().DataFolder), 2);
    const QString times = TheSettings().DataFolder + "times.ff2";
    Overwrite(times, BlockSizeOf(times), "XXXX");
    window.monitor().OpenServer();
    const auto damaged = FolderBytes(TheSettings().DataFolder);

    const qsizetype from = Messages(window).size();
    ASSERT_TRUE(window.maintenance().RestoreBackup(zip)) << MessagesFrom(window, from).join('\n').toStdString();
    const QStringList messages = MessagesFrom(window, from);
    EXPECT_EQ(messages.front(), "Status. Restoring " + zip + " to " + TheSettings().DataFolder);
    EXPECT_TRUE(messages.contains("Status. Verified times.ff2"));
    EXPECT_EQ(messages.back(), "Status. Restore of " + zip + " complete.");
    EXPECT_FALSE(messages.join('\n').contains("Error.")) << messages.join('\n').toStdString();

    // The backup holds every table but "id" (the counters, which stay as they are).
    auto expected = backup;
    ASSERT_EQ(expected.count("id.ff2"), 0u);
    expected["id.ff2"] = damaged.at("id.ff2");
    EXPECT_EQ(FolderBytes(TheSettings().DataFolder), expected);
    QStringList newZips = BackupZips();
    newZips.removeOne(QFileInfo(zip).fileName());
    ASSERT_EQ(newZips.size(), 1) << "the damaged tables are kept too";
    EXPECT_EQ(ZipBytes(TheSettings().BackupFolder + newZips.front()), damaged);

    std::map<std::string, std::uint64_t> backedUp;
    for (const auto& [name, bytes] : backup)
        backedUp[QFileInfo(name).completeBaseName().toStdString()] =
            counts_.at(QFileInfo(name).completeBaseName().toStdString());
    EXPECT_EQ(ServedCounts(backedUp), backedUp);
    ASSERT_TRUE(window.monitor().StopServer());
    for (const auto& [name, bytes] : backup) testing::ExpectVerifiesClean(ToPath(TheSettings().DataFolder + name));
    EXPECT_EQ(QDir(TheSettings().DataFolder + "..").entryList({"*.restore-*"}, QDir::Dirs), QStringList());
    EXPECT_EQ(TheSettings().BusyCount, 1);
}

// A ZIP whose CRC does not match its data, and one holding a damaged table: the restore stops
// with a line that names the file, before the server is stopped or anything changes.
TEST_F(DataAdoptionTest, ARestoreThatFailsItsCheckChangesNothing) {
    TvtServerMainForm& window = ConnectedWindow();
    ASSERT_TRUE(window.maintenance().BackupNow());
    const QString good = TheSettings().BackupFolder + BackupZips().front();

    // The first entry's CRC, in its local header (offset 14) and in the central directory (16).
    const QString badCrc = disk_ + "bad crc.zip";
    QFile::copy(good, badCrc);
    QFile file(badCrc);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    const QString firstEntry =
        QString::fromLatin1(bytes.mid(30, static_cast<uchar>(bytes[26]) | (static_cast<uchar>(bytes[27]) << 8)));
    const qsizetype central = bytes.indexOf(QByteArray("PK\x01\x02", 4));
    ASSERT_GT(central, 0);
    bytes[14] = static_cast<char>(bytes[14] ^ 0x55);
    bytes[central + 16] = static_cast<char>(bytes[central + 16] ^ 0x55);
    file.seek(0);
    file.write(bytes);
    file.close();

    const QString damagedTables = disk_ + "damaged/";
    testing::WriteSmallSample(ToPath(damagedTables), 2);
    Overwrite(damagedTables + "times.ff2", BlockSizeOf(damagedTables + "times.ff2"), "XXXX");
    const QString damagedZip = disk_ + "damaged.zip";
    ASSERT_TRUE(ZipFiles(damagedTables + "*.ff2", damagedZip));

    const struct {
        QString zip;
        QString line;
    } cases[] = {
        {badCrc, "Error. The ZIP " + badCrc + ", " + firstEntry + " failed its check: CRC error"},
        {damagedZip, "Error. The table times.ff2 in " + damagedZip + " does not verify: "},
    };
    const auto before = FolderBytes(TheSettings().DataFolder);
    const QStringList zipsBefore = BackupZips();
    for (const auto& c : cases) {
        const qsizetype from = Messages(window).size();
        EXPECT_FALSE(window.maintenance().RestoreBackup(c.zip));
        const QStringList messages = MessagesFrom(window, from);
        EXPECT_EQ(messages.filter("Error.").size(), 1) << messages.join('\n').toStdString();
        EXPECT_TRUE(messages.filter("Error.").value(0).startsWith(c.line)) << messages.join('\n').toStdString();
        EXPECT_TRUE(messages.filter("Error.").value(0).endsWith("Nothing was restored."));
        EXPECT_FALSE(messages.contains("Status. Stopping server."));
        EXPECT_EQ(FolderBytes(TheSettings().DataFolder), before);
        EXPECT_EQ(BackupZips(), zipsBefore);
        EXPECT_TRUE(window.monitor().SessionActive());
    }
    EXPECT_EQ(QDir(TheSettings().DataFolder + "..").entryList({"*.restore-*"}, QDir::Dirs), QStringList());
}

}  // namespace
}  // namespace vantrel::monitor
