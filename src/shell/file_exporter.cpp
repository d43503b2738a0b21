/*
 * Exports tables, grids and SVG pictures to files chosen through asker functions, which are file
 * dialogs unless set_path_asker replaces them. Each export asks for a path and returns false at
 * once on an empty path. It then writes through AtomicFile or the store's exporters and hands the
 * result to finish, which shows an error box through the page context on failure. Pictures keep
 * their SVG text unless the path ends in .png, in which case they are rendered to PNG first.
 */
#include "shell/file_exporter.hpp"

#include <QBuffer>
#include <QFileDialog>
#include <QImage>
#include <QPainter>
#include <QShortcut>
#include <QSvgRenderer>

#include "shell/page_context.hpp"
#include "store/atomic_file.hpp"
#include "store/table_export.hpp"

namespace delist {

namespace {

// PNGs are rendered at twice the picture's size, sharp on a screen that scales.
constexpr int kPngScale = 2;

bool is_png(const QString& path) {
    return path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive);
}

// The picture's own size times kPngScale, on white; empty when the SVG does not render.
QByteArray png_of(const std::string& svg) {
    // An SVG that does not parse yields an empty array, which export_picture reports as a failed
    // drawing.
    QSvgRenderer renderer(QByteArray::fromStdString(svg));
    if (!renderer.isValid()) return {};
    // Example: an SVG with a default size of 400×300 becomes an 800×600 image. The white fill
    // shows wherever the drawing leaves the image bare.
    QImage image(renderer.defaultSize() * kPngScale, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    renderer.render(&painter);
    // The painter is ended before the image is saved.
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return {};
    return png;
}

bool write_whole(const QString& path, const QByteArray& content, std::string& error) {
    // Errors from opening and from committing both go to error for finish to show.
    AtomicFile file(path.toStdString());
    if (!file.ok()) {
        error = file.error();
        return false;
    }
    file.stream().write(content.constData(), content.size());
    if (!file.commit()) {
        error = file.error();
        return false;
    }
    return true;
}

// A name typed without a picture's suffix gets the one of the filter chosen.
QString ask_picture_path(const QString& suggested) {
    const QString svg = QStringLiteral("SVG (*.svg)");
    const QString png = QStringLiteral("PNG (*.png)");
    // The preset filter follows the suggested suffix, so the dialog opens on it.
    QString chosen = is_png(suggested) ? png : svg;
    QString path = QFileDialog::getSaveFileName(
        nullptr, QStringLiteral("导出图片"), suggested,
        is_png(suggested) ? png + QStringLiteral(";;") + svg : svg + QStringLiteral(";;") + png,
        &chosen);
    if (path.isEmpty() || is_png(path) ||
        path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive))
        return path;
    // Example: "chart" typed with the PNG filter gives "chart.png". A name already ending in .svg
    // or .png, in any case, or a cancel comes back untouched.
    return path + (chosen == png ? QStringLiteral(".png") : QStringLiteral(".svg"));
}

}  // namespace

FileExporter::FileExporter(PageContext& context)
    : context_(context),
      ask_([](const QString& suggested) {
          return QFileDialog::getSaveFileName(nullptr, QStringLiteral("导出"), suggested,
                                              QStringLiteral("Excel (*.xlsx);;CSV (*.csv)"));
      }),
      ask_picture_(ask_picture_path) {}

void FileExporter::set_path_asker(std::function<QString(const QString&)> ask) {
    // The asker is copied before it is moved, so tables and pictures both use the same asker.
    ask_ = ask;
    ask_picture_ = std::move(ask);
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

bool FileExporter::export_picture(const std::string& svg, const QString& suggested) {
    const QString path = ask_picture_(suggested);
    if (path.isEmpty()) return false;
    std::string error;
    if (!is_png(path))
        return finish(write_whole(path, QByteArray::fromStdString(svg), error), error);
    const QByteArray png = png_of(svg);
    // This text reaches the error box after "导出失败: ".
    if (png.isEmpty()) return finish(false, "the picture could not be drawn");
    return finish(write_whole(path, png, error), error);
}

bool FileExporter::finish(bool written, const std::string& error) {
    if (!written)
        context_.message_boxes().show_message(
            QStringLiteral("导出失败: ") + QString::fromStdString(error), QStringLiteral("导出"),
            MessageBoxes::Icon::Error);
    return written;
}

void FileExporter::add_shortcut(QWidget* view, std::function<void()> make_export) {
    if (view == nullptr) return;
    // The shortcut is parented to the view, so it goes with it. The view is also the connection's
    // context, so make_export is not called once the view is gone.
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_E), view);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(shortcut, &QShortcut::activated, view, std::move(make_export));
}

}  // namespace delist
