/*
 * Backs the history subcommands over the saved-reads store: each callback opens the store, turns
 * typed ids into reads through read_id and load_read, and turns store failures and missing reads
 * into CliError. Results go out as JSON through write_json, or through write_table as a table, CSV
 * or workbook, as chosen by wants_json. history_list_json and history_list_table shape the store's
 * summaries for list.
 */
#include "cli/history_command.hpp"

#include <unistd.h>

#include <charconv>
#include <iostream>
#include <memory>
#include <string_view>

#include "cli/failure_words.hpp"
#include "cli/output.hpp"
#include "store/saved_read_document.hpp"
#include "store/xlsx_export.hpp"
#include "text/display_text.hpp"
#include "text/encoding.hpp"

namespace delist::cli {

namespace {

struct HistoryOptions {
    // Ids as typed: one too large for the store is still named as typed.
    std::string id;
    // The second id, used only by diff.
    std::string later_id;
    std::string format;
    std::string output;
};

// The store of the user's data directory, or a failure that names it and says why.
std::unique_ptr<ReadStore> open_store() {
    auto store = std::make_unique<ReadStore>();
    // The exit status of this failure comes from store_failure_status rather than from a fixed
    // code.
    if (!store->ok())
        throw CliError(store_failure_status(),
                       "the saved reads are not available: " + store->error());
    return store;
}

[[noreturn]] void no_saved_read(const std::string& id) {
    throw CliError(kExitFailure, "there is no saved read " + id);
}

// The id of a saved read; a number past what the store gives names no read.
ReadId read_id(const std::string& id) {
    ReadId value = 0;
    // from_chars must use the whole text: "12x", or a number that does not fit in ReadId, leaves
    // an error or a stop short of the end, and the id is then reported as a missing read, named as
    // typed.
    const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), value);
    if (error != std::errc() || end != id.data() + id.size()) no_saved_read(id);
    return value;
}

SavedRead load_read(ReadStore& store, const std::string& id) {
    std::optional<SavedRead> read = store.load(read_id(id));
    // An empty optional means either a store failure, told by a non-empty error, or simply that no
    // read has this id.
    if (read) return std::move(*read);
    if (!store.error().empty()) throw CliError(kExitFailure, store.error());
    // no_saved_read never returns, so control does not fall off the end here.
    no_saved_read(id);
}

// A table or CSV result to standard output or --output; xlsx only to a file.
void write_table(const Table& table, const HistoryOptions& options,
                 const std::string& caption = {}) {
    // The workbook is written straight to the file, and the caption is not used for it.
    if (options.format == "xlsx") {
        if (is_standard_output(options.output))
            throw CliError(kExitUsage, "--format xlsx needs --output FILE");
        std::string error;
        if (!write_xlsx(table, options.output, error)) throw CliError(kExitFailure, error);
        return;
    }
    Output output(options.output);
    const OutputFormat format = output.format(options.format);
    if (format == OutputFormat::kCsv) {
        write_csv(table, output.stream());
    } else {
        // The caption goes only above an aligned table, never into CSV, and it passes through
        // visible_text first.
        if (!caption.empty()) output.stream() << visible_text(caption) << '\n';
        write_aligned(table, output.stream());
    }
    output.finish();
}

// JSON when asked for (or not on a terminal); the table otherwise.
bool wants_json(const HistoryOptions& options) {
    if (options.format == "json") return true;
    if (!options.format.empty()) return false;
    // With no format, a given --output (even "-") or a standard output that is not a terminal
    // picks JSON; only an unredirected terminal gets the table.
    return !options.output.empty() || isatty(STDOUT_FILENO) == 0;
}

void write_json(const Json& json, const HistoryOptions& options) {
    Output output(options.output);
    // Only objects get the time_zone key; the list, being an array, is written as it is.
    output.stream() << json_text(json.is_object() ? with_time_zone(json) : json, 2) << '\n';
    output.finish();
}

void run_list(const HistoryOptions& options) {
    auto store = open_store();
    const auto reads = store->list();
    // A missing list means a store failure, reported with the store's own message.
    if (!reads) throw CliError(kExitFailure, store->error());
    if (wants_json(options))
        write_json(history_list_json(*reads), options);
    else
        write_table(history_list_table(*reads), options);
}

void run_show(const HistoryOptions& options) {
    auto store = open_store();
    const ReadDocument document = document_of(load_read(*store, options.id));
    // The JSON form tells each failure through failure_reason; the table form shows the rows under
    // the read's caption.
    if (wants_json(options))
        write_json(document_json(document, failure_reason), options);
    else
        write_table(item_rows_table(document.rows), options, utf8_of(document.caption));
}

