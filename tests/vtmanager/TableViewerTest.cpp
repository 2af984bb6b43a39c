// The table viewer TBrowseFrm against the real database server, through the main window's
// table list and button: captions and independent windows, the filter row's pause on the
// settable clock, load all with sorting and grouping, the read-only rule, the masked cloud
// password, the CSV export read back, the paging of grid mode, and screenshots for a person.
#include "MainWindowFixture.h"

#include "vtmanager/table_viewer/browseform.h"
#include "vtmanager/table_viewer/browse/CsvExport.h"
#include "vtmanager/table_viewer/browse/PackedRows.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <fstream>
#include <set>
#include <sstream>

namespace vantrel::monitor {
namespace {

// Checks the viewer by working its widgets as a user would and comparing what the model shows with
// rows read separately through a plain cursor. The first tests cover filter conditions, case
// folding, CSV text and packed rows without a window. The others open the main window, wait for
// its session, pick a table and click the button, and the fixture closes the viewers afterwards. A
// typed filter waits for the clock, so those tests install a manual clock before the window opens,
// advance it and call the filter tick themselves.
std::string FileBytes(const std::filesystem::path& path) {
    // Binary mode keeps line ends and other bytes as they are on disk, which a comparison of whole
    // files needs. A file that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// RFC 4180 read back: quoted fields may hold commas, doubled quotes and line breaks.
std::vector<QStringList> ParseCsv(const QString& text) {
    std::vector<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Inside quotes, two quotes stand for one and the second is skipped; a single quote
            // ends the quoted part. So "say ""hi""" reads as say "hi": the two pairs each add a
            // quote and the last one closes the field.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') field += '"', ++i;
            else if (c == '"') quoted = false;
            else field += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row << field;
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            // No comma follows the last field of a line, so it is added here before the row is
            // stored. The LF is skipped below, or it would begin the next field.
            row << field;
            rows.push_back(row);
            row.clear();
            field.clear();
            ++i;
        } else {
            // A CR or LF that stands alone outside quotes is kept as text; only the pair ends a
            // row.
            field += c;
        }
    }
    // Text after the last CR LF would still be in the field or the row and would be missing from
    // the result.
    EXPECT_TRUE(field.isEmpty() && row.isEmpty()) << "the last line is not ended by CR LF";
    return rows;
}

// The kind is derived from the storage type, so a test case names only the type and the two cannot
// disagree.
BrowseColumn Column(std::size_t field, storage::FieldType type, const char* name = "F", bool masked = false) {
    return {field, {name, type, 40, false}, KindOf(type), masked};
}

// What a typed text becomes, per kind of column; "soft": a text that does not read as the
// column's kind still looks for itself in the value's text.
TEST(ColumnFilter, TypedTextsBecomeConditionsByTheKindOfColumn) {
    using Kind = db::FieldCondition::Kind;
    using storage::FieldType;
    const double day = DayOf(QDate(2021, 4, 27));
    // A fraction matches within half of its last decimal: 7.46 gives 7.455 to 7.465, 7 counts as
    // 7.00 and gives 6.995 to 7.005, and 7.4583 gives plus or minus 0.00005. A date covers its
    // whole day, from day to day + 1. A time covers its minute: 8:30 is 8.5 / 24 of a day, and 1 /
    // 1440 is added for the upper bound. Blank text, a masked column, a picture and a blob give no
    // condition at all.
    const struct {
        BrowseColumn column;
        const char* typed;
        std::optional<db::FieldCondition> expected;
    } cases[] = {
        {Column(0, FieldType::Text), "  Late ", db::FieldCondition{0, Kind::Contains, std::string("Late"), {}}},
        {Column(1, FieldType::Memo), "x", db::FieldCondition{1, Kind::Contains, std::string("x"), {}}},
        {Column(2, FieldType::Int32), "1003", db::FieldCondition{2, Kind::Equals, 1003.0, {}}},
        {Column(2, FieldType::Int32), "abc", db::FieldCondition{2, Kind::Contains, std::string("abc"), {}}},
        // Fractions match what shows as the typed number, two decimals at least.
        {Column(2, FieldType::Double), "7.46", db::FieldCondition{2, Kind::Between, 7.455, 7.465}},
        {Column(2, FieldType::Double), "7", db::FieldCondition{2, Kind::Between, 6.995, 7.005}},
        {Column(2, FieldType::Currency), "7.4583", db::FieldCondition{2, Kind::Between, 7.45825, 7.45835}},
        {Column(3, FieldType::Date), "2021-04-27", db::FieldCondition{3, Kind::Between, day, day + 1}},
        {Column(4, FieldType::Time), "8:30", db::FieldCondition{4, Kind::Between, 8.5 / 24, 8.5 / 24 + 1.0 / 1440}},
        {Column(5, FieldType::Boolean), "YES", db::FieldCondition{5, Kind::Equals, true, {}}},
        {Column(5, FieldType::Boolean), "0", db::FieldCondition{5, Kind::Equals, false, {}}},
        {Column(6, FieldType::Text), "   ", std::nullopt},
        {Column(7, FieldType::Text, "AuthPwd", true), "A", std::nullopt},
        {Column(8, FieldType::Graphic), "A", std::nullopt},
        {Column(9, FieldType::Blob), "A", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const auto condition = ConditionFor(c.column, QString::fromLatin1(c.typed));
        // This has to stop the test on a mismatch, because the lines below read both optionals.
        ASSERT_EQ(condition.has_value(), c.expected.has_value());
        if (!condition) continue;
        EXPECT_EQ(condition->field, c.expected->field);
        EXPECT_EQ(condition->kind, c.expected->kind);
        // The bounds come from floating point arithmetic and are compared with a tolerance. Texts,
        // booleans and typed whole numbers must match exactly, including the type held in the
        // variant.
        if (condition->kind == Kind::Between) {
            EXPECT_NEAR(std::get<double>(condition->value), std::get<double>(c.expected->value), 1e-9);
            EXPECT_NEAR(std::get<double>(condition->high), std::get<double>(c.expected->high), 1e-9);
        } else {
            EXPECT_EQ(condition->value, c.expected->value);
        }
    }
    const std::vector<BrowseColumn> columns{Column(0, FieldType::Text, "Note"), Column(1, FieldType::Int32, "Employee")};
    EXPECT_EQ(FilterDescription(columns, {{0, "late"}, {1, "1003"}}), QStringLiteral("Note contains \"late\" and Employee = 1003"));
    // An empty text adds nothing to the description, so a row of empty editors describes no
    // filter.
    EXPECT_EQ(FilterDescription(columns, {{0, ""}}), QString());
}

TEST(ColumnFilter, CaseFoldingCoversTheLettersOfTheProductsLanguages) {
    EXPECT_EQ(db::FoldCase("LATE: Traffic"), "late: traffic");
    // The literals are split before D and d because a hex escape takes in every hex digit that
    // follows it: \x93D would be read as one escape. The folding has to work on UTF-8 sequences,
    // as in C3 84 becoming C3 A4, and not on single bytes.
    EXPECT_EQ(db::FoldCase("\xC3\x84RGER \xC5\x81\xC3\x93" "D\xC5\xB9 \xD0\x9C\xD0\x98\xD0\xA0"),
              "\xC3\xA4rger \xC5\x82\xC3\xB3" "d\xC5\xBA \xD0\xBC\xD0\xB8\xD1\x80");  // Ärger Łódź МИР
    EXPECT_EQ(db::FoldCase("\xE2\x82\xAC \xF0\x9F\x98\x80"), "\xE2\x82\xAC \xF0\x9F\x98\x80");  // € and an emoji stay
}

// A comma, a quote or a line break makes quotes necessary, and a quote inside is doubled. Spaces
// at the ends do not, so they are written as they stand.
TEST(CsvExport, FieldsAreQuotedOnlyWhenTheyMustBe) {
    const struct {
        const char* text;
        const char* csv;
    } cases[] = {
        {"plain", "plain"}, {"", ""}, {"a,b", "\"a,b\""}, {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\r\nlines", "\"two\r\nlines\""}, {"line\nbreak", "\"line\nbreak\""}, {" spaced ", " spaced "},
    };
    for (const auto& c : cases) EXPECT_EQ(CsvField(QString::fromUtf8(c.text)), QString::fromUtf8(c.csv)) << c.text;
    // An empty last field still has its comma before it; without it the line would read back one
    // field short.
    EXPECT_EQ(CsvLine({"a", "b,c", ""}), QStringLiteral("a,\"b,c\",\r\n"));
}

TEST(PackedRows, EveryKindOfValueComesBackAsItWent) {
    // The rows hold the pairs that packing could confuse: null and false, null and an empty
    // string, a whole number and a fraction. A row without values, a text of 3000 characters and a
    // number beyond 32 bits test the lengths and widths.
    const std::vector<db::Row> rows{
        {std::monostate{}, true, false, std::int64_t{-5}, 7.25, std::string("text"), std::string()},
        {},
        {std::string(3000, 'x'), std::int64_t{1} << 40},
    };
    PackedRows packed;
    for (const db::Row& row : rows) packed.Append(row);
    ASSERT_EQ(packed.size(), rows.size());
    // Rows compare by the type held as well as by value, so an integer that came back as a double
    // would fail.
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(packed.Get(i), rows[i]) << i;
}

// A closed window stays among the top level widgets until it is deleted. Asking for visible ones
// leaves it out at once, and also leaves out a viewer that was created but never shown.
QList<TBrowseFrm*> Viewers() {
    QList<TBrowseFrm*> viewers;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* viewer = qobject_cast<TBrowseFrm*>(window); viewer != nullptr && viewer->isVisible()) viewers << viewer;
    return viewers;
}

// Qt deletes a window marked with deleteLater when it handles this event. The tests are not inside
// an event loop at that point, so they ask for the event by its type.
void DeleteClosedWindows() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

class TableViewerTest : public MainWindowFixture {
protected:
    // The window's timer ticks on until the window is connected: on a loaded machine the first
    // start of the server may miss a tick, as it may in the running window.
    TvtServerMainForm& ConnectedWindow() {
        TvtServerMainForm& window = OpenWindow();
        for (int tick = 0; tick < 3 && !window.monitor().SessionActive(); ++tick) window.Timer1Timer();
        // ASSERT cannot be used in a function that returns a value, so a failed connection is
        // recorded with the window's messages and the test goes on.
        EXPECT_TRUE(window.monitor().SessionActive()) << Messages(window).join(QLatin1Char('\n')).toStdString();
        return window;
    }

