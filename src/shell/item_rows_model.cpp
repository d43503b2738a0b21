/*
 * Holds the data list's rows in a flat table model. append adds rows at the end within
 * beginInsertRows/endInsertRows, and clear removes them all within beginRemoveRows/endRemoveRows,
 * so attached views follow. data renders each cell as text through item_row_cell, for both display
 * and tooltip.
 */
#include "shell/item_rows_model.hpp"

#include <array>

#include "shell/qt_text.hpp"

namespace delist {

ItemRowsModel::ItemRowsModel(QObject* parent) : QAbstractTableModel(parent) {}

void ItemRowsModel::append(const ItemRows& rows) {
    // An empty batch returns before beginInsertRows, which would otherwise get a last row of first
    // - 1.
    if (rows.empty()) return;
    const int first = static_cast<int>(rows_.size());
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    for (const ItemRow& row : rows) {
        rows_.push_back(row);
        // row_no is overwritten with the row's 1-based position, whatever the row carried. For
        // example, appending two rows to three gives 4 and 5.
        rows_.back().row_no = int_to_text(static_cast<int>(rows_.size()));
    }
    endInsertRows();
}

void ItemRowsModel::clear() {
    if (rows_.empty()) return;
    beginRemoveRows({}, 0, static_cast<int>(rows_.size()) - 1);
    rows_.clear();
    endRemoveRows();
}

int ItemRowsModel::rowCount(const QModelIndex& parent) const {
    // Only the invisible root has rows, because the table is flat.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ItemRowsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QVariant ItemRowsModel::data(const QModelIndex& index, int role) const {
    // The whole text also as a tip: the designed title column shows only its start.
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
    const auto row = static_cast<std::size_t>(index.row());
    if (row >= rows_.size()) return {};
    return to_qstring(item_row_cell(rows_[row], index.column()));
}

QVariant ItemRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    static const std::array<QString, kColumns> titles = {
        QStringLiteral("id"),       QStringLiteral("宝贝标题"), QStringLiteral("掌柜名称"),
        QStringLiteral("等级"),     QStringLiteral("上架日期"), QStringLiteral("下架日期"),
        QStringLiteral("下架时间"), QStringLiteral("价格"),     QStringLiteral("销量"),
        QStringLiteral("id")};
    // Only horizontal headers 0 to 9 have titles, left-aligned; vertical headers get nothing.
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumns) return {};
    if (role == Qt::DisplayRole) return titles[static_cast<std::size_t>(section)];
    if (role == Qt::TextAlignmentRole) {
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    }
    return {};
}

}  // namespace delist
