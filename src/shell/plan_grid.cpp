/*
 * Shows a plan as a list of items and a grid of 24 hour rows by one column per day, and lets the
 * seller untick items or double-click a cell to move the selected item. items_ and ticked_ are
 * parallel vectors indexed by list row. Every change goes through set_ticked or move_item, which
 * check the gap to the other ticked items, then rebuild both tables with show_items and emit
 * changed. set_plan must come first, since it fixes now_, which every slot's name and relist time
 * count from.
 */
#include "shell/plan_grid.hpp"

#include <QColor>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "analysis/recommend.hpp"
#include "shell/design_controls.hpp"
#include "shell/qt_text.hpp"

namespace delist {

namespace {

// The title column also carries the tick box that itemChanged watches.
constexpr int kTitleColumn = 0;

// A slot counts hours from the start of now's day, so slot % 24 is the hour and slot_start gives
// the weekday; slot 50 reads as the weekday of two days on, "2点".
QString slot_name(int slot, const DateTime& now) {
    const DateTime start = slot_start(slot, now);
    return QStringLiteral("%1 %2点")
        .arg(to_qstring(weekday_text(weekday_of(start))))
        .arg(slot % 24);
}

// The tooltip shows the whole text when the column is too narrow for it.
QTableWidgetItem* fixed_item(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    item->setToolTip(text);
    return item;
}

}  // namespace

PlanGrid::PlanGrid(QWidget* parent) : QWidget(parent) {
    list_ = report_list(QStringLiteral("plan_items"),
                        {QStringLiteral("生成任务 / 标题"), QStringLiteral("宝贝ID"),
                         QStringLiteral("现在下架"), QStringLiteral("计划下架")});
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    list_->horizontalHeader()->setStretchLastSection(true);
    list_->setColumnWidth(kTitleColumn, 170);
    list_->setColumnWidth(1, 110);
    list_->setColumnWidth(2, 76);

    // A slot's cell is at row slot % 24, column slot / 24; show_items, scroll_to_plan and
    // cell_activated all rely on this layout.
    cells_ = named(new QTableWidget(24, kSlotDays), QStringLiteral("plan_cells"));
    cells_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cells_->setSelectionMode(QAbstractItemView::SingleSelection);
    cells_->setWordWrap(true);
    cells_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    cells_->verticalHeader()->setDefaultSectionSize(20);
    QStringList hours;
    for (int hour = 0; hour < 24; ++hour) hours << QStringLiteral("%1点").arg(hour);
    cells_->setVerticalHeaderLabels(hours);

    hint_ = named(new QLabel, QStringLiteral("plan_hint"));
    hint_->setWordWrap(true);
    hint_->setTextFormat(Qt::PlainText);
    hint_->setText(QStringLiteral(
        "现 = 宝贝现在的下架时段, 新 = 计划的时段。取消勾选的宝贝不生成任务; 要换时段, 先在左边"
        "选中宝贝, 再双击右边的空时段。"));

    auto* left = new QVBoxLayout;
    left->setContentsMargins(0, 0, 0, 0);
    left->addWidget(list_, 1);
    left->addWidget(hint_);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(left, 2);
    layout->addWidget(cells_, 3);

    // show_items sets every tick box, which fires itemChanged; showing_ keeps those rebuilds from
    // being taken as the seller's clicks and calling set_ticked.
    connect(list_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (showing_ || item->column() != kTitleColumn) return;
        set_ticked(item->row(), item->checkState() == Qt::Checked);
    });
    connect(cells_, &QTableWidget::cellDoubleClicked, this, &PlanGrid::cell_activated);
}