    TBrowseFrm& OpenViewer(TvtServerMainForm& window, const QString& table) {
        // An unknown table gives index -1, which selects nothing; no viewer opens then and the
        // exception below names the table.
        window.cbTables->setCurrentIndex(window.cbTables->findText(table));
        // Two viewers of one table have the same title, so the new one is found as the window that
        // was not there before the click.
        const QList<TBrowseFrm*> before = Viewers();
        window.btnViewTable->click();
        for (TBrowseFrm* viewer : Viewers())
            if (!before.contains(viewer)) return *viewer;
        throw std::runtime_error("no viewer opened on " + table.toStdString());
    }

    // Types into a column of the filter row and lets the pause pass on the settable clock.
    static void Filter(TBrowseFrm& viewer, int column, const QString& text, platform::ManualClock& clock) {
        QLineEdit* editor = viewer.FilterRow->editor(column);
        // The selected text is replaced by the first key, so a second call on the same column does
        // not add to the earlier filter.
        editor->selectAll();
        QTest::keyClicks(editor, text);
        // Half a second is exactly the pause the filter waits for. The tick is called directly, so
        // the filter is in force when this returns.
        clock.AdvanceSeconds(0.5);
        viewer.FilterTimerTick();
    }

    // Reads the text as the grid displays it, so a masked value comes back masked. It covers the
    // rows the model has at the moment: after a filter, only those that match.
    static QStringList ColumnTexts(TBrowseFrm& viewer, int column) {
        QStringList texts;
        TableBrowseModel& model = *viewer.model();
        for (int row = 0; row < model.rowCount(); ++row) texts << model.index(row, column).data().toString();
        return texts;
    }

