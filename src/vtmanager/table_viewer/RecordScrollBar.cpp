#include "RecordScrollBar.h"

#include "browse/TableBrowseModel.h"

#include <QTableView>

#include <algorithm>

namespace vantrel::monitor {
namespace {

// Keeps a flag set while this side moves the other, so that the moves do not echo.
class SyncScope {
public:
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
    connect(inner, &QScrollBar::rangeChanged, this, &RecordScrollBar::Sync);
    connect(this, &QScrollBar::valueChanged, this, &RecordScrollBar::BarMoved);
}

void RecordScrollBar::SetModel(TableBrowseModel* model) {
    model_ = model;
    if (model_) connect(model_, &QAbstractItemModel::modelReset, this, &RecordScrollBar::Sync);
    Sync();
}

void RecordScrollBar::Sync() {
    if (!model_) return;
    const SyncScope scope(syncing_);
    const QScrollBar* inner = view_->verticalScrollBar();
    const std::uint64_t outside = model_->allRows() - static_cast<std::uint64_t>(model_->rowCount());
    const auto maximum = static_cast<std::uint64_t>(inner->maximum()) + outside;
    setRange(0, static_cast<int>(std::min<std::uint64_t>(maximum, INT_MAX)));
    setPageStep(inner->pageStep());
    setSingleStep(1);
    setValue(static_cast<int>(model_->windowStart() + static_cast<std::uint64_t>(inner->value())));
    // Shown only when there is somewhere to scroll, as the view's own bar would be.
    setVisible(maximum > 0);
}

std::uint64_t RecordScrollBar::CentredStart(std::uint64_t row) const {
    const auto half = static_cast<std::uint64_t>(model_->windowRows() / 2);
    return row - std::min(row, half);
}

// The view scrolled within the window (keys, the wheel, a jump to a cell): mirror it, and move
// the window before the view reaches its edge, where it could scroll no further.
void RecordScrollBar::ViewScrolled(int value) {
    if (syncing_ || !model_) return;
    const std::uint64_t top = model_->windowStart() + static_cast<std::uint64_t>(value);
    const int margin = model_->windowRows() / 4;
    const QScrollBar* inner = view_->verticalScrollBar();
    const bool nearStart = value < margin && model_->windowStart() > 0;
    const bool nearEnd = value > inner->maximum() - margin &&
                         model_->windowStart() + static_cast<std::uint64_t>(model_->rowCount()) < model_->allRows();
    if (nearStart || nearEnd) ShowFrom(top, CentredStart(top));
    Sync();
}

// The operator moved this bar: show that row at the top, within the window when it holds it.
void RecordScrollBar::BarMoved(int value) {
    if (syncing_ || !model_) return;
    const auto top = static_cast<std::uint64_t>(value);
    const std::uint64_t start = model_->windowStart();
    const bool inside = top >= start && top - start <= static_cast<std::uint64_t>(view_->verticalScrollBar()->maximum());
    ShowFrom(top, inside ? start : CentredStart(top));
    Sync();
}

void RecordScrollBar::ShowFrom(std::uint64_t top, std::uint64_t first) {
    const SyncScope scope(syncing_);
    const std::int64_t current = CurrentRow();
    model_->MoveWindow(first);
    const std::uint64_t start = model_->windowStart();
    view_->verticalScrollBar()->setValue(static_cast<int>(top - std::min(top, start)));
    if (current < 0) return;
    const auto currentRow = static_cast<std::uint64_t>(current);
    const bool held = currentRow >= start && currentRow - start < static_cast<std::uint64_t>(model_->rowCount());
    const int row = static_cast<int>((held ? currentRow : std::max(top, start)) - start);
    const QModelIndex index = model_->index(row, std::max(0, view_->currentIndex().column()));
    view_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

std::int64_t RecordScrollBar::CurrentRow() const {
    const QModelIndex current = view_->currentIndex();
    if (!model_ || !current.isValid()) return -1;
    return static_cast<std::int64_t>(model_->windowStart()) + current.row();
}

void RecordScrollBar::Go(std::int64_t row) {
    if (!model_ || model_->allRows() == 0) return;
    const auto last = static_cast<std::int64_t>(model_->allRows() - 1);
    const auto target = static_cast<std::uint64_t>(std::clamp<std::int64_t>(row, 0, last));
    const std::uint64_t start = model_->windowStart();
    if (target < start || target - start >= static_cast<std::uint64_t>(model_->rowCount())) {
        const SyncScope scope(syncing_);
        model_->MoveWindow(CentredStart(target));
    }
    const QModelIndex index = model_->index(static_cast<int>(target - model_->windowStart()),
                                            std::max(0, view_->currentIndex().column()));
    view_->setCurrentIndex(index);
    view_->scrollTo(index);
    Sync();
}

}  // namespace vantrel::monitor
