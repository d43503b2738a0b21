/*
 * Writes the help page from the program's resources, with its pictures beside it, to the run
 * folder or else to a fallback folder. It also turns byte text into a QString for display.
 */
#include "shell/help_document.hpp"

#include <QDir>
#include <QFile>

#include "shell/qt_text.hpp"
#include "shell/shell_resources.hpp"
#include "store/atomic_file.hpp"

namespace delist {

namespace {

QString help_file_name() {
    return QStringLiteral("/说明.html");
}

// Whole or not at all: a program ended while writing leaves the page that was there.
bool write_whole(const QString& path, const QByteArray& bytes) {
    AtomicFile file(QFile::encodeName(path).toStdString());
    file.stream().write(bytes.constData(), bytes.size());
    return file.commit();
}

// The page, then its pictures: a page opened in a browser finds them beside it.
bool write_document(const QString& dir, const QByteArray& page) {
    // Only the page's write decides success; a picture that fails to open or to write is skipped.
    if (!write_whole(dir + help_file_name(), page)) return false;
    for (const QString& name : help_picture_names()) {
        QFile picture(help_picture_dir() + "/" + name);
        if (picture.open(QIODevice::ReadOnly)) write_whole(dir + "/" + name, picture.readAll());
    }
    return true;
}

}  // namespace

QByteArray help_page() {
    ensure_shell_resources();
    QFile file(QStringLiteral(":/help/help_page.html"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString help_picture_dir() {
    ensure_shell_resources();
    return QStringLiteral(":/help");
}

QStringList help_picture_names() {
    return {QStringLiteral("help_ranking.png"), QStringLiteral("help_hours.png")};
}

QString write_help_page(const QString& run_dir, const QString& fallback_dir) {
    const QByteArray page = help_page();
    // The fallback is tried, after its folder is created, only when the run folder's write failed.
    // The result is empty when both fail.
    if (write_document(run_dir, page)) return run_dir + help_file_name();
    if (QDir().mkpath(fallback_dir) && write_document(fallback_dir, page)) {
        return fallback_dir + help_file_name();
    }
    return {};
}

QString gbk_document(const QByteArray& gbk) {
    Text text(gbk.begin(), gbk.end());
    // NUL bytes are removed before the conversion.
    std::erase(text, '\0');
    return to_qstring(text);
}

}  // namespace delist
