#include "shell/file_exporter.hpp"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QShortcut>

#include "shell/page_context.hpp"
#include "store/table_export.hpp"

namespace delist {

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
