/*
 * Runs a store's due watches one at a time. Each watch is claimed so that no other runner reads it
 * at once, then checked again to be sure it was not just run. It is then read from the marketplace
 * using the store's level and address caches, saved as a read, compared with its previous read,
 * and recorded with its digest. Failures along the way go into the digest's problem line and the
 * report's counts rather than stopping the loop. Only a watch list that cannot be loaded makes
 * run_watches return false.
 */
#include "store/watch_run.hpp"

#include "market/own_item.hpp"
#include "market/search_reader.hpp"
#include "store/sales_address_store.hpp"
#include "store/saved_read_document.hpp"
#include "store/seller_level_store.hpp"
#include "store/watch_claim.hpp"
#include "text/encoding.hpp"

namespace delist {

namespace {

std::string told(const Failure& failure, const FailureWords& words) {
    // Without a words function, a failure is told by its code.
    return words ? words(failure) : std::string(failure_code(failure));
}

void add_problem(std::string& problem, const std::string& line) {
    // Problems build up on one line, separated by "; ".
    if (!problem.empty()) problem += "; ";
    problem += line;
}

ReadDocument read_watch(const Watch& watch, const WatchRunOptions& options,
                        const std::filesystem::path& store_path) {
    SearchRequest request;
    request.entry = watch.entry;
    request.page_count = watch.pages;
    request.gzip = options.gzip;
    request.max_in_flight = options.max_in_flight;
    request.cancel = options.cancel;
    // Remembered levels save gateway calls and remembered sales addresses item pages, as for
    // `read`; a cache that cannot be used only costs them.
    SellerLevelStore levels(store_path.parent_path() / default_level_cache_path().filename());
    // Each cache is the default file's name placed in the store's own directory.
    if (levels.ok()) request.level_cache = &levels;
    SalesAddressStore addresses(store_path.parent_path() / default_address_cache_path().filename());
    if (addresses.ok()) request.address_cache = &addresses;
    return read_into_document(request, {});
}

// Why a read is not whole, in a line: the first failure's words and the count.
std::string read_problem(const ReadStatus& status, const FailureWords& words) {
    // An interruption is told on its own. Otherwise the line reads, for example, "the read is
    // incomplete (3 failures, the first: ...)".
    if (status.cancelled) return "the read was interrupted";
    std::string line = "the read ";
    line += read_got_nothing(status) ? "got nothing" : "is incomplete";
    if (!status.failures.empty()) {
        line += " (";
        line += std::to_string(status.failures.size());
        line += " failures, the first: ";
        line += told(status.failures.front(), words);
        line += ')';
    }
    return line;
}

WatchDigest run_watch(const Watch& watch, const WatchRunOptions& options,
                      const std::filesystem::path& store_path, ReadStore& reads,
                      WatchStore& watches, WatchRunReport& report) {
    WatchDigest digest;
    digest.id = watch.id;
    digest.entry = watch.entry;
    digest.previous_read_id = watch.last_read_id;
    // The saved read keeps when it really took place; a fixed clock only decides what is due.
    const DateTime started = marketplace_now();
    const ReadDocument document = read_watch(watch, options, store_path);
    digest.failures = static_cast<int>(document.status.failures.size());
    // A read that got nothing or was cancelled is not saved. The digest keeps read_id 0, and the
    // failure is counted.
    if (read_got_nothing(document.status) || document.status.cancelled) {
        digest.problem = read_problem(document.status, options.words);
        ++report.failed;
        return digest;
    }
    const auto read_id = reads.save(saved_read_of(document, watch.entry, watch.pages, options.gzip,
                                                  started, marketplace_now()));
    if (!read_id) {
        digest.problem = "the read was not saved: " + reads.error();
        ++report.failed;
        return digest;
    }
    digest.read_id = *read_id;
    digest.rows = static_cast<int>(document.rows.size());
    // An incomplete read is still saved and compared; it only counts as incomplete and carries its
    // problem.
    if (!read_is_complete(document.status)) {
        digest.problem = read_problem(document.status, options.words);
        ++report.incomplete;
    }

    std::string own_problem;
    digest.own = watch_own_items(watch, options.gzip, options.words, own_problem);
    if (!own_problem.empty()) add_problem(digest.problem, own_problem);
    // The previous read may have been deleted from the history since: then there is nothing to
    // compare with.
    std::optional<SavedRead> previous;
    if (watch.last_read_id > 0) previous = reads.load(watch.last_read_id);
    if (previous) {
        digest.comparison = compare_reads(previous->rows, document.rows);
        digest.alerts = watch_alerts(previous->rows, document.rows, digest.own, options.now);
    } else {
        if (watch.last_read_id > 0)
            add_problem(digest.problem,
                        "the previous read " + std::to_string(watch.last_read_id) + " is gone");
        // Reset so that the digest and its stored JSON show this run as a first read.
        digest.previous_read_id = 0;
    }
    digest.read_rows = document.rows;
    // digest_text(const Json&) later formats the JSON stored here. A failure to record adds a
    // problem but still returns the digest.
    if (!watches.record_run(watch.id, options.now, *read_id, json_text(watch_digest_json(digest))))
        add_problem(digest.problem, "the run was not recorded: " + watches.error());
    return digest;
}

}  // namespace

std::vector<OwnItemSales> watch_own_items(const Watch& watch, bool gzip, const FailureWords& words,
                                          std::string& problem) {
    std::vector<OwnItemSales> own;
    for (std::size_t i = 0; i < watch.own_ids.size(); ++i) {
        // Numbers follow the position in own_ids, so an item that is left out keeps its number:
        // with ids a, b and c where b fails, the own items are numbered 1 and 3.
        const int number = static_cast<int>(i) + 1;
        const Text id = watch.own_ids[i];
        const OwnItemVerdict verdict = own_item_verdict(id, lookup_own_item(id, gzip), number);
        if (verdict.item) {
            own.push_back(*verdict.item);
            continue;
        }
        std::string line =
            "own item " + std::to_string(number) + " (" + utf8_of(id) + ") is left out";
        if (!verdict.failures.empty()) line += ": " + told(verdict.failures.front(), words);
        add_problem(problem, line);
    }
    // A watch with no own ids but an own sales figure gets a single own item built from that
    // figure, numbered 1.
    if (watch.own_ids.empty() && watch.own_sales)
        own.push_back(OwnItemSales(*watch.own_sales, {}, {}, {}, 1));
    return own;
}

bool run_watches(const std::filesystem::path& store_path, const WatchRunOptions& options,
                 WatchRunReport& report, std::string& error) {
    WatchStore watches(store_path);
    const auto list = watches.list();
    if (!list) {
        error = watches.error();
        return false;
    }
    ReadStore reads(store_path);
    for (const Watch& listed : *list) {
        // Unless all watches are asked for, only due ones run. A cancel is checked before each
        // claim and leaves the later watches unrun.
        if (!options.all && !watch_due(listed, options.now)) continue;
        if (options.cancel != nullptr && options.cancel->load()) break;
        // The claim lasts for this iteration and is released when the loop moves on.
        const WatchClaim claim(store_path, listed.id);
        if (!claim.held()) {
            // Another runner reads it now; only a claim that cannot be made is a failure.
            if (!claim.error().empty()) {
                WatchDigest digest;
                digest.id = listed.id;
                digest.entry = listed.entry;
                digest.problem = claim.error();
                report.digests.push_back(std::move(digest));
                ++report.failed;
            }
            continue;
        }
        // Run by another runner between the listing and the claim: not again.
        const std::optional<Watch> watch = watches.get(listed.id);
        // The fresh row is compared with the listed one; a changed last_run or last_read_id means
        // another runner finished the watch in between.
        if (!watch || watch->last_run != listed.last_run ||
            watch->last_read_id != listed.last_read_id)
            continue;
        if (options.starting) options.starting(*watch);
        report.digests.push_back(run_watch(*watch, options, store_path, reads, watches, report));
    }
    // True even when some watches failed; those are counted in report.
    return true;
}

}  // namespace delist
