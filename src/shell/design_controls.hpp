#pragma once
// Controls made under their design names, and the common look of the window's report lists.

#include <QString>
#include <QStringList>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTableWidget;
class QWidget;

namespace delist {

template <typename W>
W* named(W* w, const QString& name) {
    w->setObjectName(name);
    return w;
}

// A plain-text label.
QLabel* design_label(const QString& name, const QString& text);
QPushButton* design_button(const QString& name, const QString& text);
QLineEdit* design_edit(const QString& name, const QString& text = {});

// Whole-row selection, grid lines, no editing, no row numbers, left-aligned fixed titles.
void set_report_look(QTableView* view);
// An empty list of the report look with these column titles, the last one stretched.
QTableWidget* report_list(const QString& name, const QStringList& titles);

}  // namespace delist
