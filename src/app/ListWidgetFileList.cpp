/*
 * Copies each item's path out of the widget once, then writes marks and removes converted items on
 * the widget itself. An index is a row, and the copied paths match the rows only until
 * DeleteConverted, which leaves the copies as they were.
 */
#include "app/ListWidgetFileList.h"

namespace varnel {

TListWidgetFileList::TListWidgetFileList(QListWidget& list) : list_(list) {
    paths_.reserve(static_cast<size_t>(list.count()));
    for (int row = 0; row < list.count(); ++row)
        paths_.push_back(list.item(row)->data(kPathRole).toByteArray().toStdString());
}

void TListWidgetFileList::SetConvertedMark(int index, int mark) { list_.item(index)->setData(kMarkRole, mark); }

void TListWidgetFileList::DeleteConverted() {
    const auto converted = [&](int row) { return list_.item(row)->data(kMarkRole).toInt() == 1; };
    // The view keeps showing the first surviving entry it showed, or the nearest one above.
    QListWidgetItem* anchor = nullptr;
    const int top = list_.indexAt(QPoint(0, 0)).row();
    if (top >= 0) {
        for (int row = top; row < list_.count() && anchor == nullptr; ++row)
            if (!converted(row)) anchor = list_.item(row);
        for (int row = top - 1; row >= 0 && anchor == nullptr; --row)
            if (!converted(row)) anchor = list_.item(row);
    }
    // Bottom up, so that a removal never shifts a row still to be visited. takeItem hands the item
    // over, hence the delete.
    for (int row = list_.count() - 1; row >= 0; --row)
        if (converted(row)) delete list_.takeItem(row);
    if (anchor != nullptr) list_.scrollToItem(anchor, QAbstractItemView::PositionAtTop);
}

}  // namespace varnel
