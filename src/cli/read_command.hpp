#pragma once
// `delist-cli read`: a search read for a keyword or a search link, written as rows.

#include <CLI/CLI.hpp>

#include "cli/cli_run.hpp"

namespace delist::cli {

void add_read_command(CLI::App& app, CliRun& run);

}  // namespace delist::cli
