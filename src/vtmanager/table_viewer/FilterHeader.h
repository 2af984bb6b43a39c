// The grid's column headers with the filter row beneath them: one text box per column, kept
// under its column as columns are resized, moved or scrolled. Columns that take no filter
// (masked, pictures, other BLOBs) get a disabled box; the others a button that drops down the
// column's values.
#pragma once

#include <QHeaderView>
#include <QLineEdit>

#include <vector>

namespace vantrel::monitor {

class FilterHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit FilterHeader(QWidget* parent = nullptr);

    // One box per column; `enabled[i]` tells whether column i takes a filter.
    void SetColumns(const std::vector<bool>& enabled);
    QLineEdit* editor(int column) const;
    int editorCount() const { return static_cast<int>(editors_.size()); }
    void ClearTexts();
    // Puts every box under its column again (after a horizontal scroll).
    void PlaceEditors();

    QSize sizeHint() const override;

signals:
    void filterEdited(int column, const QString& text);
    // The drop-down button of a column's box was pressed.
    void valuesRequested(int column);

protected:
    void updateGeometries() override;

private:
    int EditorHeight() const;

    std::vector<QLineEdit*> editors_;
};

}  // namespace vantrel::monitor
