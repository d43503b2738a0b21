/*
 * Shows how moving a relist job's delisting hour turned out: a heading, a chart of median rank by
 * hour of the week, a table of figures and a verdict in words. show_effect() fills all four from
 * the job, its effect input and its report. show_none() hides the chart and table and puts a
 * reason in the heading. RankChart keeps copies of the two hour-by-hour rank arrays and the two
 * marked week minutes and redraws them on each paint. The free functions turn verdicts, changes
 * and figures into Chinese text.
 */
#include "shell/effect_view.hpp"

#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "shell/design_controls.hpp"
#include "shell/qt_text.hpp"

namespace delist {

namespace {

// One week in hours; every rank array is indexed by this hour.
constexpr int kHours = 168;
const QColor kBefore(0x88, 0x88, 0x88);
const QColor kAfter(0xd0, 0x34, 0x2c);

// Week minute 0 is Monday 00:00.
QString day_name(int day) {
    static const char16_t* const kDays[] = {u"周一", u"周二", u"周三", u"周四",
                                            u"周五", u"周六", u"周日"};
    // The modulo keeps day 7, which a week minute of exactly 10080 would give, from reading past
    // the table.
    return QString::fromUtf16(kDays[day % 7]);
}

QString slot_text(int week_minute) {
    // Example: week minute 2970 gives 2970 / 1440 = 2, which is 周三, and 2970 / 60 % 24 = 1, so the
    // text is "周三 1点".
    return day_name(week_minute / 1440) + QStringLiteral(" %1点").arg(week_minute / 60 % 24);
}

QString number(double value) {
    return QString::number(value, 'f', 1);
}

// Example: value 12.34 with count 5 and unit "个样本" gives "12.3 (5个样本)"; a missing value shows "—"
// with its count.
QString figure_text(const Figure& figure, const QString& unit) {
    return QStringLiteral("%1 (%2%3)")
        .arg(figure.value ? number(*figure.value) : QStringLiteral("—"))
        .arg(figure.count)
        .arg(unit);
}

// A change of rank in words: a smaller rank is a better place.
QString change_text(double change) {
    // Changes smaller than 0.05 would print as 0.0, so they read as unchanged. Example: -2.0 gives
    // "上升 2.0 名".
    if (std::abs(change) < 0.05) return QStringLiteral("不变");
    return (change < 0 ? QStringLiteral("上升 %1 名") : QStringLiteral("下降 %1 名"))
        .arg(number(std::abs(change)));
}

}  // namespace

// The item's median rank by hour of the week, before (grey) and after (red) the move; rank 1 at
// the top, the old and the new delisting hours marked.
class RankChart : public QWidget {
  public:
    // The size policy lets the chart take the room the layout leaves.
    explicit RankChart(QWidget* parent = nullptr) : QWidget(parent) {
        setMinimumSize(360, 160);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

    // Copies the arrays and slots, so the report need not outlive the chart; shown_ switches
    // painting on.
    void set_effect(const EffectReport& report, const EffectInput& input) {
        before_ = report.before_by_hour;
        after_ = report.after_by_hour;
        moved_from_ = input.moved_from;
        moved_to_ = input.moved_to;
        shown_ = true;
        update();
    }

    // Hides the curves; the next paint draws only the background.
    void clear() {
        shown_ = false;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The background is filled even when nothing is shown, so a cleared chart is blank.
        painter.fillRect(rect(), palette().base());
        if (!shown_) return;
        painter.setRenderHint(QPainter::Antialiasing);
        const QFontMetrics metrics(font());
        const int line = metrics.height();
        // The left margin fits a four-digit rank label, the top one line for the legend and slot
        // labels, and the bottom one line for day names.
        const QRect area = rect().adjusted(metrics.horizontalAdvance(QStringLiteral("9999")) + 8,
                                           line + 8, -8, -line - 6);
        // In a very small widget only the background is drawn.
        if (area.width() < 50 || area.height() < 30) return;
        // Starting at 2 keeps worst - 1 from being zero in y_of(); when every rank is 1 the bottom
        // label reads 2.
        double worst = 2;
        for (const auto* ranks : {&before_, &after_})
            for (const auto& rank : *ranks)
                if (rank) worst = std::max(worst, *rank);
        // Example: with area.left 40 and width 336, hour 84 gives 40 + 336 * 84 / 168 = 208.
        const auto x_of = [&](double hour) { return area.left() + area.width() * hour / kHours; };
        const auto y_of = [&](double rank) {
            // Rank 1 sits on the top edge. Example: worst 21, top 20, height 100 and rank 11 give
            // 20 + 100 * 10 / 20 = 70.
            return area.top() + area.height() * (rank - 1) / (worst - 1);
        };

        painter.setPen(palette().mid().color());
        // Eight lines bound seven days; only the first seven get a name, centred in their day's
        // width.
        for (int day = 0; day <= 7; ++day) {
            const double x = x_of(day * 24);
            painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
            if (day < 7)
                painter.drawText(QRectF(x, area.bottom() + 2, area.width() / 7.0, line),
                                 Qt::AlignCenter, day_name(day));
        }
        painter.setPen(palette().windowText().color());
        // Axis labels: 1 at the top edge and the rounded worst rank at the bottom.
        painter.drawText(QRectF(0, area.top() - line / 2.0, area.left() - 4, line),
                         Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("1"));
        painter.drawText(QRectF(0, area.bottom() - line / 2.0, area.left() - 4, line),
                         Qt::AlignRight | Qt::AlignVCenter, QString::number(std::lround(worst)));

        // Each run of hours that have a sample becomes one polyline; an hour without a sample
        // starts a new run.
        const auto curve = [&](const std::array<std::optional<double>, kHours>& ranks,
                               const QColor& colour, Qt::PenStyle style) {
            QPainterPath path;
            bool open = false;
            for (int h = 0; h < kHours; ++h) {
                const auto& rank = ranks[static_cast<std::size_t>(h)];
                if (!rank) {
                    open = false;  // a gap stays a gap
                    continue;
                }
                // Samples are drawn at the middle of their hour.
                const QPointF point(x_of(h + 0.5), y_of(*rank));
                if (open)
                    path.lineTo(point);
                else
                    path.moveTo(point);
                open = true;
            }
            painter.setPen(QPen(colour, 1.5, style));
            painter.drawPath(path);
            // A lone sample shows as a dot.
            painter.setBrush(colour);
            for (int h = 0; h < kHours; ++h) {
                const auto& rank = ranks[static_cast<std::size_t>(h)];
                // A sample with no neighbour on either side would be a bare moveTo and draw
                // nothing, so it gets a dot instead.
                const bool alone = rank && (h == 0 || !ranks[h - 1]) &&
                                   (h == kHours - 1 || !ranks[static_cast<std::size_t>(h + 1)]);
                if (alone) painter.drawEllipse(QPointF(x_of(h + 0.5), y_of(*rank)), 2, 2);
            }
            // Resets the brush so the next curve's path is not filled.
            painter.setBrush(Qt::NoBrush);
        };
        // Where the two lines meet, the grey one shows dashed over the red.
        curve(after_, kAfter, Qt::SolidLine);
        // Drawn second, so the dashed grey line shows on top of the red one.
        curve(before_, kBefore, Qt::DashLine);

        const auto mark = [&](int week_minute, const QColor& colour, const QString& label) {
            // Week minutes become fractional hours. Example: 570 gives 9.5.
            const double x = x_of(week_minute / 60.0);
            painter.setPen(QPen(colour, 2, Qt::DotLine));
            painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
            painter.setPen(colour);
            painter.drawText(QRectF(x - 60, area.top() - line - 4, 120, line), Qt::AlignCenter,
                             label);
        };
        // The old slot may be unknown; then only the new one is marked.
        if (moved_from_) mark(*moved_from_, kBefore, QStringLiteral("原下架"));
        mark(moved_to_, kAfter, QStringLiteral("新下架"));

        const QString legend = QStringLiteral("灰虚线: 移动前   红: 移动后   (越靠上排名越前)");
        painter.setPen(palette().windowText().color());
        // The legend uses the top band the area's margin left free.
        painter.drawText(QRectF(area.left(), 2, area.width(), line), Qt::AlignLeft, legend);
    }

  private:
    // Value-initialised: every hour starts without a sample.
    std::array<std::optional<double>, kHours> before_{}, after_{};
    std::optional<int> moved_from_;
    int moved_to_ = 0;
    bool shown_ = false;
};

// too_little_data leaves the switch and reaches the final return, as does any value not listed.
QString effect_verdict_text(EffectVerdict verdict) {
    switch (verdict) {
        case EffectVerdict::better:
            return QStringLiteral("更好");
        case EffectVerdict::worse:
            return QStringLiteral("更差");
        case EffectVerdict::no_measurable_effect:
            return QStringLiteral("看不出效果");
        case EffectVerdict::too_little_data:
            break;
    }
    // The text for too little data, and for any verdict not matched above.
    return QStringLiteral("数据还不够");
}

QString effect_explanation(const EffectReport& report, const EffectInput& input) {
    QStringList changes;
    // Each change is optional and is described only when the report has it.
    if (report.item_change)
        changes << QStringLiteral("宝贝%1").arg(change_text(*report.item_change));
    if (report.control_change)
        changes << QStringLiteral("同期 %1 件未移动的宝贝%2 (波动 %3 名)")
                       .arg(report.control_items)
                       .arg(change_text(*report.control_change))
                       .arg(number(report.control_spread.value_or(0)));
    QString text = effect_verdict_text(report.verdict) + QStringLiteral(": ");
    // The six-hour prefix appears only when at least one change is known.
    if (!changes.isEmpty())
        text += QStringLiteral("下架前6小时的排名, ") + changes.join(QStringLiteral(", ")) +
                QStringLiteral("。");
    switch (report.verdict) {
        case EffectVerdict::better:
            return text + QStringLiteral("宝贝的上升超过了对照的波动: 这次移动有帮助。");
        case EffectVerdict::worse:
            return text + QStringLiteral(
                              "宝贝的下降超过了对照的波动: 这次移动没有帮助, "
                              "可以考虑换回原时段或另选时段。");
        case EffectVerdict::no_measurable_effect:
            return text + QStringLiteral("差别在对照的波动之内: 看不出这次移动的效果。");
        case EffectVerdict::too_little_data:
            break;
    }
    // With too little data, a missing old slot is the reason given first; otherwise the sample
    // counts are listed.
    if (!input.moved_from)
        return text + QStringLiteral(
                          "不知道宝贝原来的下架时段 (移动前没有保存过这个关键词的读取, "
                          "也没有宝贝每天的记录), 无法比较。");
    // rank[0] is the 0-6 hour band, the one the thresholds kEffectMinSamples and
    // kEffectMinControlItems apply to.
    return text + QStringLiteral(
                      "下架前6小时的排名样本, 移动前有 %1 个, 移动后有 %2 个 (每边至少要 %3 个); "
                      "两边都有样本的未移动宝贝 %4 件 (至少要 %5 件)。请在「关键词监控」为这个"
                      "关键词设置排名间隔 (每小时一次最好), 移动满7天后再看。")
                      .arg(report.before.rank[0].count)
                      .arg(report.after.rank[0].count)
                      .arg(kEffectMinSamples)
                      .arg(report.control_items)
                      .arg(kEffectMinControlItems);
}

// Builds heading, chart, table and verdict in one column and starts in the empty state.
EffectView::EffectView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("effect_view"));
    heading_ = named(new QLabel, QStringLiteral("effect_heading"));
    heading_->setTextFormat(Qt::PlainText);
    heading_->setWordWrap(true);
    chart_ = named(new RankChart, QStringLiteral("effect_chart"));
    figures_ = report_list(QStringLiteral("effect_figures"),
                           {QStringLiteral("数字 (括号里是样本数)"), QStringLiteral("宝贝 移动前"),
                            QStringLiteral("宝贝 移动后"), QStringLiteral("对照 移动前"),
                            QStringLiteral("对照 移动后")});
    // The name column keeps 170 pixels; the four figure columns share the rest.
    figures_->horizontalHeader()->resizeSection(0, 170);
    for (int c = 1; c < 5; ++c)
        figures_->horizontalHeader()->setSectionResizeMode(c, QHeaderView::Stretch);
    // All four rows always show; the chart takes the room that is left.
    figures_->setFixedHeight(figures_->horizontalHeader()->sizeHint().height() +
                             4 * figures_->verticalHeader()->defaultSectionSize() +
                             2 * figures_->frameWidth());
    verdict_ = named(new QLabel, QStringLiteral("effect_verdict"));
    verdict_->setTextFormat(Qt::PlainText);
    verdict_->setWordWrap(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading_);
    layout->addWidget(chart_, 3);
    layout->addWidget(figures_, 2);
    layout->addWidget(verdict_);
    // Until a job is chosen, the heading carries the prompt and the chart and table stay hidden.
    show_none(QStringLiteral("在“任务”里选择一个完成的任务, 这里显示它移动下架时段后的效果。"));
}

