#pragma once
// `delist-cli mark`: the sales grid of a rows file, every filled cell marked against the own
// item's sales.

#include <CLI/CLI.hpp>

#include "cli/cli_run.hpp"

namespace delist::cli {

void add_mark_command(CLI::App& app, CliRun& run);

}  // namespace delist::cli
