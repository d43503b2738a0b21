/*
 * Shows an hourly traffic curve as 24 editable bars, starting from default_traffic_curve(). Mouse
 * presses and drags go through edit_at, which turns x into an hour with hour_at and y into a value
 * with value_at; keys move current_hour_ or step its value. Every edit ends in set_hour_value,
 * which clamps to 0..kAxisMax and emits changed only when a value differs. bar_area is the one
 * geometry source shared by painting, hit testing and value conversion.
 */
#include "shell/traffic_chart.hpp"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <cmath>

namespace delist {

namespace {

// Room for the percent tick labels on the left, a gap at the top and the hour numbers at the
// bottom; bar_area subtracts all three.
constexpr int kAxisWidth = 26;
constexpr int kTopMargin = 6;
constexpr int kHourLabels = 14;

}  // namespace

TrafficChart::TrafficChart(QWidget* parent) : QWidget(parent), values_(default_traffic_curve()) {
    setCursor(Qt::SizeVerCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void TrafficChart::set_hour_value(int hour, double value) {
    // Hours outside 0..23 and NaN or infinite values are ignored, so no edit can write outside the
    // 24 values.
    if (hour < 0 || hour > 23 || !std::isfinite(value)) return;
    const double clamped = std::clamp(value, 0.0, kAxisMax);
    // An unchanged value returns before update and changed, so pressing Up at the axis top or
    // dragging along one row emits nothing.
    if (values_[static_cast<std::size_t>(hour)] == clamped) return;
    values_[static_cast<std::size_t>(hour)] = clamped;
    update();
    emit changed();
}

void TrafficChart::reset() {
    values_ = default_traffic_curve();
    update();
    // Emits changed even when the curve already was the default.
    emit changed();
}

QRect TrafficChart::bar_area() const {
    // The floors of 24 by 10 pixels keep hour_at and value_at from dividing by zero on a tiny
    // widget.
    return QRect(kAxisWidth, kTopMargin, std::max(width() - kAxisWidth - 2, 24),
                 std::max(height() - kTopMargin - kHourLabels, 10));
}

int TrafficChart::hour_at(const QPoint& point) const {
    const QRect area = bar_area();
    if (point.x() < area.left() || point.x() > area.right()) return -1;
    // Integer division splits the width into 24 bands: in a 312-pixel area, a point 13 pixels in
    // gives 13 * 24 / 312 = 1, hour 1.
    return std::min((point.x() - area.left()) * 24 / area.width(), 23);
}

double TrafficChart::value_at(int y) const {
    const QRect area = bar_area();
    // A point on a row makes the bar reach that row.
    const double value = (area.bottom() + 1 - y) * kAxisMax / area.height();
    // Rounded to one decimal and clamped: with a 130-pixel area, 13 rows above the bottom gives 13
    // * 15 / 130 = 1.5; above the top gives kAxisMax, below the bottom 0.
    return std::clamp(std::round(value * 10) / 10, 0.0, kAxisMax);
}

QSize TrafficChart::sizeHint() const {
    return QSize(kAxisWidth + 24 * 13, 150);
}

QSize TrafficChart::minimumSizeHint() const {
    return QSize(kAxisWidth + 24 * 8, 90);
}

void TrafficChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    QFont small = font();
    small.setPixelSize(9);
    painter.setFont(small);
    const QRect area = bar_area();
    painter.setPen(palette().mid().color());
    for (const double tick : {0.0, 5.0, 10.0, 15.0}) {
        // Grid lines every 5 percent up to 15, which is kAxisMax, measured up from the bottom row.
        const int y = area.bottom() - static_cast<int>(tick * area.height() / kAxisMax);
        painter.drawLine(area.left(), y, area.right(), y);
        painter.drawText(QRect(0, y - 6, kAxisWidth - 3, 12), Qt::AlignRight | Qt::AlignVCenter,
                         QStringLiteral("%1%").arg(tick));
    }
    for (int hour = 0; hour < 24; ++hour) {
        const int left = area.left() + area.width() * hour / 24;
        const int right = area.left() + area.width() * (hour + 1) / 24;
        const double value = values_[static_cast<std::size_t>(hour)];
        // Bar heights round to whole pixels; the rectangle is inset one pixel on each side so
        // neighbouring hours stay apart.
        const int height = static_cast<int>(std::lround(value * area.height() / kAxisMax));
        painter.fillRect(QRect(left + 1, area.bottom() - height + 1, right - left - 2, height),
                         QColor(0x3b, 0x52, 0x8b));
        // The dashed outline shows which hour the keys change, only while the chart has focus.
        if (hasFocus() && hour == current_hour_) {
            painter.setPen(QPen(palette().highlight().color(), 1, Qt::DashLine));
            painter.drawRect(QRect(left, area.top(), right - left - 1, area.height() - 1));
        }
        // Hour numbers only on every third bar, so they fit the narrow columns.
        if (hour % 3 == 0) {
            painter.setPen(palette().windowText().color());
            painter.drawText(QRect(left - 4, area.bottom() + 1, right - left + 8, kHourLabels - 1),
                             Qt::AlignCenter, QString::number(hour));
        }
    }
}

void TrafficChart::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) edit_at(event->position().toPoint());
}

void TrafficChart::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) edit_at(event->position().toPoint());
}

void TrafficChart::keyPressEvent(QKeyEvent* event) {
    // Read once before the switch, so each step is relative to the value at the key press.
    const double value = values_[static_cast<std::size_t>(current_hour_)];
    switch (event->key()) {
        case Qt::Key_Left:
            // Adding 23 modulo 24 steps back one hour without going negative: from hour 0 it wraps
            // to 23.
            current_hour_ = (current_hour_ + 23) % 24;
            update();
            break;
        case Qt::Key_Right:
            current_hour_ = (current_hour_ + 1) % 24;
            update();
            break;
        case Qt::Key_Up:
            set_hour_value(current_hour_, value + 0.1);
            break;
        case Qt::Key_Down:
            set_hour_value(current_hour_, value - 0.1);
            break;
        case Qt::Key_PageUp:
            set_hour_value(current_hour_, value + 1);
            break;
        case Qt::Key_PageDown:
            set_hour_value(current_hour_, value - 1);
            break;
        default:
            // Keys not handled here go to QWidget so they still propagate as usual.
            QWidget::keyPressEvent(event);
    }
}

void TrafficChart::edit_at(const QPoint& point) {
    const int hour = hour_at(point);
    if (hour < 0) return;
    // The clicked hour becomes the keyboard's hour, so arrow keys continue from the last bar
    // touched; a point left or right of the bars changes nothing.
    current_hour_ = hour;
    set_hour_value(hour, value_at(point.y()));
}

bool TrafficChart::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const int hour = hour_at(help->pos());
        if (hour < 0) {
            QToolTip::hideText();
        } else {
            // Each tooltip rescales the whole curve to shares of the day; when that yields
            // nothing, only the raw value is shown.
            const auto share = scale_traffic_curve(values_);
            QString tip = QStringLiteral("%1点: %2").arg(hour).arg(values_[hour], 0, 'f', 2);
            if (share) tip += QStringLiteral(" (占全天 %1%)").arg((*share)[hour], 0, 'f', 2);
            QToolTip::showText(help->globalPos(), tip, this);
        }
        return true;
    }
    return QWidget::event(event);
}

}  // namespace delist
