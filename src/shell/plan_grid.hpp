#pragma once
// The plan's check on "上下架计划": the seller's planned items on a week of 7 days (today first)
// by 24 hours, each where it delists now ("现") and where the plan puts it ("新"), with its title.
// Before any job is made the seller can untick an item, or move it to another slot: choose it in
// the list, then double-click the slot. A move keeps the plan's gap from every other ticked item.

#include <QWidget>
#include <optional>
#include <vector>

#include "text/text.hpp"
#include "text/time.hpp"

class QLabel;
class QTableWidget;

namespace delist {

class PlanGrid : public QWidget {
    Q_OBJECT
  public:
    struct Item {
        Text item_id;
        Text title;
        std::optional<int> current;  // the slot it delists in now, when known
        int slot = 0;                // where the plan puts it
    };

    // A ticked item at its slot, and when to relist it so that it delists there every week.
    struct Choice {
        Item item;
        DateTime at;
    };

    explicit PlanGrid(QWidget* parent = nullptr);

    // A new plan, every item ticked; slots count days from now's day, as the recommendation's.
    void set_plan(std::vector<Item> items, int min_gap_hours, const DateTime& now);
    void clear();
    bool empty() const { return items_.empty(); }

    const std::vector<Item>& items() const { return items_; }
    // An item's title, once it is known (the shop read after the plan was made).
    void set_title(int item, const Text& title);
    bool ticked(int item) const;
    void set_ticked(int item, bool ticked);
    // Moves a ticked item to slot; false, with the reason, when the slot is too near another
    // ticked item (the gap) or the item is not ticked.
    bool move_item(int item, int slot, QString* why = nullptr);
    // The ticked items, in the plan's order.
    std::vector<Choice> chosen() const;

  signals:
    void changed();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void show_items();
    // The first planned slot in sight.
    void scroll_to_plan();
    void cell_activated(int row, int column);
    int selected_item() const;

    std::vector<Item> items_;
    std::vector<bool> ticked_;
    int min_gap_hours_ = 1;
    DateTime now_;
    bool showing_ = false;

    QTableWidget* list_ = nullptr;
    QTableWidget* cells_ = nullptr;
    QLabel* hint_ = nullptr;
};

}  // namespace delist
