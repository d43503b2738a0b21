#pragma once
// The 7 x 24 slots as a heat map: days as columns, hours as rows in the analysis lists' order
// (1 o'clock at the top, 0 o'clock at the bottom). A cell's colour shows its score on a
// sequential scale (dark for low, bright for high) explained by a legend; excluded hours are
// hatched; marked slots are outlined with their number. Each cell's tooltip lists its competitors
// and its traffic share.

#include <QWidget>
#include <vector>

#include "analysis/recommend.hpp"

namespace delist {

class SlotHeatMap : public QWidget {
    Q_OBJECT
  public:
    struct Mark {
        int slot;
        int number;  // the rank, or the own item's number in a plan
    };

    explicit SlotHeatMap(QWidget* parent = nullptr);

    void set_slots(const SlotTable& table, const std::vector<Mark>& marks);
    void clear();

    // The colour of a score's position between the lowest (0) and the highest (1) score.
    static QColor scale_colour(double position);
    // The fill of a slot; invalid while no slots are shown.
    QColor cell_colour(int slot) const;
    QString cell_tooltip(int slot) const;
    QRect cell_rect(int slot) const;
    // The slot under a point, -1 outside the cells.
    int slot_at(const QPoint& point) const;
    const std::vector<Mark>& marks() const { return marks_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

  private:
    QRect cells_area() const;
    QRect legend_area() const;

    SlotTable table_;
    std::vector<Mark> marks_;
    double low_ = 0;
    double high_ = 0;
};

}  // namespace delist
