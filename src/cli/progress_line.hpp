#pragma once
// The one-line progress bar of a read on a terminal's standard error.

#include <mutex>
#include <ostream>

#include "market/search_reader.hpp"

namespace delist::cli {

class ProgressLine {
  public:
    // Draws only when shown; a read's callbacks may call update from several threads.
    ProgressLine(std::ostream& out, bool shown) : out_(out), shown_(shown) {}
    void update(const SearchProgress& progress);
    // While a request waits to be asked again the bar says so.
    void retry_waiting(bool waiting);
    // Clears the bar so that the closing summary takes its line.
    void finish();

  private:
    void draw();

    std::ostream& out_;
    SearchProgress last_;
    bool waiting_ = false;
    bool shown_;
    bool drawn_ = false;
    std::mutex mutex_;
};

}  // namespace delist::cli
