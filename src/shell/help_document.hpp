#pragma once
// The help document: a GBK HTML page and its two pictures carried in the program, written out as
// "说明.html" with the pictures beside it on every visit of the help tab, and shown from there.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace delist {

// The page's GBK bytes.
QByteArray help_page();
// Search path of the page's pictures.
QString help_picture_dir();
// The file names of the pictures, as the page names them.
QStringList help_picture_names();

// Writes the page to run_dir + "/说明.html" and its pictures beside it; when the page cannot be
// written there, to fallback_dir (made when missing) instead. The page's path, or empty when
// neither could be written.
QString write_help_page(const QString& run_dir, const QString& fallback_dir);

// A GBK document as a string the HTML view can take.
QString gbk_document(const QByteArray& gbk);

}  // namespace delist
