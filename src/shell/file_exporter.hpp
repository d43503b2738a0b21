#pragma once
// Exports of the window's lists and pictures: asks where to write (a file dialog, or a test's
// answer), writes CSV or Excel, or SVG or PNG, by the file name and tells the user when it failed.

#include <QString>
#include <functional>
#include <string>

#include "analysis/grid.hpp"
#include "store/table.hpp"

class QWidget;

namespace delist {

class PageContext;

class FileExporter {
  public:
    explicit FileExporter(PageContext& context);

    // The path for a file suggested under the given name, for tables and pictures alike; empty
    // when the user cancelled.
    void set_path_asker(std::function<QString(const QString& suggested)> ask);

    // True when the file was written.
    bool export_table(const Table& table, const QString& suggested);
    bool export_grid(const Grid& grid, const QString& suggested);
    // An SVG picture as it is, or rendered as PNG when the name ends in .png; the dialog offers
    // both, the suggested name's suffix first.
    bool export_picture(const std::string& svg, const QString& suggested);

    // Ctrl+E while view (or a child) has the focus calls make_export.
    static void add_shortcut(QWidget* view, std::function<void()> make_export);

  private:
    bool finish(bool written, const std::string& error);

    PageContext& context_;
    std::function<QString(const QString&)> ask_;
    std::function<QString(const QString&)> ask_picture_;
};

}  // namespace delist
