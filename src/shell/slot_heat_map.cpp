#include "shell/slot_heat_map.hpp"

#include <QHelpEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <array>
#include <cmath>

#include "analysis/distribution.hpp"
#include "analysis/grid.hpp"
#include "shell/qt_text.hpp"

namespace delist {

namespace {

constexpr int kLabelWidth = 58;
constexpr int kHeaderHeight = 30;
constexpr int kLegendHeight = 30;
constexpr int kMaxTooltipCompetitors = 12;

// A perceptually even ramp from dark blue through teal and green to yellow.
constexpr std::array<QRgb, 5> kScale = {0xff440154, 0xff3b528b, 0xff21918c, 0xff5ec962, 0xfffde725};

// Display row r holds hour r + 1; the last row hour 0, as in the analysis lists.
int hour_of_row(int row) {
    return (row + 1) % 24;
}

int row_of_hour(int hour) {
    return (hour + 23) % 24;
}

// The analysis lists' hour labels ("凌晨1点" ...).
const QString& hour_label(int hour) {
    static const std::array<QString, 24> labels = [] {
        const Grid grid;
        std::array<QString, 24> all;
        for (int h = 0; h < 24; ++h)
            all[static_cast<std::size_t>(h)] = to_qstring(grid.cell_text(row_of_hour(h), 0));
        return all;
    }();
    return labels[static_cast<std::size_t>(hour)];
}

QString day_title(const SlotScore& slot) {
    return to_qstring(date_key(slot.start)) + QLatin1Char('\n') +
           to_qstring(weekday_text(slot.weekday));
}

}  // namespace

SlotHeatMap::SlotHeatMap(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
}

void SlotHeatMap::set_slots(const SlotTable& table, const std::vector<Mark>& marks) {
    table_ = table;
    marks_ = marks;
    low_ = 0;
    high_ = 0;
    bool first = true;
    for (const SlotScore& slot : table_) {
        if (slot.excluded) continue;
        low_ = first ? slot.score : std::min(low_, slot.score);
        high_ = first ? slot.score : std::max(high_, slot.score);
        first = false;
    }
    update();
}

void SlotHeatMap::clear() {
    set_slots({}, {});
}

QColor SlotHeatMap::scale_colour(double position) {
    const double t = std::clamp(std::isfinite(position) ? position : 0.0, 0.0, 1.0);
    const double scaled = t * (kScale.size() - 1);
    const auto lower = std::min(static_cast<std::size_t>(scaled), kScale.size() - 2);
    const double f = scaled - static_cast<double>(lower);
    const QColor a(kScale[lower]);
    const QColor b(kScale[lower + 1]);
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * f),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * f),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * f));
}

QColor SlotHeatMap::cell_colour(int slot) const {
    if (slot < 0 || slot >= static_cast<int>(table_.size())) return {};
    const SlotScore& score = table_[static_cast<std::size_t>(slot)];
    if (score.excluded) return QColor(0xd0, 0xd0, 0xd0);
    // With every score equal there is nothing to tell apart: the middle of the scale.
    const double position = high_ > low_ ? (score.score - low_) / (high_ - low_) : 0.5;
    return scale_colour(position);
}

QString SlotHeatMap::cell_tooltip(int slot) const {
    if (slot < 0 || slot >= static_cast<int>(table_.size())) return {};
    const SlotScore& s = table_[static_cast<std::size_t>(slot)];
    // The score's own terms, so that a seller can check it.
    QString tip =
        QStringLiteral("%1 %2 %3点\n流量占比 %4%\n分数 %5 = %4 × 星期系数 %6 ÷ (1 + 对手分量 %7)")
            .arg(to_qstring(date_key(s.relist_at)), to_qstring(weekday_text(s.weekday)))
            .arg(s.hour)
            .arg(s.traffic_share, 0, 'f', 2)
            .arg(s.score, 0, 'f', 3)
            .arg(s.weekday_factor, 0, 'f', 2)
            .arg(s.competition, 0, 'f', 2);
    if (s.excluded) tip += QStringLiteral("\n排除的小时");
    if (s.competitors.empty()) return tip + QStringLiteral("\n前后一小时内没有对手");
    tip += QStringLiteral("\n对手 (掌柜, 等级, 销量, 价格):");
    int shown = 0;
    for (const SlotCompetitor& c : s.competitors) {
        if (shown == kMaxTooltipCompetitors) {
            tip += QStringLiteral("\n  … 还有 %1 个").arg(s.competitors.size() - shown);
            break;
        }
        const QString sales = c.sales ? QString::number(*c.sales) : QStringLiteral("未知");
        QString line =
            QStringLiteral("\n  %1, %2, %3, %4")
                .arg(to_qstring(c.nick), to_qstring(c.level), sales, to_qstring(c.price));
        if (c.own_item > 0) line += QStringLiteral(" (自己的第%1件宝贝)").arg(c.own_item);
        if (c.distance > 0) line += QStringLiteral(" (相邻的小时)");
        tip += line;
        ++shown;
    }
    return tip;
}

QRect SlotHeatMap::cells_area() const {
    return QRect(kLabelWidth, kHeaderHeight, std::max(width() - kLabelWidth - 1, 7),
                 std::max(height() - kHeaderHeight - kLegendHeight - 1, 24));
}

