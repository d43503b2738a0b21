#pragma once
// Where and how a command writes its result: standard output or a file, as an aligned table, CSV,
// JSON or JSON lines.

#include <fstream>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/grid.hpp"
#include "store/read_document.hpp"
#include "store/table.hpp"

namespace delist::cli {

enum class OutputFormat { kTable, kCsv, kJson, kJsonl };

// The names a command accepts for --format, in the order its help lists them.
std::vector<std::string> format_names(bool with_jsonl);

// Standard output, or the file of --output (opened, and so checked, before any work is done).
class Output {
  public:
    explicit Output(const std::string& path);
    std::ostream& stream() { return path_.empty() ? std::cout : file_; }
    // A table for a terminal when no format was asked for, JSON otherwise.
    OutputFormat format(const std::string& requested) const;
    // Flushes; a failed write is an error.
    void finish();

  private:
    std::string path_;
    std::ofstream file_;
};

// Every time a document holds is the marketplace's (Beijing time): its top level says so.
constexpr const char* kMarketTimeZone = "+08:00";
Json with_time_zone(Json document);

// {"time_zone", "columns": [9], "cells": [[9] x 25], "icons": [[9] x 25]}
Json grid_json(const Grid& grid);
void write_grid(const Grid& grid, OutputFormat format, std::ostream& out);

}  // namespace delist::cli
