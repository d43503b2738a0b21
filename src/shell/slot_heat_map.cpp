/*
 * Draws the scored seven-day by 24-hour slot table as a heat map widget and answers tooltips for
 * single cells. set_slots rebuilds the HeatMapModel from a SlotTable and marks, then queues a
 * repaint. Each paint and each hit test builds a fresh HeatMapLayout from the current widget size,
 * so geometry follows resizing. paintEvent layers hour labels, day titles, cell fills with
 * hatching, day separators, mark outlines and the legend in that order. event() maps the pointer
 * through slot_at to the same cell the paint used.
 */
#include "shell/slot_heat_map.hpp"

#include <QHelpEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QToolTip>

#include "analysis/distribution.hpp"
#include "shell/qt_text.hpp"

namespace delist {

namespace {

// With 15 competitors, 12 lines are listed and a 13th line says 3 more remain.
constexpr int kMaxTooltipCompetitors = 12;

QColor colour(Rgb rgb) {
    return QColor(rgb.red, rgb.green, rgb.blue);
}

QRect qrect(const PictureRect& r) {
    return QRect(r.left, r.top, r.width, r.height);
}

}  // namespace

SlotHeatMap::SlotHeatMap(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
}

void SlotHeatMap::set_slots(const SlotTable& table, const std::vector<Mark>& marks) {
    // The whole model is replaced, so old marks go with the old table; update() only queues the
    // repaint.
    model_ = HeatMapModel(table, marks);
    update();
}

void SlotHeatMap::clear() {
    // With an empty table every slot index fails the size checks below, so cell_colour and
    // cell_tooltip return empty values.
    set_slots({}, {});
}

QColor SlotHeatMap::cell_colour(int slot) const {
    // The check uses the table's size, not kSlotCount, so an empty table or the -1 that slot_at
    // gives outside the cells yields an invalid colour.
    if (slot < 0 || slot >= static_cast<int>(model_.table().size())) return {};
    return colour(model_.cell_colour(slot));
}

QString SlotHeatMap::cell_tooltip(int slot) const {
    if (slot < 0 || slot >= static_cast<int>(model_.table().size())) return {};
    const SlotScore& s = model_.table()[static_cast<std::size_t>(slot)];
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
    // Returning here keeps the competitor header from appearing with no lines under it.
    if (s.competitors.empty()) return tip + QStringLiteral("\n前后一小时内没有对手");
    tip += QStringLiteral("\n对手 (掌柜, 等级, 销量, 价格):");
    int shown = 0;
    for (const SlotCompetitor& c : s.competitors) {
        // The check comes before the line is added, so exactly kMaxTooltipCompetitors lines are
        // written before the remainder count.
        if (shown == kMaxTooltipCompetitors) {
            tip += QStringLiteral("\n  … 还有 %1 个").arg(s.competitors.size() - shown);
            break;
        }
        // An unknown sales count prints as a word, not 0, so it is not read as an item that sold
        // nothing.
        const QString sales = c.sales ? QString::number(*c.sales) : QStringLiteral("未知");
        QString line =
            QStringLiteral("\n  %1, %2, %3, %4")
                .arg(to_qstring(c.nick), to_qstring(c.level), sales, to_qstring(c.price));
        // A positive own_item is the 1-based number among the seller's items; a positive distance
        // marks a competitor from a neighbouring hour rather than this one.
        if (c.own_item > 0) line += QStringLiteral(" (自己的第%1件宝贝)").arg(c.own_item);
        if (c.distance > 0) line += QStringLiteral(" (相邻的小时)");
        tip += line;
        ++shown;
    }
    return tip;
}

QRect SlotHeatMap::cell_rect(int slot) const {
    return qrect(layout().cell(slot));
}

int SlotHeatMap::slot_at(const QPoint& point) const {
    return layout().slot_at(point.x(), point.y());
}

QSize SlotHeatMap::sizeHint() const {
    // Preferred size: 44 by 14 pixels per cell over seven columns and 24 rows, plus the layout's
    // label column, header and legend.
    return QSize(HeatMapLayout::kLabelWidth + 7 * 44,
                 HeatMapLayout::kHeaderHeight + 24 * 14 + HeatMapLayout::kLegendHeight);
}

QSize SlotHeatMap::minimumSizeHint() const {
    // Rows high enough for the hour labels.
    return QSize(HeatMapLayout::kLabelWidth + 7 * 24,
                 HeatMapLayout::kHeaderHeight + 24 * 12 + HeatMapLayout::kLegendHeight);
}

void SlotHeatMap::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    QFont small = font();
    small.setPixelSize(10);
    painter.setFont(small);
    // One layout per paint, from the current width and height, so every rectangle agrees with
    // slot_at and cell_rect at this size.
    const HeatMapLayout places = layout();

