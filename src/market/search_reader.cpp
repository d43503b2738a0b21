#include "market/search_reader.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <set>

#include "market/blocked_page.hpp"
#include "market/item_page.hpp"
#include "market/lookups.hpp"
#include "market/market_words.hpp"
#include "market/page_body.hpp"
#include "market/settings.hpp"
#include "market/task_pool.hpp"
#include "text/encoding.hpp"
#include "text/time.hpp"
#include "web/courtesy.hpp"
#include "web/http_request.hpp"
#include "web/request_abort.hpp"

namespace delist {
namespace {

const Text kSearchPath = "/search?spm=a230r.1.16.2.OEsInA&promote=0&sort=renqi-desc&q=";
const Text kIdMarker = "nid\":\"";
const Text kLinkMarker = "href=\"";
const Text kQuote = "\"";
constexpr int kIdsPerPage = 40;

bool holds(const Text& text, const Text& sub) {
    return find_text(text, sub) != -1;
}

bool is_cancelled(const SearchRequest& request) {
    return request.cancel != nullptr && request.cancel->load();
}

// A result page lists items: the id markers find at least one item id in it, or the "summary"
// blocks do. A page that lists none (JSON, a login page) read nothing.
bool is_result_page(const Text& page) {
    TextList ids;
    collect_item_ids(page, ids);
    return !ids.empty();
}

// Only an address is fetched: a pager without a link leaves page text, not an address.
bool is_fetchable(const Text& address) {
    return find_text(address, "http://") == 1 || find_text(address, "https://") == 1;
}

}  // namespace

int page_count_from_selection(int index) {
    return index >= 0 && index <= 4 ? index + 2 : 0;
}

bool is_search_link(const Text& entry) {
    return holds(entry, "/");
}

Text search_base() {
    return market_settings().search_origin + kSearchPath;
}

Text keyword_page_address(const Text& keyword, int page) {
    return search_base() + url_encode(keyword) +
           "&bcoffset=1&s=" + int_to_text(kIdsPerPage * page) + "#J_relative";
}

Text next_page_address(const Text& page) {
    Text pager = text_between(page, "page-start", "page-next");
    if (!holds(pager, "href=")) return pager;
    return market_settings().search_origin + text_between(pager, kLinkMarker, kQuote);
}

Text search_caption_of(const Text& first_page, bool link_mode) {
    const Text title = text_between(first_page, "<title>", words::kSearchTitleEnd);
    return link_mode ? title : words::kKeywordCaption + title;
}

DroppedIds collect_item_ids(const Text& page, TextList& target) {
    TextList found;
    collect_between_all(page, kIdMarker, kQuote, found);
    if (found.empty()) {
        // A piece whose link names no id is no item, so it is not counted as dropped.
        for (const Text& piece : split_text(page, "summary")) {
            const Text link = text_between(piece, kLinkMarker, kQuote);
            if (holds(link, "id=")) found.push_back(text_between(link + "&", "id=", "&"));
        }
    }
    DroppedIds dropped;
    TextList ids;
    std::set<Text> seen;
    for (Text& id : found) {
        if (!is_item_id(id)) {
            ++dropped.invalid;
        } else if (seen.insert(id).second) {
            if (static_cast<int>(ids.size()) < kMaxIdsPerPage) {
                ids.push_back(std::move(id));
            } else {
                ++dropped.beyond_limit;
            }
        }
    }
    target = std::move(ids);
    return dropped;
}

void merge_ids(TextList& collected, const TextList& page_ids) {
    std::set<Text> known(collected.begin(), collected.end());
    for (const Text& id : page_ids)
        if (known.insert(id).second) collected.push_back(id);
}

Text fetch_search_page(const Text& address, bool gzip, std::optional<Failure>* failure) {
    RequestLedger* ledger = current_ledger();
    // A host that has blocked the read is not waited for: it is not asked again at all.
    if ((ledger == nullptr || !ledger->host_stopped(courtesy_host(address))) &&
        !wait_page_turn(address)) {
        Failure aborted;
        aborted.what = address;
        aborted.outcome = RequestOutcome::aborted;
        if (failure != nullptr) *failure = aborted;
        return {};
    }
    return fetch_search_page_now(address, gzip, failure);
}

Text fetch_search_page_now(const Text& address, bool gzip, std::optional<Failure>* failure) {
    RequestResult result;
    Text page;
    RequestLedger* ledger = current_ledger();
    const Text host = courtesy_host(address);
    if (ledger != nullptr && ledger->host_stopped(host)) {
        result.outcome = RequestOutcome::skipped;
    } else {
        result = with_retries([&] {
            RequestResult attempt;
            if (gzip) {
                page = read_compressed_page(address, &attempt);
            } else {
                attempt = http_request_result(address);
                page = bytes_to_text(attempt.body);
            }
            return attempt;
        });
    }
    // The kind already says the page was not read; the cause says why. An error page is no
    // result page, and neither is an answer that lists no item at all (JSON, a login page, a
    // page of no results): a read of such pages did not find that the keyword has no items.
    std::optional<Failure> why = web_failure(FailureSource::search_page, result);
    auto answer_failure = [](FailureCause cause) {
        Failure failure;
        failure.cause = cause;
        return failure;
    };
    if (!why && page.empty()) why = answer_failure(FailureCause::empty_answer);
    FailureKind kind = FailureKind::page;
    if (!why && !is_result_page(page)) {
        if (const auto blocked = blocked_cause(page, result.final_address)) {
            kind = FailureKind::blocked;
            why = answer_failure(*blocked);
            if (ledger != nullptr) ledger->note_blocked(host);
        } else {
            why = answer_failure(FailureCause::not_result_page);
        }
    }
    if (why) {
        page.clear();
        why->kind = kind;
        why->what = address;
    }
    if (failure != nullptr) *failure = why;
    return page;
}

namespace {

// One read's shared state: rows are completed by pool tasks in any order and handed on in id
// order as soon as every earlier row is complete or known to be left out.
class RowAssembly {
  public:
    RowAssembly(const SearchRequest& request, const SearchCallbacks& callbacks, TaskPool& pool,
                RequestLedger& ledger)
        : request_(request), callbacks_(callbacks), pool_(pool), ledger_(ledger) {}

