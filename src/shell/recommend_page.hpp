#pragma once
// The page "下架建议": ranks the slots of the data list's rows for one own item, or plans several,
// and shows the scores as a heat map, the ranking with its reasons, and the editable traffic
// curve. Own items given by link are looked up on the window's pool, never on the GUI thread.

#include <QWidget>
#include <functional>

#include "analysis/recommend.hpp"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QStandardItemModel;
class QTableView;
class QThreadPool;

namespace delist {

class SlotHeatMap;
class TrafficChart;

class RecommendPage : public QWidget {
    Q_OBJECT
  public:
    // Most own items one press looks up.
    static constexpr int kMaxOwnLinks = 50;
    // Slots outlined on the heat map for one item.
    static constexpr int kMarkedSlots = 5;

    // rows hands over the data list as it is; pool runs the look-ups and must outlive the page.
    RecommendPage(std::function<ItemRows()> rows, QThreadPool& pool, QWidget* parent = nullptr);

    void set_clock(std::function<DateTime()> clock) { clock_ = std::move(clock); }
    // Whether the look-ups read item pages compressed.
    void set_gzip(std::function<bool()> gzip) { gzip_ = std::move(gzip); }

    // "生成建议".
    void generate();
    bool busy() const { return busy_; }
    const Recommendation& recommendation() const { return recommendation_; }

  signals:
    // A press has ended: a recommendation is shown, or the status line says why not.
    void generated();

  private:
    struct Request {
        ItemRows rows;
        DateTime now;
        RecommendOptions options;
    };

    struct OwnLink {
        int line;  // 1-based, in the links box
        Text id;   // empty when the link names no item
    };

    void look_up(Request request, const std::vector<OwnLink>& links);
    // lines: the link line (1 for typed sales) of each own item.
    void present(const Request& request, const std::vector<OwnItemSales>& own,
                 const std::vector<int>& lines, const QStringList& failures);
    void fill_list(const std::vector<OwnItemSales>& own, const std::vector<int>& lines);
    void finish(const QString& status);

    std::function<ItemRows()> rows_;
    QThreadPool& pool_;
    std::function<DateTime()> clock_;
    std::function<bool()> gzip_;
    Recommendation recommendation_;
    bool busy_ = false;

    QPlainTextEdit* links_ = nullptr;
    QLineEdit* own_sales_ = nullptr;
    QLineEdit* excluded_hours_ = nullptr;
    QSpinBox* min_gap_ = nullptr;
    QPushButton* generate_button_ = nullptr;
    QLabel* status_ = nullptr;
    SlotHeatMap* heat_map_ = nullptr;
    TrafficChart* traffic_ = nullptr;
    QPushButton* traffic_reset_ = nullptr;
    QTableView* list_ = nullptr;
    QStandardItemModel* list_model_ = nullptr;
};

}  // namespace delist
