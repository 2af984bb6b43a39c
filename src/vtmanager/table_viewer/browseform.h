// TBrowseFrm: the table viewer, a window on the raw records of one table of the live database,
// read only. A grid over TableBrowseModel with the filter row under the column headers, the
// filter box and a navigator below it, the picture of the selected row beside it for tables
// with pictures, and above it "Load All Records for searching and grouping" (sorting by a
// header click and grouping by a column then work over the whole table) and "Export CSV".
// Several viewers may be open at once; each frees itself when closed.
#pragma once

#include "FilterHeader.h"
#include "RecordScrollBar.h"
#include "browse/TableBrowseModel.h"

#include <QTimer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTableView;
class QToolButton;
class QVBoxLayout;

namespace vantrel::monitor {

class TBrowseFrm : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFilterPollMs = 50;
    static constexpr int kListedValues = 1000;

    explicit TBrowseFrm(QWidget* parent = nullptr);
    ~TBrowseFrm() override;

    // Opens `table` of `databaseName` read only on the session, one column per field, and sets
    // the caption. Raises EngineError; the window then stays hidden.
    void OpenTable(db::TffSession& session, const QString& databaseName, const QString& table);
    TableBrowseModel* model() const { return model_.get(); }

    // The filter row's typed text for a column; it applies after the pause (FilterTimerTick).
    void TypeFilter(int column, const QString& text);
    // A column's drop-down: "(All)" and the column's values; choosing one filters at once.
    void ShowColumnValues(int column);
    void ChooseFilter(int column, const QString& text);
    // Writes the rows the filter shows into a CSV file, with progress; false when cancelled.
    bool ExportCsv(const QString& path);
    // The navigator's information panel, "Record 3 of 1,234".
    QString InfoText() const;

    QFrame* Panel1 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QComboBox* cbGroupBy = nullptr;
    QPushButton* btnExport = nullptr;
    QFrame* Grid = nullptr;
    QTableView* TableView = nullptr;
    FilterHeader* FilterRow = nullptr;
    RecordScrollBar* RecordBar = nullptr;
    QFrame* FilterBox = nullptr;
    QLabel* lblFilter = nullptr;
    QToolButton* btnClearFilter = nullptr;
    QToolButton* btnFirst = nullptr;
    QToolButton* btnPrior = nullptr;
    QToolButton* btnNext = nullptr;
    QToolButton* btnLast = nullptr;
    QLabel* lblInfo = nullptr;
    QLabel* Picture = nullptr;
    QTimer* FilterTimer = nullptr;

public slots:
    void CheckBox1Click();
    // Applies the typed filter once the pause after the last key is over.
    void FilterTimerTick();
    void ClearFilter();
    void btnExportClick();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildTopBar();
    void BuildGrid();
    QHBoxLayout* BuildViewAndBar();
    QFrame* ValuesPopup(const QStringList& values, bool readSoFar, int width);
    void PlaceRecordBar();
    void BuildBottomBar();
    void ModelReset();
    void ApplyFilter();
    void ShowFilterBox();
    void ShowCurrent();
    void Go(std::int64_t row);
    void FillGroupBy();
    bool RunWithProgress(const QString& label, const std::function<bool(const TableBrowseModel::Progress&)>& work);

    std::unique_ptr<TableBrowseModel> model_;
    QVBoxLayout* barColumn_ = nullptr;
    ColumnTexts typed_;
    FilterPause pause_;
};

}  // namespace vantrel::monitor
