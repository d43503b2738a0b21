#pragma once
// `delist-cli shop`: the seller's items on sale with the weekday and hour each delists now.

#include <CLI/CLI.hpp>

#include "cli/cli_run.hpp"

namespace delist::cli {

void add_shop_command(CLI::App& app, CliRun& run);

}  // namespace delist::cli
