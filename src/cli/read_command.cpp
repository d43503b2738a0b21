/*
 * Sets up the read subcommand and runs it. The options become a SearchRequest, and optional stores
 * for saved reads, seller levels and sales addresses are opened before the read.
 * read_into_document then fills a ReadDocument while callbacks draw the progress line and, for
 * jsonl, stream rows. After the read the exit status is set, the document is saved when asked, and
 * only then is it written in the chosen format, followed by a summary on standard error.
 * add_search_entry is declared in the header and installs the keyword-or-link pair on any command
 * given to it.
 */
#include "cli/read_command.hpp"

#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <memory>

#include "cli/failure_words.hpp"
#include "cli/interrupt_watch.hpp"
#include "cli/number_option.hpp"
#include "cli/output.hpp"
#include "cli/progress_line.hpp"
#include "market/search_reader.hpp"
#include "store/sales_address_store.hpp"
#include "store/saved_read_document.hpp"
#include "store/seller_level_store.hpp"
#include "text/display_text.hpp"
#include "text/encoding.hpp"

namespace delist::cli {

namespace {

// in_flight starts at SearchRequest's own default, so leaving out --in-flight changes nothing in
// the request.
struct ReadOptions {
    std::string keyword;
    std::string link;
    int pages = 2;
    bool gzip = false;
    int in_flight = SearchRequest{}.max_in_flight;
    std::string format;
    std::string output;
    bool save = false;
    bool no_cache = false;
};

// 40 rows of 20 items from both of 2 pages gives "read 40 rows of 20 items from 2 of 2 pages".
// Each later clause is added only when its count is above zero or the read was cancelled.
std::string summary_line(const ReadStatus& status) {
    std::string line = "read " + std::to_string(status.rows_added) + " rows of " +
                       std::to_string(status.ids_collected) + " items from " +
                       std::to_string(status.pages_read) + " of " +
                       std::to_string(status.pages_total) + " pages";
    if (status.ids_left_out > 0)
        line += ", " + std::to_string(status.ids_left_out) + " items could not be completed";
    // Failures by kind, each with the first reason: a rejected key shows the gateway's words.
    std::vector<std::pair<std::string, std::pair<int, std::string>>> kinds;
    // Kinds keep the order in which they first appear, each with its count and the reason of its
    // first failure. Three failures of kinds A, B, A give "2 A failures (first A reason), 1 B
    // failures (B reason)".
    for (const Failure& failure : status.failures) {
        const std::string kind = failure_kind_name(failure.kind);
        auto it = std::find_if(kinds.begin(), kinds.end(),
                               [&](const auto& told) { return told.first == kind; });
        // Inserting at the end returns an iterator to the new entry, which starts at zero so the
        // next line counts it.
        if (it == kinds.end()) it = kinds.insert(kinds.end(), {kind, {0, failure_reason(failure)}});
        ++it->second.first;
    }
    for (const auto& [kind, count_reason] : kinds)
        line += ", " + std::to_string(count_reason.first) + " " + kind + " failures (" +
                count_reason.second + ")";
    if (status.retries > 0) line += ", " + std::to_string(status.retries) + " retries";
    if (status.cache_hits > 0)
        line += ", " + std::to_string(status.cache_hits) + " seller levels remembered";
    if (status.cancelled) line += ", interrupted";
    return line;
}

// "Got nothing" is checked first, so an empty read is kExitNothing even though it is also
// incomplete.
int exit_status_of(const ReadStatus& status) {
    if (read_got_nothing(status)) return kExitNothing;
    return read_is_complete(status) ? kExitOk : kExitPartial;
}

// For JSONL only the closing status is written here. CSV and table build their rows with
// item_rows_table.
void write_read(const ReadDocument& document, OutputFormat format, std::ostream& out) {
    switch (format) {
        case OutputFormat::kJson:
            out << json_text(with_time_zone(document_json(document, failure_reason)), 2) << '\n';
            break;
        case OutputFormat::kJsonl:
            // The rows went out as they came.
            out << json_text(Json{{"status", status_json(document.status, failure_reason)}})
                << '\n';
            break;
        case OutputFormat::kCsv:
            write_csv(item_rows_table(document.rows), out);
            break;
        case OutputFormat::kTable:
            out << visible_text(utf8_of(document.caption)) << '\n';
            write_aligned(item_rows_table(document.rows), out);
            break;
    }
}

// An interrupted read is not kept: the history holds only reads that ran to their end.
void save_read(ReadStore& store, const ReadDocument& document, const SearchRequest& request,
               const DateTime& started, CliRun& run) {
    // A cancelled read leaves the exit status as it was.
    if (document.status.cancelled) {
        std::cerr << "delist-cli: the interrupted read was not saved\n";
        return;
    }
    // When the store did not open, no save is tried and id stays empty.
    const auto id = store.ok()
                        ? store.save(saved_read_of(document, request.entry, request.page_count,
                                                   request.gzip, started, marketplace_now()))
                        : std::nullopt;
    if (id) {
        std::cerr << "saved as read " << *id << '\n';
        return;
    }
    // A store that did not open was reported before the read, so this line prints only for a
    // failed save.
    if (store.ok()) std::cerr << "delist-cli: the read was not saved: " << store.error() << '\n';
    // A failed save turns a clean read into kExitFailure. A kExitPartial or kExitNothing from the
    // read is kept.
    if (run.exit_status == kExitOk) run.exit_status = kExitFailure;
}

void run_read(const ReadOptions& options, CliRun& run) {
    Output output(options.output);
    const OutputFormat format = output.format(options.format);
    std::ostream& out = output.stream();

    SearchRequest request;
    // The entry group lets exactly one of --keyword and --link through, so an empty keyword means
    // the link is the entry.
    request.entry = text_of_utf8(options.keyword.empty() ? options.link : options.keyword);
    request.page_count = options.pages;
    request.gzip = options.gzip;
    request.max_in_flight = options.in_flight;
    // Ctrl-C ends the read, not the program: what was read is still written.
    run.interrupt_watch->tell_on_interrupt();
    const std::atomic<bool>& interrupted = run.interrupt_watch->interrupted();
    request.cancel = &interrupted;

    // Opened first, so a database that cannot be used is told before the read, which goes on.
    std::unique_ptr<ReadStore> store;
    if (options.save) {
        store = std::make_unique<ReadStore>();
        if (!store->ok())
            std::cerr << "delist-cli: the read will not be saved: " << store->error() << '\n';
    }
    // Remembered levels save gateway calls; a cache that cannot be used only costs them.
    std::unique_ptr<SellerLevelStore> levels;
    std::unique_ptr<SalesAddressStore> addresses;
    // With --no-cache neither cache is opened and the request holds no cache pointer.
    if (!options.no_cache) {
        levels = std::make_unique<SellerLevelStore>();
        // A cache is set on the request only when it opened. The unique_ptr in this function owns
        // it while the request holds a raw pointer, so it stays in scope through
        // read_into_document.
        if (levels->ok()) {
            request.level_cache = levels.get();
        } else {
            std::cerr << "delist-cli: every seller's level will be asked: " << levels->error()
                      << '\n';
        }
        // Remembered sales addresses save the item pages, the same way.
        addresses = std::make_unique<SalesAddressStore>();
        if (addresses->ok()) {
            request.address_cache = addresses.get();
        } else {
            std::cerr << "delist-cli: every item's page will be read: " << addresses->error()
                      << '\n';
        }
    }
    // Taken once, before the read, and stored with the saved read.
    const DateTime started = marketplace_now();

    // The bar draws only when standard error is a terminal, so redirected standard error gets no
    // bar.
    ProgressLine progress(std::cerr, isatty(STDERR_FILENO) != 0);
    SearchCallbacks callbacks;
    // For jsonl each row is written and flushed as it arrives, so a reader of the stream sees rows
    // during the read. write_read then adds only the status line.
    if (format == OutputFormat::kJsonl)
        callbacks.row = [&](const ItemRow& numbered) {
            out << json_text(row_json(numbered)) << '\n' << std::flush;
        };
    // Progress and retry updates go through ProgressLine, which holds a mutex for updates that may
    // come from several threads.
    callbacks.progress = [&](const SearchProgress& now) { progress.update(now); };
    callbacks.retry_waiting = [&](bool waiting) { progress.retry_waiting(waiting); };

    ReadDocument document = read_into_document(request, callbacks);
    // The bar is cleared before anything else is written to standard error, so the save message
    // and the summary get their own lines.
    progress.finish();
    // Set before saving so save_read can lower a clean status when the save fails.
    run.exit_status = exit_status_of(document.status);
    // Kept before the output ends: an output that fails (a full disk) loses no read.
    if (store) save_read(*store, document, request, started, run);
    write_read(document, format, out);
    std::cerr << visible_text(summary_line(document.status)) << '\n';
    output.finish();
}

}  // namespace

void add_search_entry(CLI::App* command, std::string& keyword, std::string& link,
                      const std::string& link_help) {
    auto utf8_check = [](const std::string& text) {
        return is_valid_utf8(text) ? std::string{} : std::string("the text is not UTF-8");
    };
    CLI::Option_group* entry = command->add_option_group("entry", "What to read (one of them)");
    entry
        ->add_option("--keyword", keyword,
                     "The search keyword (a text with \"/\" is a link: use --link)")
        ->check(CLI::Validator(
            [utf8_check](std::string& text) {
                // Checks run in this order: empty, then a "/" that marks a link, then UTF-8.
                // "shoes" passes, and "a/b" is pointed to --link.
                if (text.empty()) return std::string("the keyword is empty");
                if (text.find('/') != std::string::npos)
                    return std::string("a keyword holds no \"/\"; pass a search link with --link");
                return utf8_check(text);
            },
            "TEXT"));
    entry->add_option("--link", link, link_help)
        ->check(CLI::Validator(
            [utf8_check](std::string& text) {
                // A link is told apart from a keyword only by holding a "/".
                if (text.find('/') == std::string::npos)
                    return std::string(
                        "a search link holds a \"/\"; pass a keyword with --keyword");
                return utf8_check(text);
            },
            "URL"));
    // The group takes exactly one of its options, so giving both or neither fails at parse time.
    entry->require_option(1);
}

void add_read_command(CLI::App& app, CliRun& run) {
    auto options = std::make_shared<ReadOptions>();
    CLI::App* read = app.add_subcommand(
        "read", "Read the search result pages of a keyword or a search link into rows");
    add_search_entry(read, options->keyword, options->link, "A search link; its pager is followed");
    // From 2 to 6 pages; the default of 2 is shown in the help.
    read->add_option("--pages", options->pages, "Result pages to read")
        ->check(number_from_to(2, 6))
        ->capture_default_str();
    read->add_flag("--gzip", options->gzip, "Read the result pages compressed");
    // From 1 to 64 requests at once.
    read->add_option("--in-flight", options->in_flight,
                     "Requests at once (each host still gets at most DELIST_MAX_PER_HOST)")
        ->check(number_from_to(1, 64))
        ->capture_default_str();
    read->add_option("--format", options->format,
                     "table (the default on a terminal), csv, json (otherwise) or jsonl")
        ->check(CLI::IsMember(format_names(true)));
    add_output_option(read, options->output);
    read->add_flag("--no-cache", options->no_cache,
                   "Ask the gateway for every seller's level, not only for sellers whose level "
                   "was not read within the last day");
    read->add_flag("--save", options->save,
                   "Keep the read in the saved reads (see history; DELIST_DATA_DIR, else "
                   "~/.local/share/delist)");
    read->callback([options, &run] { run_read(*options, run); });
}

}  // namespace delist::cli
