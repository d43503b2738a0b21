#pragma once
// `delist-cli history list | show ID | diff ID1 ID2 | delete ID`: the saved reads.

#include <CLI/CLI.hpp>

#include "cli/cli_run.hpp"
#include "store/read_compare.hpp"
#include "store/read_document.hpp"
#include "store/saved_reads.hpp"
#include "store/table.hpp"

namespace delist::cli {

// [{"id", "entry", "caption", "saved_at", "rows", "failures"}, ...]
Json history_list_json(const std::vector<SavedReadSummary>& reads);
Table history_list_table(const std::vector<SavedReadSummary>& reads);

void add_history_command(CLI::App& app, CliRun& run);

}  // namespace delist::cli
