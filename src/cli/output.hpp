#pragma once
// Where and how a command writes its result: standard output or a file, as an aligned table, CSV,
// JSON or JSON lines.

#include <CLI/CLI.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/grid.hpp"
#include "store/atomic_file.hpp"
#include "store/read_document.hpp"
#include "store/table.hpp"

namespace delist::cli {

enum class OutputFormat { kTable, kCsv, kJson, kJsonl };

// The names a command accepts for --format, in the order its help lists them.
std::vector<std::string> format_names(bool with_jsonl);

// --output: no path and "-" are standard output; an empty path is a usage error.
CLI::Option* add_output_option(
    CLI::App* command, std::string& path,
    const std::string& description =
        "Write to FILE instead of standard output (- is standard output)");
bool is_standard_output(const std::string& path);

// Standard output, or the file of --output. A file is written beside its place and put there by
// finish(), so a failure leaves an old file as it was; a command creates its Output once its
// input has been read and checked.
class Output {
  public:
    explicit Output(const std::string& path);
    std::ostream& stream();
    // A table for a terminal when no format was asked for, JSON otherwise.
    OutputFormat format(const std::string& requested) const;
    // Flushes and puts a file in place; a failed write is an error.
    void finish();

  private:
    std::optional<AtomicFile> file_;
};

// Every time a document holds is the marketplace's (Beijing time): its top level says so.
constexpr const char* kMarketTimeZone = "+08:00";
Json with_time_zone(Json document);

// {"time_zone", "columns": [9], "cells": [[9] x 25], "icons": [[9] x 25]}
Json grid_json(const Grid& grid);
void write_grid(const Grid& grid, OutputFormat format, std::ostream& out);

}  // namespace delist::cli