    // The table's rows read the plain way, on a connection of the test's own.
    std::vector<db::Row> TableRows(const char* table) {
        // The rows come through a connection and cursor separate from the viewer's, so an error in
        // the model's paging cannot also be in the expected values.
        testing::RemoteChain remote(QStringLiteral("VantrelServer@127.0.0.1:%1").arg(TheSettings().ServerPort));
        remote.chain.database.Open();
        db::TffTable cursor;
        testing::OpenTable(cursor, remote.chain.database, table);
        std::vector<db::Row> rows;
        // No reference means the start of the table; after that each batch goes on from the last
        // reference of the one before.
        std::optional<db::RefNum> from;
        for (;;) {
            db::RecordBatch batch = cursor.ReadBatch(from, true, 1000);
            rows.insert(rows.end(), batch.rows.begin(), batch.rows.end());
            // The rows are added before this check, so the last batch counts too. An empty batch
            // also ends the loop, since it has no last reference to go on from.
            if (batch.reachedEnd || batch.refs.empty()) return rows;
            from = batch.refs.back();
        }
    }

    std::filesystem::path TableFile(const char* table) const {
        return ToPath(TheSettings().DataFolder) / (std::string(table) + ".ff2");
    }

    void TearDown() override {
        // Closing hides the viewers and the next call deletes them, so both are done before the
        // base fixture takes down what it set up.
        for (TBrowseFrm* viewer : Viewers()) viewer->close();
        DeleteClosedWindows();
        MainWindowFixture::TearDown();
    }
};

TEST_F(TableViewerTest, TheButtonFollowsTheSelectedTableAndOpensIndependentViewers) {
    TvtServerMainForm& window = OpenWindow();
    EXPECT_EQ(window.btnViewTable->text(), QStringLiteral("View Table Data"));
    EXPECT_FALSE(window.btnViewTable->isEnabled());
    // The slot is called directly because a disabled button ignores click().
    window.btnViewTableClick();  // no table selected: nothing happens
    EXPECT_TRUE(Viewers().isEmpty());

    window.Timer1Timer();
    ASSERT_TRUE(window.monitor().SessionActive());
    window.cbTables->setCurrentIndex(window.cbTables->findText(QStringLiteral("times")));
    EXPECT_EQ(window.btnViewTable->text(), QStringLiteral("View times Data"));
    EXPECT_TRUE(window.btnViewTable->isEnabled());

    TBrowseFrm& first = OpenViewer(window, QStringLiteral("log"));
    TBrowseFrm& second = OpenViewer(window, QStringLiteral("log"));
    // Each click makes a window of its own, even for a table that is already open.
    EXPECT_NE(&first, &second);
    EXPECT_EQ(first.windowTitle(), QStringLiteral("log Raw Data (read only)"));
    EXPECT_EQ(second.windowTitle(), QStringLiteral("log Raw Data (read only)"));
    EXPECT_TRUE(first.isMaximized());
    QStringList headers;
    for (int column = 0; column < first.model()->columnCount(); ++column)
        headers << first.model()->headerData(column, Qt::Horizontal).toString();
    EXPECT_EQ(headers, QStringList({"UpdDate", "User", "Action", "Detail"}));
    EXPECT_EQ(first.model()->recordCount(), counts_["log"]);

    // The pointer becomes null when the window is destroyed, which shows that closing deletes it.
    // The reference first must not be used after this.
    QPointer<TBrowseFrm> closed(&first);
    first.close();
    DeleteClosedWindows();
    EXPECT_TRUE(closed.isNull());
    // The second viewer still counts and reads its records after the first is gone, so the two
    // share nothing that the first one took with it.
    EXPECT_EQ(second.model()->rowCount(), static_cast<int>(counts_["log"]));
    EXPECT_FALSE(second.model()->index(0, 1).data().toString().isEmpty());

    // Stopping the server closes the viewers; a viewer that cannot open its table is never shown.
    window.monitor().StopServer();
    DeleteClosedWindows();
    EXPECT_TRUE(Viewers().isEmpty());
    QString shown;
    // The callback is set before the click, because the click returns only after the message box
    // is closed, and it is the callback that closes it. If no box appears, the text stays empty
    // and the check below fails.
    testing::WhenModalOpens<TTimerDlg>([&shown](TTimerDlg& box) {
        shown = box.MessageText();
        box.reject();
    });
    window.btnViewTable->click();
    EXPECT_FALSE(shown.isEmpty());
    EXPECT_TRUE(Viewers().isEmpty());
}

TEST_F(TableViewerTest, TheTableListKeepsItsSelectionAcrossRefreshes) {
    TvtServerMainForm& window = ConnectedWindow();
    window.cbTables->setCurrentIndex(window.cbTables->findText(QStringLiteral("loc")));
    window.monitor().RefreshStatus();
    EXPECT_EQ(window.cbTables->currentText(), QStringLiteral("loc"));
    EXPECT_EQ(window.btnViewTable->text(), QStringLiteral("View loc Data"));
    // A refresh must leave each table in the list once; a list filled again without being emptied
    // would have more entries than there are tables.
    EXPECT_EQ(window.cbTables->count(), static_cast<int>(counts_.size()));
}

TEST_F(TableViewerTest, TheFilterRowAppliesFiveHundredMsAfterTheLastKeyWithoutRegardToCase) {
    // The clock is declared before the object that puts it to use, so it is destroyed after it.
    // Both stand before the window, which then reads this clock from the start.
    platform::ManualClock clock(44313.5);
    const platform::ScopedClock useClock(clock);
    TvtServerMainForm& window = ConnectedWindow();
    TBrowseFrm& viewer = OpenViewer(window, QStringLiteral("times"));
    const int all = viewer.model()->rowCount();
    ASSERT_EQ(all, static_cast<int>(counts_["times"]));
    int traffic = 0;
    // The expected number is counted from the stored spelling. Note may be null, so the type is
    // checked before the text is read.
    for (const db::Row& row : TableRows("times"))
        if (std::holds_alternative<std::string>(row[7]) && std::get<std::string>(row[7]) == "Late: traffic") ++traffic;
    ASSERT_GT(traffic, 0);

    // The same steps run in both modes. The second pass can start from the full table because the
    // first one ends by clearing the filter.
    for (const bool loadAll : {false, true}) {
        SCOPED_TRACE(loadAll ? "all records loaded" : "grid mode");
        if (loadAll) viewer.CheckBox1->click();
        ASSERT_EQ(viewer.model()->allLoaded(), loadAll);
        QTest::keyClicks(viewer.FilterRow->editor(7), QStringLiteral("LATE: TRAFFI"));
        // A tick right after the keys comes before the pause is over and must change nothing, and
        // so must the one after 0.499 seconds.
        viewer.FilterTimerTick();
        EXPECT_EQ(viewer.model()->rowCount(), all);
        clock.AdvanceSeconds(0.499);
        viewer.FilterTimerTick();
        EXPECT_EQ(viewer.model()->rowCount(), all);
        QTest::keyClicks(viewer.FilterRow->editor(7), QStringLiteral("C"));  // a key starts the pause again
        // By now 0.799 seconds have passed since the first keys but only 0.3 since the C, so the
        // filter still waits. The 0.2 added below make up the 0.5 that count.
        clock.AdvanceSeconds(0.3);
        viewer.FilterTimerTick();
        EXPECT_EQ(viewer.model()->rowCount(), all);
        clock.AdvanceSeconds(0.2);
        viewer.FilterTimerTick();
        EXPECT_EQ(viewer.model()->rowCount(), traffic);
        // removeDuplicates returns how many texts it took out. If it removes all but one, every
        // row shows the same note.
        EXPECT_EQ(ColumnTexts(viewer, 7).removeDuplicates(), traffic - 1);
        EXPECT_EQ(ColumnTexts(viewer, 7).first(), QStringLiteral("Late: traffic"));
        EXPECT_EQ(viewer.lblFilter->text(), QStringLiteral("Note contains \"LATE: TRAFFIC\""));
        EXPECT_EQ(viewer.InfoText(), QStringLiteral("Record 1 of %1").arg(traffic));

        viewer.btnClearFilter->click();
        // Clearing does not wait for the pause: neither the clock nor the tick is moved between
        // the click and this check.
        EXPECT_EQ(viewer.model()->rowCount(), all);
        EXPECT_EQ(viewer.lblFilter->text(), QStringLiteral("No filter"));
        EXPECT_TRUE(viewer.FilterRow->editor(7)->text().isEmpty());
    }
}

TEST_F(TableViewerTest, LoadAllSortsAndGroupsAndUncheckingReturnsToGridMode) {
    TvtServerMainForm& window = ConnectedWindow();
    TBrowseFrm& viewer = OpenViewer(window, QStringLiteral("employees"));
    TableBrowseModel& model = *viewer.model();
    EXPECT_FALSE(viewer.cbGroupBy->isEnabled());
    // In grid mode this leaves the records in stored order. The texts are taken after the call and
    // must be the same once all records are loaded.
    model.sort(1);  // sorting needs every record
    const QStringList stored = ColumnTexts(viewer, 2);

    viewer.CheckBox1->click();
    ASSERT_TRUE(model.allLoaded());
    EXPECT_TRUE(viewer.cbGroupBy->isEnabled());
    EXPECT_EQ(ColumnTexts(viewer, 2), stored);
    viewer.TableView->sortByColumn(2, Qt::DescendingOrder);
    QStringList descending = stored;
    // The grid sorts text without regard to case, so the expected list is put in order with the
    // same comparison.
    std::sort(descending.begin(), descending.end(), [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) > 0; });
    EXPECT_EQ(ColumnTexts(viewer, 2), descending);

