#include "FilterHeader.h"

#include <QAbstractItemView>
#include <QScrollBar>

namespace vantrel::monitor {

FilterHeader::FilterHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionsClickable(true);
    setHighlightSections(true);
    connect(this, &QHeaderView::sectionResized, this, [this] { PlaceEditors(); });
    connect(this, &QHeaderView::sectionMoved, this, [this] { PlaceEditors(); });
}

int FilterHeader::EditorHeight() const { return fontMetrics().height() + 8; }

void FilterHeader::SetColumns(const std::vector<bool>& enabled) {
    for (QLineEdit* editor : editors_) delete editor;
    editors_.clear();
    for (std::size_t i = 0; i < enabled.size(); ++i) {
        auto* editor = new QLineEdit(this);
        editor->setObjectName(QStringLiteral("FilterRow%1").arg(i));
        editor->setEnabled(enabled[i]);
        editor->setPlaceholderText(enabled[i] ? QStringLiteral("filter") : QString());
        editor->setClearButtonEnabled(enabled[i]);
        const int column = static_cast<int>(i);
        connect(editor, &QLineEdit::textEdited, this, [this, column](const QString& text) { emit filterEdited(column, text); });
        editor->show();
        editors_.push_back(editor);
    }
    updateGeometries();
}

QLineEdit* FilterHeader::editor(int column) const {
    return column >= 0 && column < editorCount() ? editors_[static_cast<std::size_t>(column)] : nullptr;
}

void FilterHeader::ClearTexts() {
    for (QLineEdit* editor : editors_) editor->clear();
}

QSize FilterHeader::sizeHint() const {
    QSize size = QHeaderView::sizeHint();
    size.setHeight(size.height() + EditorHeight());
    return size;
}

void FilterHeader::updateGeometries() {
    setViewportMargins(0, 0, 0, EditorHeight());
    QHeaderView::updateGeometries();
    PlaceEditors();
}

void FilterHeader::PlaceEditors() {
    const int top = height() - EditorHeight();
    for (int i = 0; i < editorCount(); ++i)
        editors_[static_cast<std::size_t>(i)]->setGeometry(sectionViewportPosition(i), top, sectionSize(i), EditorHeight());
}

}  // namespace vantrel::monitor
