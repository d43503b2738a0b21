#pragma once
// `delist-cli auth login|status|logout`: the seller's authorization of the own application.

#include <CLI/CLI.hpp>

#include "cli/cli_run.hpp"

namespace delist::cli {

void add_auth_command(CLI::App& app, CliRun& run);

}  // namespace delist::cli