    viewer.cbGroupBy->setCurrentIndex(viewer.cbGroupBy->findText(QStringLiteral("Department")));
    // Setting the index from code does not emit activated, which Qt keeps for a choice made by the
    // user, so the test emits it.
    emit viewer.cbGroupBy->activated(viewer.cbGroupBy->currentIndex());
    ASSERT_EQ(model.groupColumn(), 3);
    ASSERT_TRUE(model.IsGroupRow(0));
    int groups = 0;
    for (int row = 0; row < model.rowCount(); ++row) groups += model.IsGroupRow(row) ? 1 : 0;
    // Group rows are extra rows in the model. Without them every employee must be there once,
    // which also shows that the groups start open.
    EXPECT_EQ(model.rowCount() - groups, static_cast<int>(counts_["employees"]));
    const QString title = model.index(0, 0).data().toString();
    EXPECT_TRUE(title.startsWith(QLatin1String("Department: "))) << title.toStdString();
    const int before = model.rowCount();
    // A closed group keeps its title row and hides its records, so there are fewer rows but the
    // first one reads the same. The second call brings all of them back.
    model.ToggleGroup(0);
    EXPECT_LT(model.rowCount(), before);
    EXPECT_EQ(model.index(0, 0).data().toString(), title);
    model.ToggleGroup(0);
    EXPECT_EQ(model.rowCount(), before);

