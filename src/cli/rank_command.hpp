#pragma once
// `delist-cli rank`: where the own items stand on a keyword's result pages, from the pages alone;
// `delist-cli effect`: whether a relisting moved its item up, against the keyword's other items.

#include <CLI/CLI.hpp>

#include "cli/cli_run.hpp"

namespace delist::cli {

void add_rank_command(CLI::App& app, CliRun& run);
void add_effect_command(CLI::App& app, CliRun& run);

}  // namespace delist::cli
