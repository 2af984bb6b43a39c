// The file search and its window over a folder tree made for it: letter case, a symbolic link
// loop, links to files and to folders elsewhere, dot folders, the order of the list, cancel and
// the context menu.
#include "vtmanager/dialogs/OpenDocument.h"
#include "vtmanager/search_window/FileSearch.h"

#include "TestSandbox.h"

#include "base/PathText.h"

#include <QAction>
#include <QDir>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <filesystem>
#include <fstream>

namespace vantrel::monitor {
namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& path, std::size_t size) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
}

bool ProcessEventsUntil(const std::function<bool()>& done) {
    for (int round = 0; round < 6000 && !done(); ++round) QTest::qWait(10);
    return done();
}

// root/                      searched
//   TIMES.ff2       200      found: the name compares without case
//   a/Times.FF2     300      found
//   a/b/times.ff2   100      found
//   a/b/up -> ../..          a link loop: not entered
//   a/link.ff2 -> a/Times.FF2   a link to a file: not listed (the file itself is)
//   away -> ../elsewhere     a link to a folder outside: not entered
//   .hidden/times.ff2        a dot folder (Linux's hidden): not entered
//   .git/x/times.ff2         not entered
//   other/readme.txt         searched, nothing to find
class FileSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile(root_ / "TIMES.ff2", 200);
        WriteFile(root_ / "a" / "Times.FF2", 300);
        WriteFile(root_ / "a" / "b" / "times.ff2", 100);
        fs::create_directory_symlink("../..", root_ / "a" / "b" / "up");
        fs::create_symlink(root_ / "a" / "Times.FF2", root_ / "a" / "link.ff2");
        WriteFile(sandbox_.root() / "elsewhere" / "times.ff2", 50);
        fs::create_directory_symlink("../elsewhere", root_ / "away");
        WriteFile(root_ / ".hidden" / "times.ff2", 10);
        WriteFile(root_ / ".git" / "x" / "times.ff2", 10);
        WriteFile(root_ / "other" / "readme.txt", 5);
    }

    QString Location(const fs::path& relative) const { return FromPath(root_ / relative); }
    QString RootText() const { return FromPath(root_) + QLatin1Char('/'); }

    testing::TestSandbox sandbox_;
    fs::path root_ = sandbox_.root() / "root";
};

TEST_F(FileSearchTest, FindsEveryMatchInRealFoldersWithoutCaseAndNeverEntersLinksOrDotFolders) {
    QStringList found;
    QList<qint32> counts;
    FileFinder finder(
        {[&](const FoundFile& file) { found << file.location; }, [&](qint32 count) { counts << count; }, {}});
    ASSERT_TRUE(finder.Search({RootText()}, QStringLiteral("Times.FF2")));
    found.sort();
    EXPECT_EQ(found, QStringList({Location("TIMES.ff2"), Location("a/Times.FF2"), Location("a/b/times.ff2")}));
    EXPECT_EQ(finder.FolderCount(), 4);  // root, a, a/b, other
    EXPECT_EQ(counts, QList<qint32>({0, 4}));

    // A stop asked for at the first file ends the walk there.
    int calls = 0;
    FileFinder stopped({{}, {}, [&] { return ++calls < 1; }});
    EXPECT_FALSE(stopped.Search({RootText()}, QStringLiteral("*.ff2")));
    EXPECT_EQ(calls, 1);
}

TEST_F(FileSearchTest, TheWindowSearchesByItselfAndListsTheLargestFirst) {
    ScopedSearchRoots roots({RootText()});
    TFileSearchForm form;
    form.SearchFor->setText(QStringLiteral("Times.FF2"));
    form.show();
    EXPECT_FALSE(form.AddBtn->isEnabled());
    EXPECT_FALSE(form.CurDir->isVisible());
    ASSERT_TRUE(ProcessEventsUntil([&] { return form.AddBtn->isEnabled(); }));
    EXPECT_EQ(form.SearchState(), TSearchState::ssIdle);
    EXPECT_EQ(form.Locations(),
              QStringList({Location("a/Times.FF2"), Location("TIMES.ff2"), Location("a/b/times.ff2")}));
    EXPECT_EQ(form.List->topLevelItem(0)->text(TFileSearchForm::colSize), QLocale().toString(300));
    EXPECT_TRUE(form.CurDir->isVisible());
    EXPECT_EQ(form.CurDir->text(), "Searched 4 Folders");
    EXPECT_EQ(form.Footer->text(), "3 files");
    EXPECT_TRUE(form.SearchBtn->isEnabled());
    EXPECT_EQ(form.windowTitle(), "Search for Files");

    // A pattern that matches nothing leaves Add disabled.
    form.SearchFor->setText(QStringLiteral("nothing.here"));
    form.SearchBtn->click();
    EXPECT_TRUE(form.Locations().isEmpty());
    EXPECT_FALSE(form.AddBtn->isEnabled());
}

