#include "shell/search_read_runner.hpp"

#include <optional>

#include "store/sales_address_store.hpp"
#include "store/seller_level_store.hpp"

namespace delist {

SearchReadRunner::SearchReadRunner(QObject* parent) : QObject(parent) {}

SearchReadRunner::~SearchReadRunner() {
    // Everything queued for this object dies with it, so the thread must not outlive it; the
    // read's cancel flag ends its own requests in flight instead of waiting for their answers.
    cancel_ = true;
    join();
}

void SearchReadRunner::start(const SearchRequest& request, bool remember_levels) {
    if (running_) return;
    join();
    running_ = true;
    cancel_ = false;
    SearchRequest own = request;
    own.cancel = &cancel_;
    thread_ = std::thread([this, own, remember_levels]() mutable {
        // Opened here, off the window's thread; a cache that cannot be used asks every seller.
        std::optional<SellerLevelStore> levels;
        std::optional<SalesAddressStore> addresses;
        if (remember_levels) {
            levels.emplace();
            if (levels->ok()) own.level_cache = &*levels;
            addresses.emplace();
            if (addresses->ok()) own.address_cache = &*addresses;
        }
        SearchCallbacks callbacks;
        callbacks.row = [this](const ItemRow& row) { queue_row(row); };
        callbacks.caption = [this](const Text& caption) {
            QMetaObject::invokeMethod(
                this, [this, caption] { emit caption_ready(caption); }, Qt::QueuedConnection);
        };
        callbacks.progress = [this](const SearchProgress& now) {
            QMetaObject::invokeMethod(
                this, [this, now] { emit progress(now); }, Qt::QueuedConnection);
        };
        callbacks.retry_waiting = [this](bool waiting) {
            QMetaObject::invokeMethod(
                this, [this, waiting] { emit retry_waiting(waiting); }, Qt::QueuedConnection);
        };
        const SearchOutcome outcome = read_search(own, callbacks);
        // Posted after the last rows, so it arrives after them.
        QMetaObject::invokeMethod(
            this,
            [this, outcome] {
                flush_rows();
                running_ = false;
                emit finished(outcome);
            },
            Qt::QueuedConnection);
    });
}

// Rows that arrive while a hand-over is pending join it, so a fast read does not flood the
// window's event queue.
void SearchReadRunner::queue_row(const ItemRow& row) {
    std::lock_guard lock(pending_mutex_);
    pending_rows_.push_back(row);
    if (flush_queued_) return;
    flush_queued_ = true;
    QMetaObject::invokeMethod(
        this, [this] { flush_rows(); }, Qt::QueuedConnection);
}

void SearchReadRunner::flush_rows() {
    ItemRows rows;
    {
        std::lock_guard lock(pending_mutex_);
        rows.swap(pending_rows_);
        flush_queued_ = false;
    }
    if (!rows.empty()) emit rows_ready(rows);
}

void SearchReadRunner::join() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace delist
