// The verdict of a move in the window's words: the changes it rests on, and for too little data
// what is missing.
#include <gtest/gtest.h>

#include "shell/effect_view.hpp"

namespace delist {
namespace {

TEST(EffectViewTest, TheExplanationNamesTheChangesOrWhatIsMissing) {
    EffectReport better;
    better.verdict = EffectVerdict::better;
    better.item_change = -27;
    better.control_change = 0;
    better.control_spread = 1;
    better.control_items = 4;
    EffectReport few = {};
    few.before.rank[0].count = 2;
    few.after.rank[0].count = 6;
    few.control_items = 1;
    EffectReport worse = better;
    worse.verdict = EffectVerdict::worse;
    worse.item_change = 4.5;
    EffectInput known;
    known.moved_from = 3 * 1440 + 18 * 60;
    const EffectInput unknown;
    const struct {
        const char* what;
        EffectReport report;
        EffectInput input;
        QStringList says;
    } cases[] = {
        {"better",
         better,
         known,
         {QStringLiteral("更好: 下架前6小时的排名, 宝贝上升 27.0 名, 同期 4 件未移动的宝贝不变 "
                         "(波动 1.0 名)。"),
          QStringLiteral("有帮助")}},
        {"worse", worse, known, {QStringLiteral("宝贝下降 4.5 名"), QStringLiteral("换回原时段")}},
        {"too few samples",
         few,
         known,
         {QStringLiteral("数据还不够: 下架前6小时的排名样本, 移动前有 2 个, 移动后有 6 个"),
          QStringLiteral("未移动宝贝 1 件 (至少要 3 件)")}},
        {"old slot unknown", few, unknown, {QStringLiteral("不知道宝贝原来的下架时段")}},
    };
    for (const auto& c : cases) {
        const QString text = effect_explanation(c.report, c.input);
        for (const QString& part : c.says)
            EXPECT_TRUE(text.contains(part)) << c.what << ": " << text.toStdString();
    }
}

}  // namespace
}  // namespace delist
