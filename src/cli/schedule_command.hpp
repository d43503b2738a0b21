#pragma once
// `delist-cli schedule add|list|cancel|run`: relisting jobs of the seller's items, and the run
// that carries out those that are due (what the systemd timer calls every minute).

#include <CLI/CLI.hpp>

#include "cli/cli_run.hpp"

namespace delist::cli {

void add_schedule_command(CLI::App& app, CliRun& run);

}  // namespace delist::cli