void EffectView::show_effect(const RelistJob& job, const JobEffect& effect) {
    const EffectInput& input = effect.input;
    const EffectReport& report = effect.report;
    // job.id fills %1 first; the remaining six values go in one multi-argument arg(), so a title
    // containing "%3" is not substituted again. The date keeps its first 16 characters.
    heading_->setText(
        QStringLiteral("任务 %1, 宝贝 %2 %3, 关键词 %4: 下架时段 %5 → %6 (%7 重新上架)")
            .arg(job.id)
            .arg(QString::fromStdString(job.item_id), to_qstring(job.title),
                 to_qstring(effect.keyword),
                 input.moved_from ? slot_text(*input.moved_from) : QStringLiteral("原时段未知"),
                 slot_text(input.moved_to),
                 QString::fromStdString(format_date_time(job.at).substr(0, 16))));
    // The chart copies what it needs, so effect may go away after this call.
    chart_->set_effect(report, input);
    chart_->setVisible(true);

    // One row name per hour band, in the report's band order.
    static const char16_t* const kBands[] = {u"下架前0-6小时 排名", u"下架前6-24小时 排名",
                                             u"下架前1-7天 排名"};
    const QString samples = QStringLiteral("个样本");
    // One row per band plus the sales row; items already set in these rows are replaced by
    // setItem().
    figures_->setRowCount(kHourBands + 1);
    // Column 0 holds the row name and the figures follow from column 1, right-aligned.
    const auto set_row = [this](int row, const QString& name, const QStringList& cells) {
        figures_->setItem(row, 0, new QTableWidgetItem(name));
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            figures_->setItem(row, c + 1, item);
        }
    };
    // std::array needs an unsigned index, hence the cast.
    for (int b = 0; b < kHourBands; ++b) {
        const auto i = static_cast<std::size_t>(b);
        set_row(b, QString::fromUtf16(kBands[b]),
                {figure_text(report.before.rank[i], samples),
                 figure_text(report.after.rank[i], samples),
                 figure_text(report.control_before.rank[i], samples),
                 figure_text(report.control_after.rank[i], samples)});
    }
    const QString items = QStringLiteral("件宝贝");
    // In the sales row the item's counts are samples, but the controls' counts are items, so the
    // units differ.
    set_row(kHourBands, QStringLiteral("日销量"),
            {figure_text(report.before.sales_per_day, samples),
             figure_text(report.after.sales_per_day, samples),
             figure_text(report.control_before.sales_per_day, items),
             figure_text(report.control_after.sales_per_day, items)});
    figures_->setVisible(true);
    verdict_->setText(effect_explanation(report, input));
}

// Empties the table and hides both chart and table, so a later show_effect() rebuilds every row.
void EffectView::show_none(const QString& why) {
    heading_->setText(why);
    chart_->clear();
    chart_->setVisible(false);
    figures_->setRowCount(0);
    figures_->setVisible(false);
    verdict_->clear();
}

}  // namespace delist
