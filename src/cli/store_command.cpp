/*
 * Registers store copy, which copies the local store into a database named by --to, or from one
 * named by --from back into the local file. Exactly one of the two is required, and they exclude
 * each other, so run_copy can tell the direction from whether --to is empty. copy_store does the
 * work, and run_copy maps its result to exit statuses and prints a count for each table.
 */
#include "cli/store_command.hpp"

#include <iostream>
#include <memory>

#include "store/saved_reads.hpp"
#include "store/store_copy.hpp"
#include "text/display_text.hpp"

namespace delist::cli {

namespace {

struct CopyOptions {
    std::string to;
    std::string from;
};

void run_copy(const CopyOptions& options) {
    const StoreLocation local{default_reads_path(), {}};
    // Exactly one option is set, so an empty --to means --from was given.
    const bool up = !options.to.empty();
    const StoreLocation shared = location_of(up ? options.to : options.from);
    const CopyResult result = up ? copy_store(local, shared) : copy_store(shared, local);
    // A refused copy ends with kExitFailure and any other unsuccessful result with kExitNothing,
    // so the exit status tells the two apart.
    if (result.refused) throw CliError(kExitFailure, result.error);
    // Most often a database that cannot be reached.
    if (!result.ok()) throw CliError(kExitNothing, result.error);
    // Each copied table prints one line, its name followed by a count such as "12 copied".
    for (const CopiedTable& table : result.tables)
        std::cout << table.table << ": " << table.rows << " copied\n";
    // Going up prints the local file first and the database second; going down prints them the
    // other way round.
    std::cout << "copied " << visible_text(location_words(up ? local : shared)) << " to "
              << visible_text(location_words(up ? shared : local)) << '\n';
}

}  // namespace

void add_store_command(CLI::App& app, CliRun& run) {
    CLI::App* store = app.add_subcommand(
        "store", "The store itself: the local file, or the database DELIST_DATABASE_URL names");
    store->require_subcommand(1);
    auto options = std::make_shared<CopyOptions>();
    CLI::App* copy = store->add_subcommand(
        "copy",
        "Copy saved reads, jobs, watches and rank samples with their ids and times; run again "
        "after a failure, it copies what is missing");
    auto* to = copy->add_option("--to", options->to,
                                "From the local file to this database (a libpq URI or "
                                "connection string)");
    auto* from =
        copy->add_option("--from", options->from, "From this database back to the local file");
    // Excludes is set in both directions, so the pair is rejected whichever comes first, and
    // require_option(1) then demands exactly one of them.
    to->excludes(from);
    from->excludes(to);
    copy->require_option(1);
    copy->callback([options, &run] {
        run_copy(*options);
        // The status is set only after run_copy returns; a thrown CliError leaves the status to
        // whatever catches it.
        run.exit_status = kExitOk;
    });
}

}  // namespace delist::cli
