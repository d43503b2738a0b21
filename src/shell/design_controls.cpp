/*
 * Makes the window's labels, buttons, edits and report lists with their object names already set.
 * It also gives table views one shared read-only, whole-row-selection look.
 */
#include "shell/design_controls.hpp"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>

namespace delist {

QLabel* design_label(const QString& name, const QString& text) {
    auto* label = named(new QLabel(text), name);
    // Labels show marketplace and user text as it is: "<b>" stays "<b>".
    label->setTextFormat(Qt::PlainText);
    return label;
}

QPushButton* design_button(const QString& name, const QString& text) {
    return named(new QPushButton(text), name);
}

QLineEdit* design_edit(const QString& name, const QString& text) {
    return named(new QLineEdit(text), name);
}

void set_report_look(QTableView* view) {
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setShowGrid(true);
    view->setWordWrap(false);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setHighlightSections(false);
    view->horizontalHeader()->setSectionsMovable(false);
    // A zero minimum lets a column be narrowed to nothing.
    view->horizontalHeader()->setMinimumSectionSize(0);
    view->horizontalHeader()->setStretchLastSection(false);
    view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

QTableWidget* report_list(const QString& name, const QStringList& titles) {
    // Starts with no rows and one column per title.
    auto* list = named(new QTableWidget(0, static_cast<int>(titles.size())), name);
    list->setHorizontalHeaderLabels(titles);
    set_report_look(list);
    // A fixed 20-pixel row height keeps the lists dense.
    list->verticalHeader()->setDefaultSectionSize(20);
    // Overrides the look's non-stretching default, so the list fills its width with the last
    // column.
    list->horizontalHeader()->setStretchLastSection(true);
    return list;
}

}  // namespace delist
