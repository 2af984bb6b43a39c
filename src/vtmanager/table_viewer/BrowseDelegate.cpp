/*
 * Draws a group row as bold text on the alternate background, a picture cell as a scaled
 * thumbnail, and leaves other cells to the base class. A null answer from Thumbnail, for a cell
 * without picture bytes or with bytes that do not decode, leads to the default painting.
 */
#include "BrowseDelegate.h"

#include "browse/TableBrowseModel.h"

#include <QImage>
#include <QPainter>

namespace vantrel::monitor {

const QPixmap* BrowseDelegate::Thumbnail(const QModelIndex& index) const {
    const QVariant bytes = index.data(TableBrowseModel::PictureRole);
    if (!bytes.isValid()) return nullptr;
    // The low 10 bits hold the column, the rest the record: reference 5, column 3 gives 5 * 1024 +
    // 3 = 5123. Columns from 1024 up would collide with other records.
    const quint64 key = (index.data(TableBrowseModel::RefRole).toULongLong() << 10) | static_cast<quint64>(index.column());
    if (const QPixmap* cached = thumbnails_.object(key)) return cached;
    const QImage image = QImage::fromData(bytes.toByteArray());
    if (image.isNull()) return nullptr;
    auto* thumbnail = new QPixmap(QPixmap::fromImage(image.scaledToHeight(kThumbnailHeight - 4, Qt::SmoothTransformation)));
    // The cache owns the pixmap from here and may delete it on a later insert, so the returned
    // pointer is for immediate use.
    thumbnails_.insert(key, thumbnail);
    return thumbnail;
}

void BrowseDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (index.data(TableBrowseModel::GroupRowRole).toBool()) {
        painter->fillRect(option.rect, option.palette.alternateBase());
        QFont bold = option.font;
        bold.setBold(true);
        painter->setFont(bold);
        painter->setPen(option.palette.text().color());
        painter->drawText(option.rect.adjusted(6, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, index.data().toString());
        return;
    }
    if (const QPixmap* thumbnail = Thumbnail(index)) {
        QStyleOptionViewItem plain = option;
        initStyleOption(&plain, index);
        // Without its text the item still gets its background and selection from the style.
        plain.text.clear();
        if (option.widget != nullptr) option.widget->style()->drawControl(QStyle::CE_ItemViewItem, &plain, painter, option.widget);
        const QPoint at(option.rect.left() + 4, option.rect.top() + (option.rect.height() - thumbnail->height()) / 2);
        painter->drawPixmap(at, *thumbnail);
        return;
    }
    QStyledItemDelegate::paint(painter, option, index);
}

}  // namespace vantrel::monitor
