#pragma once
// The 7 x 24 slots as a heat map: days as columns, hours as rows in the analysis lists' order
// (1 o'clock at the top, 0 o'clock at the bottom). A cell's colour shows its score on a
// sequential scale (dark for low, bright for high) explained by a legend; excluded hours are
// hatched; marked slots are outlined with their number. Each cell's tooltip lists its competitors
// and its traffic share. Geometry, colours and words come from the picture's model
// (analysis/heat_map_picture.hpp), so the page and an exported picture cannot differ.

#include <QWidget>
#include <vector>

#include "analysis/heat_map_picture.hpp"
#include "analysis/recommend.hpp"

namespace delist {

class SlotHeatMap : public QWidget {
    Q_OBJECT
  public:
    using Mark = HeatMapMark;

    explicit SlotHeatMap(QWidget* parent = nullptr);

    void set_slots(const SlotTable& table, const std::vector<Mark>& marks);
    void clear();

    // What is shown: the same model an exported picture is drawn from.
    const HeatMapModel& model() const { return model_; }
    // The fill of a slot; invalid while no slots are shown.
    QColor cell_colour(int slot) const;
    QString cell_tooltip(int slot) const;
    QRect cell_rect(int slot) const;
    // The slot under a point, -1 outside the cells.
    int slot_at(const QPoint& point) const;
    const std::vector<Mark>& marks() const { return model_.marks(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

  private:
    HeatMapLayout layout() const { return HeatMapLayout(width(), height()); }

    HeatMapModel model_;
};

}  // namespace delist
