/*
 * Lays a row of line edits under the column titles by making the header taller and reserving that
 * extra height as a bottom viewport margin. The boxes are children of the header itself, not of
 * its scrolled viewport, so PlaceEditors must run whenever sections or the scroll offset change.
 * Edits and drop-down presses leave as signals that carry the column number.
 */
#include "FilterHeader.h"

#include <QAbstractItemView>
#include <QAction>
#include <QScrollBar>
#include <QPainter>
#include <QPixmap>

namespace vantrel::monitor {
namespace {

// A small triangle, as on the drop-down lists of the rest of the window.
QIcon DropDownIcon(const QColor& color) {
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPolygon(QPolygonF({QPointF(2.5, 4.5), QPointF(9.5, 4.5), QPointF(6, 8.5)}));
    return QIcon(pixmap);
}

}  // namespace

FilterHeader::FilterHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionsClickable(true);
    setHighlightSections(true);
    connect(this, &QHeaderView::sectionResized, this, [this] { PlaceEditors(); });
    connect(this, &QHeaderView::sectionMoved, this, [this] { PlaceEditors(); });
}

int FilterHeader::EditorHeight() const { return fontMetrics().height() + 8; }

void FilterHeader::SetColumns(const std::vector<bool>& enabled) {
    // Deleting a box also drops its connections and its action, so this must not run from within a
    // signal of one of the boxes.
    for (QLineEdit* editor : editors_) delete editor;
    editors_.clear();
    for (std::size_t i = 0; i < enabled.size(); ++i) {
        auto* editor = new QLineEdit(this);
        editor->setObjectName(QStringLiteral("FilterRow%1").arg(i));
        editor->setEnabled(enabled[i]);
        editor->setPlaceholderText(enabled[i] ? QStringLiteral("filter") : QString());
        editor->setClearButtonEnabled(enabled[i]);
        // This is the logical index, so the signals still name the same column after the user has
        // dragged it elsewhere.
        const int column = static_cast<int>(i);
        connect(editor, &QLineEdit::textEdited, this, [this, column](const QString& text) { emit filterEdited(column, text); });
        if (enabled[i]) {
            QAction* values = editor->addAction(DropDownIcon(palette().color(QPalette::Text)), QLineEdit::TrailingPosition);
            values->setObjectName(QStringLiteral("FilterValues%1").arg(i));
            values->setToolTip(QStringLiteral("Choose a value"));
            connect(values, &QAction::triggered, this, [this, column] { emit valuesRequested(column); });
        }
        // A child created after its parent became visible stays hidden until it is shown.
        editor->show();
        editors_.push_back(editor);
    }
    updateGeometries();
}

QLineEdit* FilterHeader::editor(int column) const {
    return column >= 0 && column < editorCount() ? editors_[static_cast<std::size_t>(column)] : nullptr;
}

void FilterHeader::ClearTexts() {
    // clear() does not raise textEdited, so no filterEdited follows; the caller has to drop the
    // filters itself.
    for (QLineEdit* editor : editors_) editor->clear();
}

QSize FilterHeader::sizeHint() const {
    QSize size = QHeaderView::sizeHint();
    size.setHeight(size.height() + EditorHeight());
    return size;
}

void FilterHeader::updateGeometries() {
    // The margin must be set before the base class lays out the viewport, and the boxes are placed
    // last, from the resulting geometry.
    setViewportMargins(0, 0, 0, EditorHeight());
    QHeaderView::updateGeometries();
    PlaceEditors();
}

void FilterHeader::PlaceEditors() {
    // The boxes fill the strip that the bottom margin keeps free, whatever height the header has.
    const int top = height() - EditorHeight();
    for (int i = 0; i < editorCount(); ++i)
        editors_[static_cast<std::size_t>(i)]->setGeometry(sectionViewportPosition(i), top, sectionSize(i), EditorHeight());
}

}  // namespace vantrel::monitor
