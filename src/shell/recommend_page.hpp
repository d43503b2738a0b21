#pragma once
// The page "下架建议": ranks the slots of the data list's rows for one own item, or plans several,
// and shows the scores as a heat map, the ranking with its reasons, and the editable traffic
// curve. Own items given by link (typed, or filled in from the seller's shop) are looked up on
// the window's pool, never on the GUI thread; the page reads the data list's rows as they are
// when its button is pressed.

#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "analysis/precise.hpp"
#include "analysis/recommend.hpp"
#include "shell/background_work.hpp"
#include "shell/page_context.hpp"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QStandardItemModel;
class QTableView;

namespace delist {

class FileExporter;
class PageContext;
class SettingsPage;
class SlotHeatMap;
class TrafficChart;

class RecommendPage : public QWidget {
    Q_OBJECT
  public:
    // Most own items one press looks up.
    static constexpr int kMaxOwnLinks = 50;
    // Slots outlined on the heat map for one item.
    static constexpr int kMarkedSlots = 5;

    // The look-ups read item pages compressed when the settings page says so; "导出" and Ctrl+E
    // on the list write the recommendation through the exporter.
    RecommendPage(PageContext& context, const SettingsPage& settings, FileExporter& exporter);
    ~RecommendPage() override;

    // "生成建议".
    void generate();
    // "从店铺读取": fills the links box with the items the seller's shop has on sale (read off
    // the GUI thread with the seller's session); their sales are looked up by "生成建议".
    void take_own_items_from_shop();
    // The shop "从店铺读取" reads when several are authorized (the one "上下架计划" chose).
    void set_shop_choice(std::function<std::string()> chosen) { chosen_shop_ = std::move(chosen); }
    const Recommendation& recommendation() const { return recommendation_; }
    // "导出": the ranking, or the plan with each item by its line, as delist-cli writes it.
    void export_recommendation();
    // "导出图片", and Ctrl+E on the heat map: the heat map as SVG or PNG.
    void export_picture();

    // The shown plan's placed items that were given by link: which item to relist when, the
    // slot the plan gives it and the one it delists in now, when known.
    struct PlannedRelist {
        Text item_id;
        DateTime at;
        int slot = 0;
        std::optional<int> current;
    };
    std::vector<PlannedRelist> planned_relists() const;
    // The answer shown was made from the data list as it still stands: no read, load or clear
    // since. Jobs are made only from a current answer.
    bool answer_current() const { return has_answer_ && !stale_; }
    // The gap the shown plan keeps between items, and the clock it was made at.
    int plan_gap_hours() const { return plan_gap_hours_; }
    const DateTime& answered_at() const { return answered_at_; }

  signals:
    // A press has ended: a recommendation is shown, or the status line says why not.
    void generated();
    // A press has made a new answer, or found none (the old one is gone).
    void answered();
    // The answer shown has gone out of date: the data list changed.
    void answer_outdated();
    // The platform refused the seller's session, for this reason.
    void session_refused(const QString& reason);
    // "从店铺读取" has ended: the links box holds the shop's items, or the status line says why
    // not.
    void shop_items_read();

  private:
    struct Request {
        ItemRows rows;
        DateTime now;
        RecommendOptions options;
        DataListSource source;
    };

    struct OwnLink {
        int line;  // 1-based, in the links box
        Text id;   // empty when the link names no item
    };

    // One press's look-ups, one job per link; presented when the last has answered.
    struct LookUps {
        Request request;
        std::vector<OwnLink> links;
        std::vector<OwnItem> found;
        std::size_t waiting = 0;
    };

    void look_up(Request request, std::vector<OwnLink> links);
    void looked_up(const LookUps& lookups);
    // lines: the link line (1 for typed sales) of each own item.
    void present(const Request& request, const std::vector<OwnItemSales>& own,
                 const std::vector<int>& lines, const QStringList& failures);
    void fill_list(const std::vector<OwnItemSales>& own, const std::vector<int>& lines);
    void finish(const QString& status);
    void data_list_changed();
    // An own item's title: from the shop as "从店铺读取" read it, else from the data list.
    Text item_title(const Text& item_id) const;
    QString source_text() const;

    PageContext& context_;
    const SettingsPage& settings_;
    FileExporter& exporter_;
    std::vector<BackgroundJob> jobs_;
    Recommendation recommendation_;
    std::vector<Text> own_ids_;    // of the own items the recommendation was made for
    std::vector<int> item_lines_;  // the link line of each own item of the recommendation
    bool busy_ = false;
    std::map<Text, Text> shop_titles_;  // by item id, as "从店铺读取" last read them
    // What the answer shown was made from, and whether the data list has changed since.
    DataListSource source_;
    std::size_t source_rows_ = 0;
    bool has_answer_ = false;
    bool stale_ = false;
    bool rows_unchanged_ = false;  // since the press whose answer is awaited
    int plan_gap_hours_ = 1;
    DateTime answered_at_;

    QPlainTextEdit* links_ = nullptr;
    QLineEdit* own_sales_ = nullptr;
    QLineEdit* excluded_hours_ = nullptr;
    QSpinBox* min_gap_ = nullptr;
    QPushButton* generate_button_ = nullptr;
    QPushButton* shop_button_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* source_line_ = nullptr;
    SlotHeatMap* heat_map_ = nullptr;
    TrafficChart* traffic_ = nullptr;
    QPushButton* traffic_reset_ = nullptr;
    QTableView* list_ = nullptr;
    QStandardItemModel* list_model_ = nullptr;
    std::function<std::string()> chosen_shop_;
};

}  // namespace delist
