// Paints the viewer's cells that a plain item view cannot: a group's header row across the
// grid, and a picture BLOB as a thumbnail (decoded once per record and kept while in view).
#pragma once

#include <QCache>
#include <QPixmap>
#include <QStyledItemDelegate>

namespace vantrel::monitor {

class BrowseDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int kThumbnailHeight = 40;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget*, const QStyleOptionViewItem&, const QModelIndex&) const override { return nullptr; }

private:
    const QPixmap* Thumbnail(const QModelIndex& index) const;

    mutable QCache<quint64, QPixmap> thumbnails_{400};
};

}  // namespace vantrel::monitor
