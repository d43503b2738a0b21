#pragma once
// delist-cli store copy: the local store to a shared database (--to) or back (--from).

#include <CLI/CLI.hpp>

#include "cli/cli_run.hpp"

namespace delist::cli {

void add_store_command(CLI::App& app, CliRun& run);

}  // namespace delist::cli
