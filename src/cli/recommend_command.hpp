#pragma once
// `delist-cli recommend`: the slots ranked for one own item, or a plan for several.

#include <CLI/CLI.hpp>

#include "cli/cli_run.hpp"

namespace delist::cli {

void add_recommend_command(CLI::App& app, CliRun& run);

}  // namespace delist::cli
