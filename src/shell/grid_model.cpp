/*
 * Wraps a Grid and a CellColourTable as a fixed-size Qt table model. update snapshots the grid and
 * applies the caller's change. It then emits one dataChanged over the bounding box of the changed
 * cells, plus headerDataChanged over the changed titles. Colour changes emit dataChanged for the
 * colour roles only.
 */
#include "shell/grid_model.hpp"

#include <QColor>
#include <algorithm>

#include "shell/grid_icons.hpp"
#include "shell/qt_text.hpp"

namespace delist {

namespace {

QColor to_qcolor(ColourValue value) {
    // The value holds red in its low byte, then green, then blue: 0x00FF8000 gives red 0, green
    // 128 and blue 255.
    return QColor(static_cast<int>(value & 0xff), static_cast<int>(value >> 8 & 0xff),
                  static_cast<int>(value >> 16 & 0xff));
}

}  // namespace

GridModel::GridModel(ColourValue own_text, ColourValue own_background, QObject* parent)
    : QAbstractTableModel(parent), colours_(own_text, own_background) {}

void GridModel::update(const std::function<void(Grid&)>& change) {
    // The whole grid is copied before the change so each cell can be compared afterwards.
    Grid before = grid_;
    change(grid_);
    int top = Grid::kRows, left = Grid::kColumns, bottom = -1, right = -1;
    for (int r = 0; r < Grid::kRows; ++r) {
        for (int c = 0; c < Grid::kColumns; ++c) {
            if (grid_.cell(r, c) == before.cell(r, c)) continue;
            top = std::min(top, r);
            bottom = std::max(bottom, r);
            left = std::min(left, c);
            right = std::max(right, c);
        }
    }
    // Example: changes at (2,3) and (5,1) report rows 2 to 5 and columns 1 to 3 as one rectangle.
    // With no change, bottom stays -1 and nothing is emitted.
    if (bottom >= 0) {
        emit dataChanged(index(top, left), index(bottom, right),
                         {Qt::DisplayRole, Qt::DecorationRole});
    }
    int first = -1, last = -1;
    for (int c = 0; c < Grid::kColumns; ++c) {
        if (grid_.column_title(c) == before.column_title(c)) continue;
        if (first < 0) first = c;
        last = c;
    }
    // Titles between first and last are reported even when unchanged.
    if (first >= 0) emit headerDataChanged(Qt::Horizontal, first, last);
}

void GridModel::set_cell_colour(int row, int column, ColourValue text_colour,
                                ColourValue background, bool use_background) {
    colours_.set_cell_colour(row, column, text_colour, background, use_background);
    // The table is handed any coordinates, but only a cell inside the grid is reported to the
    // view.
    if (row >= 0 && row < Grid::kRows && column >= 0 && column < Grid::kColumns) {
        colours_changed(row, column, row, column);
    }
}

void GridModel::prepare_frame() {
    prepare_analysis_list(colours_, Grid::kRows);
    // Every cell's colours are reported, whatever prepare_analysis_list registered.
    colours_changed(0, 0, Grid::kRows - 1, Grid::kColumns - 1);
}

void GridModel::colours_changed(int top, int left, int bottom, int right) {
    emit dataChanged(index(top, left), index(bottom, right),
                     {Qt::ForegroundRole, Qt::BackgroundRole});
}

int GridModel::rowCount(const QModelIndex& parent) const {
    // A flat table: child indexes have no rows.
    return parent.isValid() ? 0 : Grid::kRows;
}

int GridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Grid::kColumns;
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const int row = index.row();
    const int column = index.column();
    switch (role) {
        case Qt::DisplayRole:
            return to_qstring(grid_.cell_text(row, column));
        case Qt::DecorationRole: {
            const QIcon icon = grid_icon(grid_.cell_icon(row, column));
            return icon.isNull() ? QVariant() : QVariant(icon);
        }
        case Qt::ForegroundRole:
        case Qt::BackgroundRole: {
            const CellColour* entry = colours_.find(row, column);
            const ColourValue own =
                role == Qt::ForegroundRole ? colours_.own_text() : colours_.own_background();
            // A cell without its own entry takes the list's own colours.
            if (!entry) return to_qcolor(own);
            return to_qcolor(role == Qt::ForegroundRole ? entry->text_colour : entry->background);
        }
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
        default:
            return {};
    }
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= Grid::kColumns) return {};
    if (role == Qt::DisplayRole) return to_qstring(grid_.column_title(section));
    if (role == Qt::TextAlignmentRole) {
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    }
    return {};
}

}  // namespace delist
