/*
 * Runs the keywords' rank watches that are due. For each one it claims the watch, checks again
 * that no other runner sampled it since the listing, reads the ranks, keeps them, records the run,
 * and samples the own items once a day. Problems go into that watch's result and do not stop the
 * others. The run fails only when the watches cannot be listed.
 */
#include "store/rank_watch.hpp"

#include <charconv>

#include "market/own_item.hpp"
#include "market/rank_read.hpp"
#include "store/rank_samples.hpp"
#include "store/watch_claim.hpp"
#include "text/encoding.hpp"

namespace delist {

namespace {

// Joins the problems of one watch into a single line, separated by "; ".
void add_problem(std::string& problem, const std::string& line) {
    if (!problem.empty()) problem += "; ";
    problem += line;
}

// Uses the caller's wording when one is given, else the failure's bare code.
std::string told(const Failure& failure, const FailureWords& words) {
    return words ? words(failure) : std::string(failure_code(failure));
}

// Unlike the store's id parsing, a negative count is refused.
std::optional<std::int64_t> count_of(const Text& text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

// Once a day: the own items' sales and delisting times from their pages.
void sample_own_items(const Watch& watch, const WatchRunOptions& options, RankStore& store,
                      const DateTime& now, std::string& problem) {
    for (const std::string& id : watch.own_ids) {
        const auto sampled = store.has_item_sample(id, now);
        // A failed check and an item already sampled today both skip the item without adding a
        // problem line.
        if (!sampled || *sampled) continue;
        const OwnItem item = lookup_own_item(id, options.gzip);
        const auto sales = count_of(item.sales);
        const auto delist = parse_minute_time(item.delist_time);
        // A sample is kept if either value was read; the missing one is stored as NULL.
        if (!sales && !delist) {
            add_problem(problem, "own item " + id + " was not sampled" +
                                     (item.failures.empty()
                                          ? std::string()
                                          : ": " + told(item.failures.front(), options.words)));
            continue;
        }
        if (!store.save_item_sample(id, now, sales, delist))
            add_problem(problem, "own item " + id + " was not sampled: " + store.error());
    }
}

}  // namespace

// Example: every 6 hours with the last run at 08:00 makes the watch due from 14:00 on. A watch
// never run is due at once, and a non-positive interval is never due.
bool rank_due(const Watch& watch, const DateTime& now) {
    if (watch.rank_every_hours <= 0) return false;
    if (!watch.last_rank_run) return true;
    return add_to_time(*watch.last_rank_run, kHourUnit, watch.rank_every_hours) <= now;
}

bool run_rank_watches(const std::filesystem::path& store_path, const WatchRunOptions& options,
                      std::vector<RankWatchResult>& results, std::string& error) {
    WatchStore watches(store_path);
    const auto list = watches.list();
    if (!list) {
        error = watches.error();
        return false;
    }
    RankStore store(store_path);
    for (const Watch& listed : *list) {
        // all makes every watch run regardless of when it last ran, but it never runs a watch
        // whose interval is switched off.
        if (listed.rank_every_hours <= 0 || (!options.all && !rank_due(listed, options.now)))
            continue;
        // Cancelling stops before the next claim; the results gathered so far stay, and the run
        // still returns true.
        if (options.cancel != nullptr && options.cancel->load()) break;
        // The claim lives until the end of this iteration, across the read and the save.
        const WatchClaim claim(store_path, listed.id, WatchWork::ranks);
        if (!claim.held()) {
            // Another runner samples it now; only a claim that cannot be made is a failure.
            if (!claim.error().empty()) {
                RankWatchResult result;
                result.id = listed.id;
                result.entry = listed.entry;
                result.pages = listed.pages;
                result.problem = claim.error();
                results.push_back(std::move(result));
            }
            continue;
        }
        // Sampled by another runner between the listing and the claim: not again.
        const std::optional<Watch> current = watches.get(listed.id);
        // A watch that was deleted, or whose last run changed, gives no result at all.
        if (!current || current->last_rank_run != listed.last_rank_run) continue;
        const Watch& watch = *current;
        if (options.sampling_ranks) options.sampling_ranks(watch);
        RankWatchResult result;
        result.id = watch.id;
        result.entry = watch.entry;
        result.pages = watch.pages;
        // The samples keep when the read really took place; a fixed clock only decides what
        // is due.
        const DateTime at = marketplace_now();
        const RankRead read = read_ranks(watch.entry, watch.pages, options.gzip, options.cancel);
        result.pages_read = read.pages_read;
        if (!read.failures.empty())
            add_problem(result.problem, std::to_string(read.failures.size()) +
                                            " failures of the rank read, the first: " +
                                            told(read.failures.front(), options.words));
        // Only a read with at least one page is kept and recorded, so a watch whose read failed
        // stays due for the next run.
        if (read.pages_read > 0) {
            if (!store.ok() || !store.save(read, at)) {
                add_problem(result.problem, "the ranks were not kept: " + store.error());
            } else {
                result.saved = true;
                if (!watches.record_rank_run(watch.id, options.now))
                    add_problem(result.problem,
                                "the rank read was not recorded: " + watches.error());
            }
        }
        // Own items are sampled even when the rank read failed, as long as the store opened.
        if (store.ok()) sample_own_items(watch, options, store, at, result.problem);
        results.push_back(std::move(result));
    }
    return true;
}

}  // namespace delist