    bool cancelled() const { return is_cancelled(request_); }

    // Pages read so far; with the first page, the caption it gives.
    void set_pages(int read, int total, const std::optional<Text>& caption = std::nullopt) {
        {
            std::lock_guard lock(mutex_);
            progress_.pages_read = read;
            progress_.pages_total = total;
            if (caption && !cancelled()) outbox_.push_back({std::nullopt, {}, caption});
            report();
        }
        hand_out();
    }

    // Rows to come for these ids, after the rows already announced; the index of the first.
    int add_ids(const TextList& ids) {
        std::lock_guard lock(mutex_);
        const int first = static_cast<int>(slots_.size());
        slots_.resize(slots_.size() + ids.size());
        progress_.rows_total += static_cast<int>(ids.size());
        return first;
    }

    void add_failure(const Failure& failure, int order) {
        std::lock_guard lock(mutex_);
        failed(order, failure);
    }

    // A batch's answer: one row per item it holds; an item it left out, or every item of a
    // failed call, gets none.
    void take_batch(int first, const ItemBatch& batch) {
        take_batch_locked(first, batch);
        hand_out();
    }

    // The failures by kind, each kind in the order of the pages and items it concerns.
    SearchOutcome outcome() {
        std::scoped_lock lock(handing_out_, mutex_);
        std::stable_sort(failures_.begin(), failures_.end(), [](const auto& a, const auto& b) {
            return std::pair(a.second.kind, a.first) < std::pair(b.second.kind, b.first);
        });
        SearchOutcome outcome = outcome_;
        outcome.rows_added = rows_handed_out_;
        for (const auto& [order, failure] : failures_) outcome.failures.push_back(failure);
        return outcome;
    }

  private:
    struct Slot {
        enum State { kWaiting, kFilling, kLeftOut, kHandedOn } state = kWaiting;
        ItemRow row;
        bool have_level = false;
        bool have_sales = false;
    };
    struct SellerLevel {
        bool known = false;
        Text level;
        std::vector<int> waiting;
        TaskPool::TaskId ask = 0;
    };
    // A row or a progress report waiting to be handed out.
    struct Event {
        std::optional<ItemRow> row;
        SearchProgress progress;
        std::optional<Text> caption;
    };