void PlanGrid::set_plan(std::vector<Item> items, int min_gap_hours, const DateTime& now) {
    items_ = std::move(items);
    ticked_.assign(items_.size(), true);
    // A gap of 0 or below is raised to 1 hour.
    min_gap_hours_ = std::max(min_gap_hours, 1);
    now_ = now;
    // The day headers depend on now, so they are rebuilt with each plan.
    QStringList days;
    for (int day = 0; day < kSlotDays; ++day) {
        const DateTime start = slot_start(slot_index(day, 0), now);
        days << QStringLiteral("%1\n%2-%3")
                    .arg(to_qstring(weekday_text(weekday_of(start))))
                    .arg(start.month)
                    .arg(start.day);
    }
    cells_->setHorizontalHeaderLabels(days);
    show_items();
    scroll_to_plan();
}

void PlanGrid::scroll_to_plan() {
    // Scrolls to the first item's slot in the plan's order, which need not be the earliest slot.
    if (items_.empty()) return;
    const int slot = items_.front().slot;
    cells_->scrollToItem(cells_->item(slot % 24, slot / 24), QAbstractItemView::PositionAtCenter);
}

// The grid is sized only once shown: the plan is brought into sight then too.
void PlanGrid::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Deferred to the event loop so the scroll runs after the grid has its size and layout.
    QTimer::singleShot(0, this, &PlanGrid::scroll_to_plan);
}

void PlanGrid::clear() {
    items_.clear();
    ticked_.clear();
    show_items();
}

void PlanGrid::set_title(int item, const Text& title) {
    if (item < 0 || item >= static_cast<int>(items_.size())) return;
    items_[static_cast<std::size_t>(item)].title = title;
    show_items();
}

bool PlanGrid::ticked(int item) const {
    return item >= 0 && item < static_cast<int>(ticked_.size()) &&
           ticked_[static_cast<std::size_t>(item)];
}

void PlanGrid::set_ticked(int item, bool ticked) {
    // Rows outside the plan are ignored without a message.
    if (item < 0 || item >= static_cast<int>(items_.size())) return;
    const auto index = static_cast<std::size_t>(item);
    // Unticking is always allowed; only a re-tick is checked against the gap.
    if (ticked && !ticked_[index]) {
        // Ticked again only where it keeps the gap.
        for (std::size_t other = 0; other < items_.size(); ++other) {
            if (other != index && ticked_[other] &&
                slot_distance(items_[other].slot, items_[index].slot) < min_gap_hours_) {
                hint_->setText(
                    QStringLiteral("%1 的时段离 %2 不到 %3 小时: 请先把它移到别的时段")
                        .arg(to_qstring(items_[index].title), to_qstring(items_[other].title))
                        .arg(min_gap_hours_));
                // The click has already ticked the box, so rebuilding puts it back to unticked;
                // changed is not emitted.
                show_items();
                return;
            }
        }
    }
    ticked_[index] = ticked;
    show_items();
    emit changed();
}

bool PlanGrid::move_item(int item, int slot, QString* why) {
    const auto fail = [why](const QString& reason) {
        if (why) *why = reason;
        return false;
    };
    // Slots run from 0 to kSlotCount - 1.
    if (item < 0 || item >= static_cast<int>(items_.size()) || slot < 0 || slot >= kSlotCount)
        return fail(QStringLiteral("没有这个宝贝或时段"));
    const auto index = static_cast<std::size_t>(item);
    if (!ticked_[index]) return fail(QStringLiteral("这件宝贝没有勾选, 不生成任务"));
    // The item itself is skipped, so it may move anywhere near its own old slot. With a gap of 3
    // and another ticked item at slot 10, slot 12 is refused when slot_distance(10, 12) is below
    // 3.
    for (std::size_t other = 0; other < items_.size(); ++other) {
        if (other == index || !ticked_[other]) continue;
        if (slot_distance(items_[other].slot, slot) < min_gap_hours_) {
            return fail(QStringLiteral("%1 离 %2 (%3) 不到 %4 小时")
                            .arg(slot_name(slot, now_), to_qstring(items_[other].title),
                                 slot_name(items_[other].slot, now_))
                            .arg(min_gap_hours_));
        }
    }
    items_[index].slot = slot;
    show_items();
    emit changed();
    return true;
}

