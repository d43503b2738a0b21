#pragma once
// `delist-cli export`: a rows file or a saved read as a spreadsheet (CSV or xlsx).

#include <CLI/CLI.hpp>

#include "cli/cli_run.hpp"

namespace delist::cli {

void add_export_command(CLI::App& app, CliRun& run);

}  // namespace delist::cli