    void take_batch_locked(int first, const ItemBatch& batch) {
        std::lock_guard lock(mutex_);
        const int count = static_cast<int>(batch.ids.size());
        if (batch.failure) failed(first, *batch.failure);
        for (int i = 0; i < count; ++i) {
            const int index = first + i;
            Slot& slot = slots_[index];
            const auto& item = batch.items[i];
            if (!item) {
                if (!batch.failure) {
                    Failure left_out;
                    left_out.kind = FailureKind::item;
                    left_out.what = batch.ids[i];
                    left_out.source = FailureSource::gateway;
                    left_out.cause = FailureCause::item_not_returned;
                    failed(index, left_out);
                }
                slot.state = Slot::kLeftOut;
                ++outcome_.ids_left_out;
                --progress_.rows_total;
                continue;
            }
            slot.state = Slot::kFilling;
            ItemRow& row = slot.row;
            row.title = item->title;
            row.nick = item->nick;
            row.list_time = item->list_time;
            row.delist_time = item->delist_time;
            row.time_left = remaining_time_text(row.delist_time);
            row.price = item->price;
            row.item_id = batch.ids[i];
            want_level(index, row.nick);
            pool_.submit(
                [this, index, id = row.item_id] {
                    std::optional<Failure> failure;
                    const Text sales =
                        cancelled()
                            ? Text{}
                            : read_item_page(id, request_.gzip, request_.address_cache, &failure);
                    {
                        std::lock_guard lock(mutex_);
                        if (failure) failed(index, *failure);
                        slots_[index].row.sales = sales;
                        slots_[index].have_sales = true;
                        emit_ready();
                    }
                    hand_out();
                },
                index);
        }
        emit_ready();
    }

    // Called with the mutex held; nothing is recorded once the read is cancelled.
    void failed(int order, const Failure& failure) {
        if (!cancelled()) failures_.push_back({order, failure});
    }

    // A seller's level is asked for once per read; its other rows wait for that answer. The
    // question runs as early as the earliest row waiting for it. An item without a nick has no
    // seller to ask about.
    void want_level(int index, const Text& nick) {
        if (nick.empty()) {
            slots_[index].have_level = true;
            return;
        }
        auto [it, first_ask] = levels_.try_emplace(nick);
        SellerLevel& seller = it->second;
        if (seller.known) {
            slots_[index].row.level = seller.level;
            slots_[index].have_level = true;
            return;
        }
        if (first_ask && request_.level_cache != nullptr) {
            if (const auto kept = request_.level_cache->level_of(nick)) {
                seller.known = true;
                seller.level = *kept;
                slots_[index].row.level = *kept;
                slots_[index].have_level = true;
                ledger_.count_cache_hit();
                return;
            }
        }
        seller.waiting.push_back(index);
        if (!first_ask) {
            pool_.raise(seller.ask, index);
            return;
        }
        seller.ask = pool_.submit(
            [this, nick, index] {
                std::optional<Failure> failure;
                const Text level = cancelled() ? Text{} : lookup_seller_level(nick, &failure);
                // Only an answer is kept: a failed look-up is asked again next time.
                if (!failure && !cancelled() && request_.level_cache != nullptr)
                    request_.level_cache->keep(nick, level);
                {
                    std::lock_guard lock(mutex_);
                    if (failure) failed(index, *failure);
                    SellerLevel& answered = levels_[nick];
                    answered.known = true;
                    answered.level = level;
                    for (int waiting : answered.waiting) {
                        slots_[waiting].row.level = level;
                        slots_[waiting].have_level = true;
                    }
                    answered.waiting.clear();
                    emit_ready();
                }
                hand_out();
            },
            index);
    }

    // Called with the mutex held: the rows complete in id order go to the outbox.
    void emit_ready() {
        bool moved = false;
        while (next_ < static_cast<int>(slots_.size())) {
            Slot& slot = slots_[next_];
            if (slot.state == Slot::kLeftOut) {
                ++next_;
                continue;
            }
            if (slot.state != Slot::kFilling || !slot.have_level || !slot.have_sales) break;
            slot.state = Slot::kHandedOn;
            if (!cancelled()) {
                ++progress_.rows_complete;
                outbox_.push_back({std::move(slot.row), {}, std::nullopt});
            }
            slot.row = ItemRow{};
            ++next_;
            moved = true;
        }
        if (moved) report();
    }