    // Hour labels are drawn before the empty check, so the axis shows even before any scores
    // exist.
    for (int hour = 0; hour < 24; ++hour)
        painter.drawText(qrect(places.hour_label(hour)), Qt::AlignRight | Qt::AlignVCenter,
                         to_qstring(heat_map_hour_label(hour)));
    if (!model_.has_slots()) {
        painter.setPen(palette().mid().color());
        painter.drawRect(qrect(places.cells()));
        painter.drawText(qrect(places.cells()), Qt::AlignCenter,
                         QStringLiteral("按“生成建议”给每个时段打分"));
        return;
    }
    for (int day = 0; day < kSlotDays; ++day) {
        painter.drawText(qrect(places.day_title(day)), Qt::AlignCenter,
                         to_qstring(model_.day_date(day)) + QLatin1Char('\n') +
                             to_qstring(model_.day_weekday(day)));
    }
    for (int slot = 0; slot < kSlotCount; ++slot) {
        painter.fillRect(cell_rect(slot), colour(model_.cell_colour(slot)));
        // The hatching goes over the fill, so an excluded hour still shows its score colour under
        // the lines.
        if (!model_.excluded(slot)) continue;
        painter.setPen(colour(kHatchColour));
        for (const PictureLine& l : hatch_lines(places.cell(slot)))
            painter.drawLine(l.x1, l.y1, l.x2, l.y2);
    }
    painter.setPen(QPen(palette().window().color(), 1));
    // Separators start at day 1 because they fall between columns, six for seven days, drawn in
    // the window colour to read as gaps.
    for (int day = 1; day < kSlotDays; ++day) {
        const PictureLine l = places.day_separator(day);
        painter.drawLine(l.x1, l.y1, l.x2, l.y2);
    }
    // Outlines drawn last so that no neighbour paints over them.
    for (const Mark& mark : model_.marks()) {
        painter.setPen(QPen(colour(kMarkColour), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(qrect(places.mark_outline(mark.slot)));
        painter.setPen(colour(model_.mark_text_colour(mark.slot)));
        painter.drawText(cell_rect(mark.slot), Qt::AlignCenter, QString::number(mark.number));
    }

    const QRect bar = qrect(places.legend_bar());
    QLinearGradient gradient(bar.topLeft(), bar.topRight());
    const auto& stops = heat_scale_stops();
    for (std::size_t i = 0; i < stops.size(); ++i)
        gradient.setColorAt(static_cast<double>(i) / (stops.size() - 1), colour(stops[i]));
    painter.fillRect(bar, gradient);
    painter.setPen(palette().windowText().color());
    painter.drawText(qrect(places.legend_low()), Qt::AlignRight,
                     QString::fromStdString(model_.low_text()));
    painter.drawText(qrect(places.legend_high()), Qt::AlignLeft,
                     QString::fromStdString(model_.high_text()));
    painter.drawText(qrect(places.legend_text()), Qt::AlignCenter,
                     to_qstring(heat_map_legend_text()));
}

bool SlotHeatMap::event(QEvent* event) {
    // The tip depends on the cell under the pointer, so it is built here at request time; outside
    // the cells the empty tip hides any tooltip.
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = cell_tooltip(slot_at(help->pos()));
        if (tip.isEmpty()) {
            QToolTip::hideText();
        } else {
            // Giving the cell's rectangle makes Qt hide the tooltip once the pointer leaves that
            // cell, so a neighbour then brings up its own tip.
            QToolTip::showText(help->globalPos(), tip, this, cell_rect(slot_at(help->pos())));
        }
        return true;
    }
    return QWidget::event(event);
}

}  // namespace delist