QRect SlotHeatMap::legend_area() const {
    const QRect cells = cells_area();
    return QRect(cells.left(), cells.bottom() + 8, cells.width(), kLegendHeight - 8);
}

QRect SlotHeatMap::cell_rect(int slot) const {
    if (slot < 0 || slot >= kSlotCount) return {};
    const QRect area = cells_area();
    const int day = slot / 24;
    const int row = row_of_hour(slot % 24);
    const int left = area.left() + area.width() * day / kSlotDays;
    const int right = area.left() + area.width() * (day + 1) / kSlotDays;
    const int top = area.top() + area.height() * row / 24;
    const int bottom = area.top() + area.height() * (row + 1) / 24;
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

int SlotHeatMap::slot_at(const QPoint& point) const {
    const QRect area = cells_area();
    if (!area.contains(point)) return -1;
    const int day = std::min((point.x() - area.left()) * kSlotDays / area.width(), kSlotDays - 1);
    const int row = std::min((point.y() - area.top()) * 24 / area.height(), 23);
    return slot_index(day, hour_of_row(row));
}

QSize SlotHeatMap::sizeHint() const {
    return QSize(kLabelWidth + 7 * 44, kHeaderHeight + 24 * 14 + kLegendHeight);
}

QSize SlotHeatMap::minimumSizeHint() const {
    // Rows high enough for the hour labels.
    return QSize(kLabelWidth + 7 * 24, kHeaderHeight + 24 * 12 + kLegendHeight);
}

void SlotHeatMap::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    QFont small = font();
    small.setPixelSize(10);
    painter.setFont(small);
    const QRect area = cells_area();

    for (int row = 0; row < 24; ++row) {
        const QRect cell = cell_rect(slot_index(0, hour_of_row(row)));
        painter.drawText(QRect(0, cell.top(), kLabelWidth - 4, cell.height()),
                         Qt::AlignRight | Qt::AlignVCenter, hour_label(hour_of_row(row)));
    }
    if (table_.size() != static_cast<std::size_t>(kSlotCount)) {
        painter.setPen(palette().mid().color());
        painter.drawRect(area);
        painter.drawText(area, Qt::AlignCenter, QStringLiteral("按“生成建议”给每个时段打分"));
        return;
    }
    for (int day = 0; day < kSlotDays; ++day) {
        const QRect cell = cell_rect(slot_index(day, 1));
        painter.drawText(QRect(cell.left(), 0, cell.width(), kHeaderHeight - 2), Qt::AlignCenter,
                         day_title(table_[static_cast<std::size_t>(slot_index(day, 0))]));
    }
    for (int slot = 0; slot < kSlotCount; ++slot) {
        const QRect cell = cell_rect(slot);
        painter.fillRect(cell, cell_colour(slot));
        if (table_[static_cast<std::size_t>(slot)].excluded)
            painter.fillRect(cell, QBrush(QColor(0x90, 0x90, 0x90), Qt::BDiagPattern));
    }
    painter.setPen(QPen(palette().window().color(), 1));
    for (int day = 1; day < kSlotDays; ++day) {
        const int x = cell_rect(slot_index(day, 0)).left();
        painter.drawLine(x, area.top(), x, area.bottom());
    }
    // Outlines drawn last so that no neighbour paints over them.
    for (const Mark& mark : marks_) {
        const QRect cell = cell_rect(mark.slot);
        painter.setPen(QPen(QColor(0xe0, 0x10, 0x10), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(cell.adjusted(1, 1, -1, -1));
        painter.setPen(cell_colour(mark.slot).lightnessF() > 0.5 ? Qt::black : Qt::white);
        painter.drawText(cell, Qt::AlignCenter, QString::number(mark.number));
    }

    const QRect legend = legend_area();
    const QRect bar(legend.left() + 40, legend.top(), legend.width() - 80, 10);
    QLinearGradient gradient(bar.topLeft(), bar.topRight());
    for (std::size_t i = 0; i < kScale.size(); ++i)
        gradient.setColorAt(static_cast<double>(i) / (kScale.size() - 1), QColor(kScale[i]));
    painter.fillRect(bar, gradient);
    painter.setPen(palette().windowText().color());
    painter.drawText(QRect(legend.left(), legend.top() - 3, 38, 16), Qt::AlignRight,
                     QStringLiteral("%1").arg(low_, 0, 'f', 2));
    painter.drawText(QRect(bar.right() + 2, legend.top() - 3, 40, 16), Qt::AlignLeft,
                     QStringLiteral("%1").arg(high_, 0, 'f', 2));
    painter.drawText(
        QRect(legend.left(), bar.bottom() + 1, legend.width(), 14), Qt::AlignCenter,
        QStringLiteral("颜色越亮分数越高 (买家多、对手弱); 灰色: 排除的小时; 红框: 推荐"));
}

bool SlotHeatMap::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = cell_tooltip(slot_at(help->pos()));
        if (tip.isEmpty()) {
            QToolTip::hideText();
        } else {
            QToolTip::showText(help->globalPos(), tip, this, cell_rect(slot_at(help->pos())));
        }
        return true;
    }
    return QWidget::event(event);
}

}  // namespace delist