TEST_F(FileSearchTest, CancelStopsTheSearchAndKeepsTheWindowTheNextPressCloses) {
    ScopedSearchRoots roots({RootText()});
    TFileSearchForm form;
    form.Timer1->stop();
    form.show();
    // The first row found presses the button while the search runs.
    QObject::connect(
        form.List->model(), &QAbstractItemModel::rowsInserted, &form,
        [&form] {
            if (form.List->topLevelItemCount() == 1) form.CancelBtn->click();
        },
        Qt::QueuedConnection);
    form.StartSearch(QStringLiteral("*.ff2"));
    EXPECT_EQ(form.SearchState(), TSearchState::ssCancelled);
    EXPECT_EQ(form.Locations().size(), 1);
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.AddBtn->isEnabled());
    form.CancelBtn->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Rejected);
}

// Closing the window (Escape, the title bar) during a search stops it first; the window closes
// once the search is off the stack.
TEST_F(FileSearchTest, ClosingTheWindowDuringASearchStopsItAndThenCloses) {
    ScopedSearchRoots roots({RootText()});
    TFileSearchForm form;
    form.Timer1->stop();
    form.show();
    QObject::connect(
        form.List->model(), &QAbstractItemModel::rowsInserted, &form,
        [&form] {
            form.reject();
            EXPECT_TRUE(form.isVisible()) << "closed under the running search";
        },
        Qt::QueuedConnection);
    form.StartSearch(QStringLiteral("*.ff2"));
    EXPECT_EQ(form.Locations().size(), 1);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Rejected);
}

TEST_F(FileSearchTest, TheContextMenuOpensTheFolderAndTheFileOfTheSelectedRow) {
    ScopedSearchRoots roots({RootText()});
    QStringList opened;
    ScopedDocumentOpener opener([&](const QUrl& url) {
        opened << url.toLocalFile();
        return true;
    });
    TFileSearchForm form;
    form.Timer1->stop();
    form.StartSearch(QStringLiteral("times.ff2"));
    form.Opencontainingfolder1->trigger();
    EXPECT_TRUE(opened.isEmpty()) << "nothing is selected";

    form.List->setCurrentItem(form.List->topLevelItem(0));
    form.Opencontainingfolder1->trigger();
    form.Openwithnotepad1->trigger();
    EXPECT_EQ(opened, QStringList({FromPath(root_ / "a"), Location("a/Times.FF2")}));
    EXPECT_EQ(form.PopupMenu1->defaultAction(), form.Select1);
    form.Select1->trigger();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.SelectedLocation(), Location("a/Times.FF2"));
}

// A picture for a person: the window as Find Data shows it after a search,
// build/<dir>/screenshots/file-search.png.
TEST_F(FileSearchTest, WritesAScreenshotAfterASearch) {
    const fs::path disk = sandbox_.root() / "disk";
    const std::pair<const char*, std::uintmax_t> tables[] = {
        {"Vantrel/Data/times.ff2", 48'234'496},
        {"Old Server/Vantrel/Data/Times.FF2", 31'457'280},
        {"Users/office/Documents/Backup 2019/times.ff2", 12'582'912},
        {"Vantrel/Sample/times.ff2", 1'048'576}};
    for (const auto& [file, size] : tables) {
        WriteFile(disk / file, 0);
        fs::resize_file(disk / file, size);
    }
    ScopedSearchRoots roots({FromPath(disk) + "/"});
    TFileSearchForm form;
    form.setWindowTitle(QStringLiteral("Search for data files"));
    form.AddBtn->setText(QStringLiteral("Use data in selected folder"));
    form.SearchFor->setText(QStringLiteral("Times.FF2"));
    form.show();
    ASSERT_TRUE(ProcessEventsUntil([&] { return form.AddBtn->isEnabled(); }));
    form.List->setCurrentItem(form.List->topLevelItem(1));
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(SCREENSHOT_DIR)));
    const QString path = QStringLiteral(SCREENSHOT_DIR "/file-search.png");
    ASSERT_TRUE(form.grab().save(path));
    std::printf("Screenshot: %s\n", qPrintable(path));
}

}  // namespace
}  // namespace vantrel::monitor
