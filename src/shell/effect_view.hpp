#pragma once
// The "效果" view of "上下架计划": for a done job, the item's median rank by hour of the week
// before and after its move (the old and new delisting hours marked), the figures beside the
// keyword's unmoved items with their sample counts, and the verdict with what it rests on.

#include <QString>
#include <QWidget>

#include "act/job_effect.hpp"

class QLabel;
class QTableWidget;

namespace delist {

class RankChart;

// "更好", "更差", "看不出效果", "数据还不够".
QString effect_verdict_text(EffectVerdict verdict);
// The verdict explained: the item's change and the control's, and what the seller may do; too
// little data says what is missing.
QString effect_explanation(const EffectReport& report, const EffectInput& input);

class EffectView : public QWidget {
    Q_OBJECT
  public:
    explicit EffectView(QWidget* parent = nullptr);

    void show_effect(const RelistJob& job, const JobEffect& effect);
    // No effect to show, and why.
    void show_none(const QString& why);

  private:
    QLabel* heading_ = nullptr;
    RankChart* chart_ = nullptr;
    QTableWidget* figures_ = nullptr;
    QLabel* verdict_ = nullptr;
};

}  // namespace delist