    viewer.CheckBox1->click();
    EXPECT_FALSE(model.allLoaded());
    // Grouping needs all records, so going back to grid mode drops it, and the sort order with it.
    EXPECT_EQ(model.groupColumn(), -1);
    EXPECT_EQ(ColumnTexts(viewer, 2), stored);
}

// No key, click or command of the viewer changes a record: the count and the file's bytes stay.
TEST_F(TableViewerTest, NothingInTheViewerChangesARecord) {
    TvtServerMainForm& window = ConnectedWindow();
    // The bytes are taken before the viewer opens, so that opening and closing it are covered as
    // well.
    const std::string bytesBefore = FileBytes(TableFile("employees"));
    TBrowseFrm& viewer = OpenViewer(window, QStringLiteral("employees"));
    TableBrowseModel& model = *viewer.model();
    for (QAbstractButton* button : viewer.findChildren<QAbstractButton*>()) {
        const QString caption = button->text();
        // Only captions of fewer than eight characters are held against these words. A longer
        // caption may contain a hyphen or one of the words without being an editing button.
        for (const char* word : {"Append", "Insert", "Delete", "Edit", "Post", "+", "-"})
            EXPECT_FALSE(caption.contains(QLatin1String(word), Qt::CaseInsensitive) && caption.size() < 8) << caption.toStdString();
    }

    viewer.TableView->setFocus();
    // The keys need a current cell to act on; without one they would prove little.
    viewer.TableView->setCurrentIndex(model.index(1, 1));
    for (const int key : {Qt::Key_Delete, Qt::Key_Insert, Qt::Key_F2, Qt::Key_Return, Qt::Key_Backspace, Qt::Key_Space,
                          Qt::Key_X, Qt::Key_Down, Qt::Key_Return})
        QTest::keyClick(viewer.TableView, static_cast<Qt::Key>(key));
    for (const auto modifier : {Qt::ControlModifier, Qt::ShiftModifier})
        for (const int key : {Qt::Key_Delete, Qt::Key_Insert, Qt::Key_V, Qt::Key_X})
            QTest::keyClick(viewer.TableView, static_cast<Qt::Key>(key), modifier);
    // Column 6 is Active, a boolean, where a double click might switch the value instead of
    // opening an editor.
    const QRect cell = viewer.TableView->visualRect(model.index(2, 6));
    QTest::mouseDClick(viewer.TableView->viewport(), Qt::LeftButton, {}, cell.center());
    // The filter row's editors are line edits inside the table view too, so an open cell editor
    // would make the count higher by one.
    EXPECT_EQ(viewer.TableView->findChildren<QLineEdit*>().size(), viewer.FilterRow->editorCount());  // no cell editor
    for (QToolButton* button : {viewer.btnFirst, viewer.btnNext, viewer.btnLast, viewer.btnPrior}) button->click();
    // The model is asked directly as well, so the rule does not depend on what the view lets
    // through.
    EXPECT_FALSE(model.setData(model.index(0, 1), QStringLiteral("changed"), Qt::EditRole));
    EXPECT_FALSE(model.removeRows(0, 1, {}));
    EXPECT_FALSE(model.flags(model.index(0, 6)).testFlag(Qt::ItemIsEditable));
    EXPECT_FALSE(model.flags(model.index(0, 6)).testFlag(Qt::ItemIsUserCheckable));
    viewer.CheckBox1->click();
    viewer.CheckBox1->click();
    viewer.close();
    DeleteClosedWindows();

    EXPECT_EQ(TableRows("employees").size(), counts_["employees"]);
    // An edit that kept the number of records would pass the count above; the comparison of bytes
    // would show it.
    EXPECT_EQ(FileBytes(TableFile("employees")), bytesBefore);
}

