/*
 * Builds the configuration page from widgets placed at fixed rectangles on the design tabs: the
 * precise-analysis danger percentage edit (starting at 20), the GZIP check box and a word-wrapped
 * usage tip. The two getters read the edit and the box live at each call, so callers always see
 * what is on screen now.
 */
#include "shell/settings_page.hpp"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

#include "shell/design_controls.hpp"
#include "shell/design_tabs.hpp"

namespace delist {

namespace {

// One string for the whole multi-paragraph tip, so a single label at a fixed size can show it by
// wrapping.
QString usage_tip() {
    return QStringLiteral(
        "使用提示：\n\n"
        "1. 先在淘宝网用您的宝贝的主要关键词搜索，把搜索结果按销量排序，然后复制浏览器地址栏中的"
        "搜索链接。\n\n"
        "2. 回到“直观数据”页，把链接粘贴到输入框中（也可以直接输入关键词），选择要读取的页数，"
        "点击“读取数据”，等待提示“数据读取完成!”。\n\n"
        "3. 点击“数据处理”，选择一个数据分析。软件把同行宝贝按下架日期和小时排进未来七天的表格，"
        "每一格显示在那个小时下架的销量最高的宝贝。\n\n"
        "4. 在数据处理页输入您自己的宝贝链接，点击“精准分析”：绿色对勾的时段对手比您弱，"
        "黄色警告的时段对手与您相当，红色警告的时段对手比您强。上面的百分比决定什么算中度危险。\n\n"
        "5. 尽量让宝贝在绿色对勾多、合计少的时段下架，避免与比您强的卖家同时下架。"
        "同一店铺的宝贝最好分散在一周的不同时段。\n\n"
        "6. 后面几页：“下架建议”为每个时段打分，为多件宝贝安排时段；“历史”保存每次读取；"
        "“关键词监控”定时重读关键词并提醒；“上下架计划”核对计划后生成上下架任务；"
        "“账户”授权程序改动店铺。详见“说明”页。");
}

}  // namespace

SettingsPage::SettingsPage(DesignTabs& tabs) {
    tabs.place(this, design_label(QStringLiteral("标签5"), QStringLiteral("精准分析配置:")),
               {29, 51, 112, 16});
    tabs.place(this, design_label(QStringLiteral("标签6"), QStringLiteral("销量高于自己宝贝的")),
               {29, 83, 112, 24});
    // danger_percentage() hands this text back unparsed, so a caller receives whatever was typed,
    // numeric or not.
    danger_percentage_ = design_edit(QStringLiteral("相差配额"), QStringLiteral("20"));
    tabs.place(this, danger_percentage_, {146, 83, 56, 24});
    tabs.place(this, design_label(QStringLiteral("标签7"), QStringLiteral("%  算中度危险")),
               {203, 83, 81, 24});
    tabs.place(this, design_label(QStringLiteral("标签24"), QStringLiteral("节省宽带:")),
               {28, 135, 80, 16});
    gzip_box_ =
        named(new QCheckBox(QStringLiteral("是否采用GZIP方式访问网页(选择的话 会多占用一点内存 "
                                           "但是节省了3-12倍的流量)")),
              QStringLiteral("GZIP"));
    tabs.place(this, gzip_box_, {118, 136, 472, 16});
    auto* tip = design_label(QStringLiteral("标签21"), usage_tip());
    // Wrapping and top-left alignment let the tip flow down its 648 by 355 box instead of running
    // off to the right.
    tip->setWordWrap(true);
    tip->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    tabs.place(this, tip, {24, 176, 648, 355});
}

QString SettingsPage::danger_percentage() const {
    return danger_percentage_->text();
}

bool SettingsPage::gzip() const {
    return gzip_box_->isChecked();
}

}  // namespace delist
