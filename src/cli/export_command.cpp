/*
 * Runs the export subcommand: takes rows from a rows file or from a saved read, turns them into a
 * table, and writes it as CSV to a file or standard output, or as xlsx to a file. The option group
 * requires exactly one source, and --format and --output are required, before run_export runs.
 */
#include "cli/export_command.hpp"

#include <memory>

#include "cli/output.hpp"
#include "cli/rows_input.hpp"
#include "store/saved_read_document.hpp"
#include "store/xlsx_export.hpp"

namespace delist::cli {

namespace {

struct ExportOptions {
    std::string rows;
    ReadId saved = 0;
    std::string format;
    std::string output;
};

ItemRows rows_of(const ExportOptions& options) {
    // --rows takes precedence; the option group already makes sure --saved was not given with it.
    if (!options.rows.empty()) return load_rows_file(options.rows).rows;
    ReadStore store;
    // An unreachable store exits with 4 when a shared database is configured and with 1 for the
    // local file.
    if (!store.ok())
        throw CliError(store_failure_status(),
                       "the saved reads are not available: " + store.error());
    std::optional<SavedRead> read = store.load(options.saved);
    if (read) return std::move(read->rows);
    // An empty store error means the read simply does not exist; otherwise the store's own error
    // is shown.
    throw CliError(kExitFailure, store.error().empty()
                                     ? "there is no saved read " + std::to_string(options.saved)
                                     : store.error());
}

void run_export(const ExportOptions& options, CliRun& run) {
    // xlsx is written to a file by name, so standard output is refused, and this happens before
    // any rows are read.
    if (options.format == "xlsx" && is_standard_output(options.output))
        throw CliError(kExitUsage, "--format xlsx needs --output FILE");
    const Table table = item_rows_table(rows_of(options));
    if (options.format == "xlsx") {
        std::string error;
        if (!write_xlsx(table, options.output, error)) throw CliError(kExitFailure, error);
    } else {
        Output output(options.output);
        write_csv(table, output.stream());
        // The table is written in full before finish is called on the output.
        output.finish();
    }
    run.exit_status = kExitOk;
}

}  // namespace

void add_export_command(CLI::App& app, CliRun& run) {
    auto options = std::make_shared<ExportOptions>();
    CLI::App* command =
        app.add_subcommand("export", "Write the rows of a read to a spreadsheet file");
    CLI::Option_group* source = command->add_option_group("source", "What to export (one of them)");
    source->add_option("--rows", options->rows,
                       "A rows file: json, jsonl or csv output of read (- is standard input)");
    source->add_option("--saved", options->saved, "A saved read (see history list)");
    source->require_option(1);
    command->add_option("--format", options->format, "csv (UTF-8 with a byte-order mark) or xlsx")
        ->check(CLI::IsMember({"csv", "xlsx"}))
        ->required();
    add_output_option(command, options->output, "The file to write (- is standard output)")
        ->required();
    command->callback([options, &run] { run_export(*options, run); });
}

}  // namespace delist::cli