TEST_F(TableViewerTest, TheCloudPasswordIsMaskedInTheGridTheFilterAndTheExport) {
    TvtServerMainForm& window = ConnectedWindow();
    TBrowseFrm& viewer = OpenViewer(window, QStringLiteral("loc"));
    TableBrowseModel& model = *viewer.model();
    const std::vector<db::Row> rows = TableRows("loc");
    QStringList expected;
    // A null stays empty, and any other value becomes eight asterisks, so the mask does not tell
    // the length of the password.
    for (const db::Row& row : rows) expected << (storage::IsNull(row[7]) ? QString() : QStringLiteral("********"));
    // Without at least one stored password the checks below would pass without testing the mask.
    ASSERT_TRUE(expected.contains(QStringLiteral("********")));
    EXPECT_EQ(ColumnTexts(viewer, 7), expected);
    EXPECT_FALSE(viewer.FilterRow->editor(7)->isEnabled());
    EXPECT_TRUE(viewer.FilterRow->editor(6)->isEnabled());
    // Group titles show the value they stand for, so the masked column must not be offered for
    // grouping.
    EXPECT_EQ(viewer.cbGroupBy->findText(QStringLiteral("AuthPwd")), -1);

    viewer.CheckBox1->click();
    ASSERT_TRUE(model.allLoaded());
    EXPECT_EQ(ColumnTexts(viewer, 7), expected);
    const QString path = QString::fromStdString((sandbox_.root() / "loc.csv").string());
    ASSERT_TRUE(viewer.ExportCsv(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString csv = QString::fromUtf8(file.readAll());
    // The whole file is searched, not only the password column, for this mark and then for each
    // stored value.
    EXPECT_FALSE(csv.contains(QLatin1String("||ENCR||"))) << csv.toStdString();
    for (const db::Row& row : rows)
        if (!storage::IsNull(row[7])) {
            EXPECT_FALSE(csv.contains(QString::fromStdString(std::get<std::string>(row[7]))));
        }
    const auto parsed = ParseCsv(csv);
    ASSERT_EQ(parsed.size(), rows.size() + 1);
    // The first parsed line holds the captions, so record i is on line i + 1. No filter or sort is
    // set, so the order is that of the plain read.
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(parsed[i + 1][7], expected[static_cast<qsizetype>(i)]);
}

TEST_F(TableViewerTest, TheCsvExportReadsBackAsTheFilteredRows) {
    platform::ManualClock clock(44313.5);
    const platform::ScopedClock useClock(clock);
    TvtServerMainForm& window = ConnectedWindow();
    TBrowseFrm& viewer = OpenViewer(window, QStringLiteral("employees"));
    const std::vector<db::Row> rows = TableRows("employees");
    // Taking the department from the first row guarantees at least one match. It is typed in
    // capitals below, so the filter must also ignore case.
    const std::string department = std::get<std::string>(rows[0][3]);
    Filter(viewer, 3, QString::fromStdString(department).toUpper(), clock);
    std::vector<const db::Row*> expected;
    for (const db::Row& row : rows)
        if (std::get<std::string>(row[3]) == department) expected.push_back(&row);
    ASSERT_EQ(viewer.model()->recordCount(), expected.size());

    const QString path = QString::fromStdString((sandbox_.root() / "employees.csv").string());
    ASSERT_TRUE(viewer.ExportCsv(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto parsed = ParseCsv(QString::fromUtf8(file.readAll()));
    ASSERT_EQ(parsed.size(), expected.size() + 1);
    EXPECT_EQ(parsed[0], QStringList({"Number", "First Name", "Last Name", "Department", "Hire Date", "Leave Date", "Active",
                                      "Pay Rate", "Notes", "Picture"}));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const db::Row& row = *expected[i];
        const QStringList& line = parsed[i + 1];
        // The number of fields is settled before the line is read by position; a wrongly quoted
        // comma in the notes would show here.
        ASSERT_EQ(line.size(), 10);
        EXPECT_EQ(line[0], QString::number(std::get<std::int64_t>(row[0])));
        EXPECT_EQ(line[2], QString::fromStdString(std::get<std::string>(row[2])));
        EXPECT_EQ(line[3], QString::fromStdString(department));
        EXPECT_EQ(line[4], DateOfDay(std::get<double>(row[4])).toString(Qt::ISODate));
        EXPECT_EQ(line[6], std::get<bool>(row[6]) ? QStringLiteral("True") : QStringLiteral("False"));
        // The number is compared exactly, so the export must write enough digits to read back as
        // the same double, with a point as the decimal sign.
        EXPECT_EQ(line[7].toDouble(), std::get<double>(row[7]));
        if (!storage::IsNull(row[9])) {
            // A picture is exported as a text that ends in its unit, not as its contents.
            EXPECT_TRUE(line[9].endsWith(QLatin1String(" bytes"))) << line[9].toStdString();
        }
    }
}

// Grid mode: rows far apart come from pages fetched around them, each where reading every
// record in order puts it, and the model holds a few pages at most.
TEST_F(TableViewerTest, GridModeFetchesOnlyPagesAroundTheRowsAskedFor) {
    TvtServerMainForm& window = ConnectedWindow();
    TBrowseFrm& viewer = OpenViewer(window, QStringLiteral("times"));
    TableBrowseModel& model = *viewer.model();
    const std::vector<db::Row> rows = TableRows("times");
    const int n = static_cast<int>(rows.size());
    // With more than three pages of records, the rows asked for below cannot all come from one
    // fetch.
    ASSERT_GT(n, 3 * TableBrowseModel::kPageRows);
    // The rows jump between the end, the middle and the start, so the model has to fetch around a
    // row from either direction. n / 2 - 1 and n / 2 are neighbours asked for at different times
    // and must still fit together.
    for (const int row : {n - 1, n / 2, 0, n / 2 - 1, n / 2 + TableBrowseModel::kPageRows, n - 150, 7, n / 3}) {
        const BrowseRecord* record = model.RecordAt(row);
        ASSERT_NE(record, nullptr) << row;
        EXPECT_EQ(std::get<std::int64_t>(record->values[0]), std::get<std::int64_t>(rows[static_cast<std::size_t>(row)][0])) << row;
    }
    // Pages must be dropped as others arrive; otherwise the cache would grow with every jump.
    EXPECT_LE(model.cachedRecords(), TableBrowseModel::kMaxCachedPages * TableBrowseModel::kPageRows);
    EXPECT_TRUE(model.lastError().isEmpty());
}

// The view holds a window of rows, not the table: paging, the navigator, the ends of the
// table and the scroll bar over every row all reach every record, each on its own number.
TEST_F(TableViewerTest, AWindowOfRowsReachesEveryRecordOfALargerTable) {
    TvtServerMainForm& window = ConnectedWindow();
    TBrowseFrm& viewer = OpenViewer(window, QStringLiteral("times"));
    TableBrowseModel& model = *viewer.model();
    const std::vector<db::Row> rows = TableRows("times");
    const auto n = static_cast<std::int64_t>(rows.size());
    constexpr int kWindow = 120;
    ASSERT_GT(n, 4 * kWindow);
    // A window of 120 rows is set because the table has more than 480, so the view has to move its
    // window several times to get through it.
    model.SetWindowRows(kWindow);
    ASSERT_EQ(model.rowCount(), kWindow);
    EXPECT_EQ(viewer.TableView->verticalHeader()->count(), kWindow);

    const auto currentId = [&] {
        // The view's row numbers count from the start of the window and change meaning when it
        // moves. The numbers passed to idOf and expectOn count from the start of the table.
        const BrowseRecord* record = model.RecordAt(viewer.TableView->currentIndex().row());
        return record == nullptr ? -1 : std::get<std::int64_t>(record->values[0]);
    };
    const auto idOf = [&](std::int64_t row) { return std::get<std::int64_t>(rows[static_cast<std::size_t>(row)][0]); };
    const auto expectOn = [&](std::int64_t row) {
        EXPECT_EQ(viewer.RecordBar->CurrentRow(), row);
        EXPECT_EQ(currentId(), idOf(row)) << row;
        // The text counts from 1 and uses the system's digit grouping, so row 0 reads as Record 1.
        EXPECT_EQ(viewer.InfoText(), QStringLiteral("Record %1 of %2").arg(QLocale().toString(row + 1), QLocale().toString(n)));
    };

    // Page Down from the first record to the last, through every window on the way.
    QTest::keyClick(viewer.TableView, Qt::Key_Home, Qt::ControlModifier);
    expectOn(0);
    std::int64_t previous = -1;
    // The limit on key presses ends the loop if Page Down ever stops short of the last row; the
    // check inside fails first when a press does not move on.
    for (int presses = 0; viewer.RecordBar->CurrentRow() < n - 1 && presses < n; ++presses) {
        previous = viewer.RecordBar->CurrentRow();
        QTest::keyClick(viewer.TableView, Qt::Key_PageDown);
        ASSERT_GT(viewer.RecordBar->CurrentRow(), previous);
        // The bar's own row is passed in, so this tests that the record and the text agree with
        // it, wherever a page happens to end.
        expectOn(viewer.RecordBar->CurrentRow());
    }
    expectOn(n - 1);
    EXPECT_GT(model.windowStart(), 0u);
    QTest::keyClick(viewer.TableView, Qt::Key_Up);
    expectOn(n - 2);

    // The navigator and the ends of the table, from wherever the window is.
    viewer.btnFirst->click();
    expectOn(0);
    EXPECT_EQ(model.windowStart(), 0u);
    QTest::keyClick(viewer.TableView, Qt::Key_End, Qt::ControlModifier);
    expectOn(n - 1);
    // At the end of the table the window stops at the last record and does not run past it: its
    // start and its length add up to n.
    EXPECT_EQ(model.windowStart() + static_cast<std::uint64_t>(model.rowCount()), static_cast<std::uint64_t>(n));
    viewer.btnPrior->click();
    expectOn(n - 2);

    // The scroll bar stands for every row: dragged to the middle, that row is the top one.
    const int middle = static_cast<int>(n / 2);
    viewer.RecordBar->setValue(middle);
    const int top = viewer.TableView->rowAt(0);
    // rowAt(0) is the row at the top edge of the view, counted within the window. Adding the
    // window's start gives its number in the table, which must be the bar's value.
    EXPECT_EQ(static_cast<std::int64_t>(model.windowStart()) + top, middle);
    EXPECT_EQ(std::get<std::int64_t>(model.RecordAt(top)->values[0]), idOf(middle));
    EXPECT_EQ(viewer.RecordBar->CurrentRow(), middle);  // the current record moved along
    viewer.btnNext->click();
    // The next record is counted from the row the bar was dragged to, not from where the current
    // record was before.
    expectOn(middle + 1);
    EXPECT_LE(model.cachedRecords(), TableBrowseModel::kMaxCachedPages * TableBrowseModel::kPageRows);
    EXPECT_TRUE(model.lastError().isEmpty());
}

// A column's drop-down lists its values among the filtered records, in the column's order,
// and choosing one filters at once; "(All)" takes the column's filter away.
TEST_F(TableViewerTest, AColumnsDropDownListsItsValuesAndFiltersByTheChosenOne) {
    TvtServerMainForm& window = ConnectedWindow();
    TBrowseFrm& viewer = OpenViewer(window, QStringLiteral("times"));
    TableBrowseModel& model = *viewer.model();
    const std::vector<db::Row> rows = TableRows("times");
    const int all = model.rowCount();

    const auto dropDown = [&](int column) -> QListWidget& {
        // The list is opened through the action in the column's editor, as a click on its arrow
        // would do, and is then found as the active popup. The names must match the ones the
        // filter row gives them.
        viewer.FilterRow->editor(column)->findChild<QAction*>(QStringLiteral("FilterValues%1").arg(column))->trigger();
        auto* popup = qobject_cast<QFrame*>(QApplication::activePopupWidget());
        if (popup == nullptr || popup->objectName() != QStringLiteral("FilterValues")) throw std::runtime_error("no drop-down");
        return *popup->findChild<QListWidget*>(QStringLiteral("FilterValueList"));
    };
    const auto texts = [](QListWidget& list) {
        QStringList items;
        for (int i = 0; i < list.count(); ++i) items << list.item(i)->text();
        return items;
    };
    const auto choose = [](QListWidget& list, const QString& text) {
        const QList<QListWidgetItem*> found = list.findItems(text, Qt::MatchExactly);
        ASSERT_FALSE(found.isEmpty()) << text.toStdString();
        // Emits the signal that a click on the entry would send. The ASSERT above can stand in
        // this lambda because it returns nothing, but it ends only the lambda and not the test.
        emit list.itemClicked(found.first());
    };

    // Grid mode: the values of the records read so far, numbers in numeric order.
    QListWidget& staff = dropDown(1);
    // The texts are copied out first, because a choice closes the list and the reference to it
    // should not be used after that.
    const QStringList listed = texts(staff);
    ASSERT_GT(listed.size(), 2);
    EXPECT_EQ(listed.first(), QStringLiteral("(All)"));
    // Entry 0 is "(All)", so the first pair compared is entries 1 and 2. Numeric order puts 999
    // before 1003, which an order by text would turn round.
    for (qsizetype i = 2; i < listed.size(); ++i) EXPECT_LT(listed[i - 1].toLongLong(), listed[i].toLongLong());
    const QString chosen = listed[1];
    choose(staff, chosen);
    const auto withEmployee = std::count_if(rows.begin(), rows.end(), [&](const db::Row& row) {
        return std::get<std::int64_t>(row[1]) == chosen.toLongLong();
    });
    // No clock is moved here: a choice from the list filters at once, unlike typed text.
    EXPECT_EQ(model.rowCount(), withEmployee);
    EXPECT_EQ(viewer.lblFilter->text(), QStringLiteral("Employee = ") + chosen);
    EXPECT_EQ(viewer.FilterRow->editor(1)->text(), chosen);
    // The keyboard chooses too: "(All)" is the current item when the list opens.
    QTest::keyClick(&dropDown(1), Qt::Key_Return);
    EXPECT_EQ(model.rowCount(), all);
    EXPECT_EQ(viewer.lblFilter->text(), QStringLiteral("No filter"));

    // All loaded: every value of the column; a fraction matches the records that show as it.
    viewer.CheckBox1->click();
    ASSERT_TRUE(model.allLoaded());
    QListWidget& hours = dropDown(6);
    std::set<QString> shown;
    for (int row = 0; row < model.rowCount(); ++row) shown.insert(model.index(row, 6).data().toString());
    // The list has one entry for each text shown, plus "(All)", which is taken off here.
    EXPECT_EQ(static_cast<std::size_t>(hours.count() - 1), shown.size());
    // With at least one value the list has two entries or more, so the middle one is never
    // "(All)".
    const QString hour = hours.item(hours.count() / 2)->text();
    const QStringList hoursShown = ColumnTexts(viewer, 6);
    // Records are counted by the text they show, since 7.458 and 7.46 are different values that
    // can look alike with two decimals. This is done before the choice changes the rows.
    const auto showingHour = std::count(hoursShown.begin(), hoursShown.end(), hour);
    choose(hours, hour);
    EXPECT_EQ(model.rowCount(), showingHour);
    for (const QString& text : ColumnTexts(viewer, 6)) EXPECT_EQ(text, hour);
}

// Pictures for a person to look at: build/<dir>/screenshots/viewer-*.png.
TEST_F(TableViewerTest, WritesScreenshotsOfTimesFilteredAndAnEmployeesPicture) {
    platform::ManualClock clock(44313.5);
    const platform::ScopedClock useClock(clock);
    TvtServerMainForm& window = ConnectedWindow();
    // Saving a picture does not create missing folders, so the folder is made first.
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));

    TBrowseFrm& times = OpenViewer(window, QStringLiteral("times"));
    // Viewers open maximized; the window is set back to normal so that the size below takes
    // effect.
    times.showNormal();
    times.resize(1180, 640);
    Filter(times, 7, QStringLiteral("late"), clock);
    ASSERT_GT(times.model()->rowCount(), 0);
    const QString timesPath = QStringLiteral(SCREENSHOT_DIR "/viewer-times-filtered.png");
    ASSERT_TRUE(times.grab().save(timesPath));

    // The Employee column's drop-down, drawn where it opens over the viewer.
    times.FilterRow->editor(1)->findChild<QAction*>(QStringLiteral("FilterValues1"))->trigger();
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr);
    // The drop-down is a window of its own and is not part of the viewer's picture, so it is drawn
    // on top. Both positions are global, and their difference is where it opens inside the viewer.
    // The painter is a temporary that ends with its statement, which leaves the pixmap free to be
    // saved.
    QPixmap withValues = times.grab();
    QPainter(&withValues).drawPixmap(popup->pos() - times.mapToGlobal(QPoint(0, 0)), popup->grab());
    popup->close();
    ASSERT_TRUE(withValues.save(QStringLiteral(SCREENSHOT_DIR "/viewer-times-values.png")));

    TBrowseFrm& employees = OpenViewer(window, QStringLiteral("employees"));
    employees.showNormal();
    employees.resize(1180, 520);
    // The picture panel follows the current record, so a record with a picture is made current
    // before the screenshot.
    employees.TableView->setCurrentIndex(employees.model()->index(1, 0));
    ASSERT_FALSE(employees.Picture->pixmap().isNull());
    const QString employeesPath = QStringLiteral(SCREENSHOT_DIR "/viewer-employees-picture.png");
    ASSERT_TRUE(employees.grab().save(employeesPath));
    std::printf("Screenshots: %s %s\n", qPrintable(timesPath), qPrintable(employeesPath));
}

}  // namespace
}  // namespace vantrel::monitor
