// The grid's vertical scroll bar over every row the viewer shows, while the model holds only a
// window of them (TableBrowseModel::windowStart). The view's own scroll bar, hidden, still
// scrolls within the window; this one stands for the whole table. Scrolling near an edge of the
// window moves the window, so that the records on the screen stay where they are.
#pragma once

#include <QPointer>
#include <QScrollBar>

#include <cstdint>

class QTableView;

namespace vantrel::monitor {

class TableBrowseModel;

class RecordScrollBar : public QScrollBar {
    Q_OBJECT
public:
    explicit RecordScrollBar(QTableView* view, QWidget* parent = nullptr);

    void SetModel(TableBrowseModel* model);
    // The row of everything shown (0-based) that the current cell is on, or -1.
    std::int64_t CurrentRow() const;
    // Makes that row current and scrolls it into view, moving the window when it is outside.
    void Go(std::int64_t row);
    // Sets the range and the position from the view's (after a reset or a resize).
    void Sync();

private:
    void ViewScrolled(int value);
    void BarMoved(int value);
    // Moves the window to start near `first` and shows `top` as the first visible row. The
    // current cell stays on its record while the window holds it, else goes to `top`.
    void ShowFrom(TableBrowseModel& model, std::uint64_t top, std::uint64_t first);
    // Where a window that holds `row` in its middle starts.
    static std::uint64_t CentredStart(const TableBrowseModel& model, std::uint64_t row);

    QTableView* view_;
    QPointer<TableBrowseModel> model_;
    bool syncing_ = false;
};

}  // namespace vantrel::monitor
