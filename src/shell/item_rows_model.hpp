#pragma once
// The data list's rows and the list's view of them: ten text columns. Rows are only appended at
// the end, each numbered by the row count right after it went in, or removed all together.

#include <QAbstractTableModel>

#include "market/item_row.hpp"

namespace delist {

class ItemRowsModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    static constexpr int kColumns = 10;

    explicit ItemRowsModel(QObject* parent = nullptr);

    const ItemRows& rows() const { return rows_; }
    void append(const ItemRows& rows);
    void clear();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    ItemRows rows_;
};

}  // namespace delist
