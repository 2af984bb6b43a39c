/*
 * Scrolls over all the records of a table while the model holds only a window of them and the
 * view's own bar covers just that window. Positions here are row numbers in the whole table: the
 * window's start plus the row within it. Moves of either bar go through ShowFrom, which shifts the
 * window if needed, and end in Sync, which recomputes this bar from the model and the view. The
 * syncing_ flag stops the handlers from answering moves made by the code itself.
 */
#include "RecordScrollBar.h"

#include "browse/TableBrowseModel.h"

#include <QTableView>

#include <algorithm>

namespace vantrel::monitor {
namespace {

// Keeps a flag set while this side moves the other, so that the moves do not echo.
class SyncScope {
public:
    // The earlier value is restored rather than false, so a Sync that runs inside ShowFrom does
    // not clear the flag while the outer scope still needs it.
    explicit SyncScope(bool& flag) : flag_(flag), before_(flag) { flag_ = true; }
    ~SyncScope() { flag_ = before_; }
    SyncScope(const SyncScope&) = delete;
    SyncScope& operator=(const SyncScope&) = delete;

private:
    bool& flag_;
    bool before_;
};

}  // namespace

RecordScrollBar::RecordScrollBar(QTableView* view, QWidget* parent) : QScrollBar(Qt::Vertical, parent), view_(view) {
    setObjectName(QStringLiteral("RecordScrollBar"));
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QScrollBar* inner = view_->verticalScrollBar();
    connect(inner, &QScrollBar::valueChanged, this, &RecordScrollBar::ViewScrolled);
    // The view's range changes when it is laid out again or resized, and this bar's range derives
    // from it.
    connect(inner, &QScrollBar::rangeChanged, this, &RecordScrollBar::Sync);
    connect(this, &QScrollBar::valueChanged, this, &RecordScrollBar::BarMoved);
}

void RecordScrollBar::SetModel(TableBrowseModel* model) {
    model_ = model;
    if (model_) connect(model_, &QAbstractItemModel::modelReset, this, &RecordScrollBar::Sync);
    Sync();
}

void RecordScrollBar::Sync() {
    TableBrowseModel* const model = model_.data();
    if (model == nullptr) return;
    const SyncScope scope(syncing_);
    const QScrollBar* inner = view_->verticalScrollBar();
    // With 10000 rows, 1000 of them in the window and an inner maximum of 980, 9000 lie outside
    // and the maximum is 9980, the last row that can stand at the top.
    const std::uint64_t outside = model->allRows() - static_cast<std::uint64_t>(model->rowCount());
    const auto maximum = static_cast<std::uint64_t>(inner->maximum()) + outside;
    setRange(0, static_cast<int>(std::min<std::uint64_t>(maximum, INT_MAX)));
    setPageStep(inner->pageStep());
    setSingleStep(1);
    // Set after the range, because setValue clamps to it. A window starting at 4000 with the view
    // at 100 gives 4100.
    setValue(static_cast<int>(model->windowStart() + static_cast<std::uint64_t>(inner->value())));
    // Shown only when there is somewhere to scroll, as the view's own bar would be.
    setVisible(maximum > 0);
}

std::uint64_t RecordScrollBar::CentredStart(const TableBrowseModel& model, std::uint64_t row) {
    const auto half = static_cast<std::uint64_t>(model.windowRows() / 2);
    // The subtraction stops at 0 instead of wrapping: with a window of 1000, row 4100 gives 3600
    // and row 200 gives 0.
    return row - std::min(row, half);
}

// The view scrolled within the window (keys, the wheel, a jump to a cell): mirror it, and move
// the window before the view reaches its edge, where it could scroll no further.
void RecordScrollBar::ViewScrolled(int value) {
    TableBrowseModel* const model = model_.data();
    if (syncing_ || model == nullptr) return;
    const std::uint64_t top = model->windowStart() + static_cast<std::uint64_t>(value);
    // A quarter of the window is the trigger distance. With 1000 rows and an inner maximum of 980,
    // scrolling past 730 moves the window, unless it already reaches the last row.
    const int margin = model->windowRows() / 4;
    const QScrollBar* inner = view_->verticalScrollBar();
    const bool nearStart = value < margin && model->windowStart() > 0;
    const bool nearEnd = value > inner->maximum() - margin &&
                         model->windowStart() + static_cast<std::uint64_t>(model->rowCount()) < model->allRows();
    if (nearStart || nearEnd) ShowFrom(*model, top, CentredStart(*model, top));
    Sync();
}

// The operator moved this bar: show that row at the top, within the window when it holds it.
void RecordScrollBar::BarMoved(int value) {
    TableBrowseModel* const model = model_.data();
    if (syncing_ || model == nullptr) return;
    const auto top = static_cast<std::uint64_t>(value);
    const std::uint64_t start = model->windowStart();
    // The inner maximum is the last row the view can put at its top, so the limit is that and not
    // the row count: from 4000 with a maximum of 980, row 4980 is inside and 4981 is not.
    const bool inside = top >= start && top - start <= static_cast<std::uint64_t>(view_->verticalScrollBar()->maximum());
    ShowFrom(*model, top, inside ? start : CentredStart(*model, top));
    Sync();
}

void RecordScrollBar::ShowFrom(TableBrowseModel& model, std::uint64_t top, std::uint64_t first) {
    const SyncScope scope(syncing_);
    // Taken as a table-wide number before the window moves, since the same row has another index
    // afterwards.
    const std::int64_t current = CurrentRow();
    model.MoveWindow(first);
    // Read back rather than assumed to equal first, as the model decides where the window really
    // starts.
    const std::uint64_t start = model.windowStart();
    view_->verticalScrollBar()->setValue(static_cast<int>(top - std::min(top, start)));
    if (current < 0) return;
    const auto currentRow = static_cast<std::uint64_t>(current);
    const bool held = currentRow >= start && currentRow - start < static_cast<std::uint64_t>(model.rowCount());
    // A current row that left the window is replaced by the row now at the top, so the view keeps
    // a current row.
    const int row = static_cast<int>((held ? currentRow : std::max(top, start)) - start);
    const QModelIndex index = model.index(row, std::max(0, view_->currentIndex().column()));
    view_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

std::int64_t RecordScrollBar::CurrentRow() const {
    const TableBrowseModel* const model = model_.data();
    const QModelIndex current = view_->currentIndex();
    if (model == nullptr || !current.isValid()) return -1;
    return static_cast<std::int64_t>(model->windowStart()) + current.row();
}

void RecordScrollBar::Go(std::int64_t row) {
    TableBrowseModel* const model = model_.data();
    // The empty table is ruled out first because allRows() - 1 would wrap. With 10000 rows, a
    // request for -5 goes to 0 and one for 20000 to 9999.
    if (model == nullptr || model->allRows() == 0) return;
    const auto last = static_cast<std::int64_t>(model->allRows() - 1);
    const auto target = static_cast<std::uint64_t>(std::clamp<std::int64_t>(row, 0, last));
    const std::uint64_t start = model->windowStart();
    if (target < start || target - start >= static_cast<std::uint64_t>(model->rowCount())) {
        const SyncScope scope(syncing_);
        model->MoveWindow(CentredStart(*model, target));
    }
    const QModelIndex index = model->index(static_cast<int>(target - model->windowStart()),
                                            std::max(0, view_->currentIndex().column()));
    view_->setCurrentIndex(index);
    view_->scrollTo(index);
    Sync();
}

}  // namespace vantrel::monitor
