#include "shell/file_exporter.hpp"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QRegularExpression>
#include <QShortcut>

#include "shell/page_context.hpp"
#include "store/table_export.hpp"

namespace delist {

namespace {

// "12", "-3", "0.5", "45.20"; not "007" (an id keeps its zeros), "1e5" or "12:00".
bool is_plain_number(const QString& text) {
    static const QRegularExpression number(QStringLiteral("^-?(0|[1-9][0-9]*)(\\.[0-9]+)?$"));
    return number.match(text).hasMatch();
}

}  // namespace

Table table_of_model(const QAbstractItemModel& model) {
    Table table;
    for (int c = 0; c < model.columnCount(); ++c)
        table.columns.push_back(model.headerData(c, Qt::Horizontal).toString().toStdString());
    for (int r = 0; r < model.rowCount(); ++r) {
        std::vector<TableCell> row;
        for (int c = 0; c < model.columnCount(); ++c) {
            const QString text = model.index(r, c).data().toString();
            row.push_back({text.toStdString(), is_plain_number(text)});
        }
        table.rows.push_back(std::move(row));
    }
    return table;
}

FileExporter::FileExporter(PageContext& context)
    : context_(context), ask_([](const QString& suggested) {
          return QFileDialog::getSaveFileName(nullptr, QStringLiteral("导出"), suggested,
                                              QStringLiteral("Excel (*.xlsx);;CSV (*.csv)"));
      }) {}

void FileExporter::set_path_asker(std::function<QString(const QString&)> ask) {
    ask_ = std::move(ask);
}

bool FileExporter::export_table(const Table& table, const QString& suggested) {
    const QString path = ask_(suggested);
    if (path.isEmpty()) return false;
    std::string error;
    return finish(delist::export_table(table, path.toStdString(), error), error);
}

bool FileExporter::export_grid(const Grid& grid, const QString& suggested) {
    const QString path = ask_(suggested);
    if (path.isEmpty()) return false;
    std::string error;
    return finish(delist::export_grid(grid, path.toStdString(), error), error);
}

bool FileExporter::finish(bool written, const std::string& error) {
    if (!written)
        context_.message_boxes().show_message(
            QStringLiteral("导出失败: ") + QString::fromStdString(error), QStringLiteral("导出"),
            MessageBoxes::Icon::Error);
    return written;
}

void FileExporter::add_shortcut(QAbstractItemView* view, std::function<void()> make_export) {
    if (view == nullptr) return;
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_E), view);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(shortcut, &QShortcut::activated, view, std::move(make_export));
}

}  // namespace delist
