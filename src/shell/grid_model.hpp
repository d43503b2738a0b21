#pragma once
// An analysis list's Grid and colour table, and the list's view of them: texts, icons, column
// titles and cell colours. Every change is reported as the cells and titles it touched, so the
// list keeps its selection, current cell and scroll position.

#include <QAbstractTableModel>
#include <functional>

#include "analysis/grid.hpp"
#include "shell/cell_colours.hpp"

namespace delist {

class GridModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    // The list's own text and text background colours.
    GridModel(ColourValue own_text, ColourValue own_background, QObject* parent = nullptr);

    const Grid& grid() const { return grid_; }
    // Changes the grid; the list redraws what changed.
    void update(const std::function<void(Grid&)>& change);

    const CellColourTable& colours() const { return colours_; }
    void set_cell_colour(int row, int column, ColourValue text_colour, ColourValue background,
                         bool use_background);
    // Registers the grey frame cells.
    void prepare_frame();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    void colours_changed(int top, int left, int bottom, int right);

    Grid grid_;
    CellColourTable colours_;
};

}  // namespace delist
