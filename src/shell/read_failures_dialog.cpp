/*
 * Shows a read's failures in a read-only, three-column table inside a dialog that has one Close
 * button wired to reject. The constructor builds the table once. show_failures then replaces its
 * rows wholesale and brings the dialog forward, so one dialog serves read after read.
 */
#include "shell/read_failures_dialog.hpp"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "shell/design_controls.hpp"
#include "shell/failure_text.hpp"
#include "shell/qt_text.hpp"

namespace delist {

ReadFailuresDialog::ReadFailuresDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("read_failures"));
    setWindowTitle(QStringLiteral("读取失败详情"));
    resize(720, 360);
    list_ = named(new QTableWidget(0, 3, this), QStringLiteral("read_failures_list"));
    list_->setHorizontalHeaderLabels(
        {QStringLiteral("类型"), QStringLiteral("对象"), QStringLiteral("原因")});
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->verticalHeader()->setVisible(false);
    list_->horizontalHeader()->setStretchLastSection(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("关闭"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addWidget(buttons);
}

void ReadFailuresDialog::show_failures(const std::vector<Failure>& failures) {
    // Setting the row count to the vector's size drops rows left over from a longer earlier list.
    // An empty vector leaves an empty table that is still shown.
    list_->setRowCount(static_cast<int>(failures.size()));
    for (int row = 0; row < list_->rowCount(); ++row) {
        const Failure& failure = failures[static_cast<std::size_t>(row)];
        const QString cells[] = {failure_kind_text(failure.kind), to_qstring(failure.what),
                                 failure_reason_text(failure)};
        for (int column = 0; column < 3; ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            // A batch names twenty ids; the whole text is there on pointing.
            item->setToolTip(cells[column]);
            list_->setItem(row, column, item);
        }
    }
    // The kind column fits its contents and the object column stays at a fixed 260 pixels however
    // long its text, while the stretched last column takes the rest.
    list_->resizeColumnToContents(0);
    list_->setColumnWidth(1, 260);
    show();
    raise();
    activateWindow();
}

}  // namespace delist
