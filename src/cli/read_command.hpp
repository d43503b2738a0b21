#pragma once
// `delist-cli read`: a search read for a keyword or a search link, written as rows.

#include <CLI/CLI.hpp>
#include <string>

#include "cli/cli_run.hpp"

namespace delist::cli {

void add_read_command(CLI::App& app, CliRun& run);

// --keyword or --link, exactly one: a keyword holds no "/", a link does, both UTF-8.
void add_search_entry(CLI::App* command, std::string& keyword, std::string& link,
                      const std::string& link_help);

}  // namespace delist::cli