void run_diff(const HistoryOptions& options) {
    auto store = open_store();
    const SavedRead earlier = load_read(*store, options.id);
    const SavedRead later = load_read(*store, options.later_id);
    // Reads of different entries are still compared: the mismatch is only a warning on standard
    // error, and the exit status stays 0.
    if (earlier.entry != later.entry)
        std::cerr << "delist-cli: the reads are of different entries ("
                  << visible_text(utf8_of(earlier.entry)) << ", "
                  << visible_text(utf8_of(later.entry)) << ")\n";
    const ReadComparison comparison = compare_reads(earlier.rows, later.rows);
    if (wants_json(options))
        write_json(comparison_json(comparison), options);
    else
        write_table(comparison_table(comparison), options);
}

void run_delete(const HistoryOptions& options) {
    // The id is parsed before the store is opened, so a malformed id fails without touching the
    // store.
    const ReadId id = read_id(options.id);
    auto store = open_store();
    // remove returns false both for a store failure, told by its error, and for an id that has no
    // read.
    if (store->remove(id)) return;
    if (!store->error().empty()) throw CliError(kExitFailure, store->error());
    no_saved_read(options.id);
}

// A saved read's id argument: digits, a minus before them allowed.
void add_id(CLI::App* command, const std::string& name, std::string& id, const std::string& help) {
    command->add_option(name, id, help)
        ->required()
        ->check(CLI::Validator(
            [](const std::string& text) -> std::string {
                // One leading minus is stripped before the digit check, so "-3" passes here and is
                // then judged by read_id.
                const std::string_view digits =
                    text.starts_with('-') ? std::string_view(text).substr(1) : text;
                const bool number = is_all_digits(digits);
                return number ? std::string() : "must be the number of a saved read";
            },
            "ID"));
}

void add_format(CLI::App* command, HistoryOptions& options, bool xlsx) {
    std::vector<std::string> names = format_names(false);
    // Each caller here passes true, so list, show and diff all offer xlsx.
    if (xlsx) names.emplace_back("xlsx");
    command
        ->add_option("--format", options.format,
                     xlsx ? "table (the default on a terminal), csv, json (otherwise) or xlsx"
                          : "table (the default on a terminal), csv or json (otherwise)")
        ->check(CLI::IsMember(names));
    add_output_option(command, options.output);
}

}  // namespace

Json history_list_json(const std::vector<SavedReadSummary>& reads) {
    Json list = Json::array();
    // Counts go in as JSON numbers and the time as formatted text; entry and caption are converted
    // to UTF-8.
    for (const SavedReadSummary& read : reads)
        list.push_back({{"id", read.id},
                        {"entry", utf8_of(read.entry)},
                        {"caption", utf8_of(read.caption)},
                        {"saved_at", format_date_time(read.saved_at)},
                        {"rows", read.rows},
                        {"failures", read.failures}});
    return list;
}

Table history_list_table(const std::vector<SavedReadSummary>& reads) {
    Table table;
    table.columns = {"id", "saved_at", "entry", "rows", "failures"};
    for (const SavedReadSummary& read : reads)
        table.rows.push_back({{std::to_string(read.id), true},
                              {format_date_time(read.saved_at), false},
                              {utf8_of(read.entry), false},
                              {std::to_string(read.rows), true},
                              {std::to_string(read.failures), true}});
    return table;
}

void add_history_command(CLI::App& app, CliRun& run) {
    CLI::App* history = app.add_subcommand(
        "history", "The saved reads (DELIST_DATA_DIR, else ~/.local/share/delist)");
    // Exactly one of list, show, diff or delete must follow history.
    history->require_subcommand(1);

    auto list_options = std::make_shared<HistoryOptions>();
    CLI::App* list = history->add_subcommand("list", "Every saved read, newest first");
    add_format(list, *list_options, true);
    // exit_status is set only after the work returns; a thrown CliError leaves it unchanged and is
    // reported by main.
    list->callback([list_options, &run] {
        run_list(*list_options);
        run.exit_status = kExitOk;
    });

    auto show_options = std::make_shared<HistoryOptions>();
    CLI::App* show = history->add_subcommand("show", "A saved read, as read writes it");
    add_id(show, "ID", show_options->id, "The saved read");
    add_format(show, *show_options, true);
    show->callback([show_options, &run] {
        run_show(*show_options);
        run.exit_status = kExitOk;
    });

    auto diff_options = std::make_shared<HistoryOptions>();
    CLI::App* diff = history->add_subcommand(
        "diff", "Items new, gone and moved to another delisting slot between two saved reads");
    add_id(diff, "ID1", diff_options->id, "The earlier read");
    add_id(diff, "ID2", diff_options->later_id, "The later read");
    add_format(diff, *diff_options, true);
    diff->callback([diff_options, &run] {
        run_diff(*diff_options);
        run.exit_status = kExitOk;
    });

    auto delete_options = std::make_shared<HistoryOptions>();
    CLI::App* remove = history->add_subcommand("delete", "Delete a saved read");
    add_id(remove, "ID", delete_options->id, "The saved read");
    remove->callback([delete_options, &run] {
        run_delete(*delete_options);
        run.exit_status = kExitOk;
    });
}

}  // namespace delist::cli
