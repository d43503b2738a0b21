/*
 * Draws one progress bar line that overwrites itself: update and retry_waiting store their state
 * under the mutex and redraw, and finish erases the line if one was drawn.
 */
#include "cli/progress_line.hpp"

#include <string>

namespace delist::cli {

namespace {

constexpr int kBarWidth = 30;

}  // namespace

void ProgressLine::update(const SearchProgress& progress) {
    if (!shown_) return;
    std::lock_guard lock(mutex_);
    last_ = progress;
    draw();
}

void ProgressLine::retry_waiting(bool waiting) {
    if (!shown_) return;
    std::lock_guard lock(mutex_);
    waiting_ = waiting;
    draw();
}

void ProgressLine::draw() {
    const SearchProgress& progress = last_;
    // Pages count for the first third of the bar, rows for the rest.
    double done =
        progress.pages_total > 0 ? double(progress.pages_read) / progress.pages_total / 3.0 : 0.0;
    // Once rows_total is known, the page share is replaced: with every page read and no rows known
    // the bar is a third full, and half the rows done makes it two thirds full.
    if (progress.rows_total > 0)
        done = 1.0 / 3.0 + 2.0 / 3.0 * progress.rows_complete / progress.rows_total;
    const int filled = static_cast<int>(done * kBarWidth);
    // "\r" returns to the start of the line, and "\x1b[K" erases whatever an earlier, longer line
    // left behind.
    out_ << "\r[" << std::string(filled, '#') << std::string(kBarWidth - filled, '.') << "] pages "
         << progress.pages_read << '/' << progress.pages_total << ", rows "
         << progress.rows_complete << '/' << progress.rows_total << (waiting_ ? ", 等待重试" : "")
         << "\x1b[K" << std::flush;
    drawn_ = true;
}

void ProgressLine::finish() {
    std::lock_guard lock(mutex_);
    if (drawn_) out_ << "\r\x1b[K" << std::flush;
    drawn_ = false;
}

}  // namespace delist::cli
