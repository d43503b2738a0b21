#pragma once
// The traffic curve as a small bar chart of the 24 hours. A click or a drag on an hour sets its
// value to the height pointed at; from the keyboard, Left and Right choose an hour, Up and Down
// change it by 0.1 (Page Up and Page Down by 1). The values are scaled to sum to 100 when they
// are used.

#include <QWidget>

#include "analysis/traffic_curve.hpp"

namespace delist {

class TrafficChart : public QWidget {
    Q_OBJECT
  public:
    // The height of the value axis, in percent of the day.
    static constexpr double kAxisMax = 15.0;

    explicit TrafficChart(QWidget* parent = nullptr);

    const TrafficCurve& values() const { return values_; }
    void set_hour_value(int hour, double value);
    // Back to the default curve.
    void reset();

    QRect bar_area() const;
    // The hour the keyboard changes.
    int current_hour() const { return current_hour_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  signals:
    void changed();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

  private:
    // The hour under a point, -1 outside the bars; the value a height stands for.
    int hour_at(const QPoint& point) const;
    double value_at(int y) const;
    void edit_at(const QPoint& point);

    TrafficCurve values_;
    int current_hour_ = 0;
};

}  // namespace delist
