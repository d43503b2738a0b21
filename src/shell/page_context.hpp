#pragma once
// What the window's pages share: the data list's rows, the caption of the last search read, the
// message boxes, the web browser, the clock, the window's paths and the pool for blocking network
// work. The window owns it and keeps it beyond every page.

#include <QString>
#include <functional>
#include <memory>

#include "shell/background_work.hpp"
#include "shell/item_rows_model.hpp"
#include "shell/message_boxes.hpp"
#include "text/time.hpp"

class QUrl;

namespace delist {

// Where the window writes its files.
struct ShellPaths {
    QString run_dir;       // the program's folder: help page and desktop.ini
    QString data_dir;      // the user's data directory, home of the maker's folder
    QString fallback_dir;  // the help page's place when run_dir cannot be written
};

// The program's folder, the user's XDG data directory and the application's data directory.
ShellPaths default_shell_paths();

// The read that last added rows to the data list: the keyword or search link it was for, and
// when it was read (a saved read loaded counts with the time it was read).
struct DataListSource {
    Text entry;
    DateTime read_at;
};

class PageContext {
  public:
    PageContext();

    // The data list's rows: the search reads append, "清空列表" clears.
    ItemRowsModel& rows() { return rows_; }
    const ItemRowsModel& rows() const { return rows_; }

    // The title of the last search read, shown in the distribution captions.
    const Text& search_caption() const { return search_caption_; }
    void set_search_caption(const Text& caption) { search_caption_ = caption; }

    // Empty until a read or a loaded saved read has added rows; "清空列表" empties it again.
    const DataListSource& latest_read() const { return latest_read_; }
    void set_latest_read(const DataListSource& source) { latest_read_ = source; }

    // A fill of an analysis list runs (its completion message included): one at a time.
    bool fill_running() const { return fill_running_; }
    void set_fill_running(bool running) { fill_running_ = running; }

    MessageBoxes& message_boxes() { return *message_boxes_; }
    void set_message_boxes(std::unique_ptr<MessageBoxes> boxes);

    // Hands an address to the web browser.
    void open_url(const QUrl& url) const;
    void set_url_opener(std::function<void(const QUrl&)> opener);

    DateTime now() const { return clock_(); }
    void set_clock(std::function<DateTime()> clock);

    const ShellPaths& paths() const { return paths_; }
    void set_paths(const ShellPaths& paths) { paths_ = paths; }

    BackgroundWork& background() { return background_; }

  private:
    ItemRowsModel rows_;
    Text search_caption_;
    DataListSource latest_read_;
    bool fill_running_ = false;
    std::unique_ptr<MessageBoxes> message_boxes_;
    std::function<void(const QUrl&)> url_opener_;
    std::function<DateTime()> clock_;
    ShellPaths paths_;
    BackgroundWork background_;
};

}  // namespace delist