std::vector<PlanGrid::Choice> PlanGrid::chosen() const {
    std::vector<Choice> choices;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        // The relist time is worked out from the now_ of set_plan, not the time chosen() is
        // called.
        if (ticked_[i]) choices.push_back({items_[i], slot_relist_at(items_[i].slot, now_)});
    }
    return choices;
}

int PlanGrid::selected_item() const {
    const QList<QTableWidgetItem*> selected = list_->selectedItems();
    // With single selection the first selected cell's row is the item; -1 means nothing is
    // selected.
    return selected.isEmpty() ? -1 : selected.front()->row();
}

void PlanGrid::cell_activated(int row, int column) {
    const int item = selected_item();
    if (item < 0) {
        hint_->setText(QStringLiteral("请先在左边选中要换时段的宝贝, 再双击空时段"));
        return;
    }
    QString why;
    // The column is the day and the row the hour, the reverse of the table's (row, column) order.
    if (move_item(item, slot_index(column, row), &why)) {
        hint_->setText(QStringLiteral("%1 改到 %2")
                           .arg(to_qstring(items_[static_cast<std::size_t>(item)].title),
                                slot_name(slot_index(column, row), now_)));
    } else {
        hint_->setText(QStringLiteral("不能移到这里: ") + why);
    }
}

void PlanGrid::show_items() {
    showing_ = true;
    // The selection is read before setRowCount and the new items replace it, then it is restored
    // at the end.
    const int selected = selected_item();
    list_->setRowCount(static_cast<int>(items_.size()));
    cells_->clearContents();
    std::vector<QStringList> texts(kSlotCount);
    std::vector<bool> planned_here(kSlotCount, false);
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const Item& item = items_[i];
        const QString title = to_qstring(item.title);
        auto* name = fixed_item(title);
        name->setFlags(name->flags() | Qt::ItemIsUserCheckable);
        name->setCheckState(ticked_[i] ? Qt::Checked : Qt::Unchecked);
        const int row = static_cast<int>(i);
        list_->setItem(row, kTitleColumn, name);
        list_->setItem(row, 1, fixed_item(to_qstring(item.item_id)));
        // The current slot is left blank when it is unknown.
        list_->setItem(row, 2,
                       fixed_item(item.current ? slot_name(*item.current, now_) : QString()));
        list_->setItem(
            row, 3,
            fixed_item(ticked_[i] ? slot_name(item.slot, now_) : QStringLiteral("不生成任务")));
        // Unticked items still show where they delist now, though they get no "新" line.
        if (item.current)
            texts[static_cast<std::size_t>(*item.current)] << QStringLiteral("现 ") + title;
        if (ticked_[i]) {
            texts[static_cast<std::size_t>(item.slot)] << QStringLiteral("新 ") + title;
            planned_here[static_cast<std::size_t>(item.slot)] = true;
        }
    }
    for (int slot = 0; slot < kSlotCount; ++slot) {
        const QStringList& lines = texts[static_cast<std::size_t>(slot)];
        if (lines.isEmpty()) continue;
        auto* cell = fixed_item(lines.join(QLatin1Char('\n')));
        // Slots with a ticked item's new place are bold on a light background; slots holding only
        // current places are grey.
        if (planned_here[static_cast<std::size_t>(slot)]) {
            QFont bold = cell->font();
            bold.setBold(true);
            cell->setFont(bold);
            cell->setBackground(QColor(255, 236, 200));
        } else {
            cell->setForeground(QColor(110, 110, 110));
        }
        cells_->setItem(slot % 24, slot / 24, cell);
    }
    // Every title of a slot readable.
    cells_->resizeRowsToContents();
    // The check guards against the list having shrunk since the selection was read.
    if (selected >= 0 && selected < list_->rowCount()) list_->selectRow(selected);
    showing_ = false;
}

}  // namespace delist