    // Called with the mutex held.
    void report() {
        if (!cancelled()) outbox_.push_back({std::nullopt, progress_, std::nullopt});
    }

    // Runs the callbacks for what the outbox holds, without the mutex and without waiting: when
    // another thread is handing out, it hands these out too, so no task waits for a slow
    // receiver (a terminal, a pipe) and the rows keep their order.
    void hand_out() {
        for (;;) {
            std::unique_lock handing(handing_out_, std::try_to_lock);
            if (!handing.owns_lock()) return;
            for (;;) {
                std::vector<Event> events;
                {
                    std::lock_guard lock(mutex_);
                    events.swap(outbox_);
                }
                if (events.empty()) break;
                for (Event& event : events) {
                    // Only rows that were really handed over count.
                    if (cancelled()) return;
                    if (event.row) {
                        if (callbacks_.row) callbacks_.row(*event.row);
                        ++rows_handed_out_;
                    } else if (event.caption) {
                        if (callbacks_.caption) callbacks_.caption(*event.caption);
                    } else if (callbacks_.progress) {
                        callbacks_.progress(event.progress);
                    }
                }
            }
            handing.unlock();
            // What arrived while the outbox was last found empty has nobody else to take it.
            std::lock_guard lock(mutex_);
            if (outbox_.empty()) return;
        }
    }

    const SearchRequest& request_;
    const SearchCallbacks& callbacks_;
    TaskPool& pool_;
    RequestLedger& ledger_;
    std::mutex handing_out_;  // taken before mutex_ when both are held
    std::mutex mutex_;
    std::vector<Event> outbox_;
    int rows_handed_out_ = 0;  // guarded by handing_out_
    std::deque<Slot> slots_;   // grows as pages arrive; a slot stays where it is
    std::map<Text, SellerLevel> levels_;
    int next_ = 0;
    SearchProgress progress_;
    SearchOutcome outcome_;
    std::vector<std::pair<int, Failure>> failures_;  // with the page or row they concern
};

struct SearchPage {
    Text address;  // empty when no page was read at this place
    Text text;
    std::optional<Failure> failure;  // why the text is empty
};

// Pages arrive in any order; they are taken in in page order, each as soon as the pages before it
// are in, so their items are looked up while later pages are still on their way and rows keep
// the order of the pages.
class PageIntake {
  public:
    PageIntake(int pages, bool link_mode, RowAssembly& rows, TaskPool& pool)
        : pages_(pages), link_mode_(link_mode), rows_(rows), pool_(pool) {}

    void take(int index, SearchPage page) {
        int read = 0;
        std::optional<Text> caption;
        {
            std::lock_guard lock(mutex_);
            if (index == 0) caption = search_caption_of(page.text, link_mode_);
            arrived_[index] = std::move(page);
            read = static_cast<int>(arrived_.size());
            for (auto next = arrived_.find(next_); next != arrived_.end();
                 next = arrived_.find(next_)) {
                take_in(next_, next->second);
                ++next_;
            }
        }
        rows_.set_pages(read, pages_, caption);
    }

    int answered() const { return answered_; }
    int dropped() const { return dropped_; }
    int collected() const { return static_cast<int>(ids_.size()); }

  private:
    static Failure ids_failure(const Text& address, FailureCause cause, int count) {
        Failure failure;
        failure.kind = FailureKind::ids;
        failure.what = address;
        failure.cause = cause;
        failure.count = count;
        return failure;
    }

