#pragma once
// `delist-cli watch add | list | remove ID | run`: keywords read again every few hours, each run
// compared with the watch's previous read and told as a digest.

#include <CLI/CLI.hpp>

#include "cli/cli_run.hpp"

namespace delist::cli {

void add_watch_command(CLI::App& app, CliRun& run);

}  // namespace delist::cli