    // Called with the mutex held, page by page in order.
    void take_in(int index, const SearchPage& page) {
        if (page.address.empty()) return;
        if (page.text.empty()) {
            rows_.add_failure(*page.failure, index);
            return;
        }
        ++answered_;
        TextList page_ids;
        const DroppedIds dropped = collect_item_ids(page.text, page_ids);
        if (dropped.invalid > 0)
            rows_.add_failure(ids_failure(page.address, FailureCause::invalid_ids, dropped.invalid),
                              index);
        if (dropped.beyond_limit > 0)
            rows_.add_failure(
                ids_failure(page.address, FailureCause::too_many_ids, dropped.beyond_limit), index);
        dropped_ += dropped.invalid + dropped.beyond_limit;
        TextList fresh;
        for (Text& id : page_ids)
            if (known_.insert(id).second) fresh.push_back(std::move(id));
        if (fresh.empty()) return;
        ids_.insert(ids_.end(), fresh.begin(), fresh.end());
        const int first = rows_.add_ids(fresh);
        for (std::size_t from = 0; from < fresh.size(); from += kItemBatchSize) {
            const std::size_t to = std::min<std::size_t>(from + kItemBatchSize, fresh.size());
            TextList batch_ids(fresh.begin() + static_cast<long>(from),
                               fresh.begin() + static_cast<long>(to));
            const int batch_first = first + static_cast<int>(from);
            // Rows are handed on in id order, so the pool serves the lowest row first: a batch
            // waits behind the sales and levels of the rows before it.
            pool_.submit(
                [this, batch_first, batch_ids = std::move(batch_ids)] {
                    if (rows_.cancelled()) return;
                    rows_.take_batch(batch_first, lookup_item_batch(batch_ids));
                },
                batch_first);
        }
    }

    const int pages_;
    const bool link_mode_;
    RowAssembly& rows_;
    TaskPool& pool_;
    std::mutex mutex_;
    std::map<int, SearchPage> arrived_;
    int next_ = 0;
    TextList ids_;
    std::set<Text> known_;
    int answered_ = 0;
    int dropped_ = 0;
};

}  // namespace

int SearchOutcome::failure_count(FailureKind kind) const {
    return static_cast<int>(std::count_if(failures.begin(), failures.end(),
                                          [kind](const Failure& f) { return f.kind == kind; }));
}

SearchOutcome read_search(const SearchRequest& request, const SearchCallbacks& callbacks) {
    const int pages = std::max(1, request.page_count);
    const RequestCancelScope scope(request.cancel);
    RequestLedger ledger;
    ledger.on_waiting = callbacks.retry_waiting;
    const RequestLedgerScope ledger_scope(&ledger);
    TaskPool pool(request.max_in_flight, request.cancel, &ledger);
    RowAssembly rows(request, callbacks, pool, ledger);
    const bool link_mode = is_search_link(request.entry);
    PageIntake intake(pages, link_mode, rows, pool);
    rows.set_pages(0, pages);

    if (!link_mode) {
        // Keyword pages are independent: each is sent on its turn, ahead of every look-up.
        for (int k = 0; k < pages && !is_cancelled(request); ++k) {
            const Text address = keyword_page_address(request.entry, k);
            if (!ledger.host_stopped(courtesy_host(address)) && !wait_page_turn(address)) break;
            pool.submit(
                [&intake, &request, address, k] {
                    SearchPage page;
                    page.address = address;
                    page.text = fetch_search_page_now(address, request.gzip, &page.failure);
                    intake.take(k, std::move(page));
                },
                static_cast<long>(k) - pages);
        }
    } else {
        // Link pages follow the pager one by one and stop at a pager without a link or one
        // that leads back to a page already read.
        std::set<Text> seen;
        Text address = request.entry;
        for (int k = 0; k < pages && !is_cancelled(request); ++k) {
            if (k > 0 && (!is_fetchable(address) || seen.contains(address))) break;
            seen.insert(address);
            SearchPage page;
            page.address = address;
            page.text = fetch_search_page(address, request.gzip, &page.failure);
            address = next_page_address(page.text);
            intake.take(k, std::move(page));
        }
    }
    pool.wait_idle();
    rows.set_pages(pages, pages);
    SearchOutcome outcome = rows.outcome();
    outcome.pages_answered = intake.answered();
    outcome.ids_collected = intake.collected();
    outcome.ids_dropped = intake.dropped();
    outcome.requests = ledger.requests();
    outcome.retries = ledger.retries();
    outcome.cache_hits = ledger.cache_hits();
    return outcome;
}

}  // namespace delist
