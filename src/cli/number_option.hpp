#pragma once
// A check for options that take a whole number, telling the range in the user's terms.

#include <CLI/CLI.hpp>

namespace delist::cli {

// Accepts a whole number from min to max; anything else is "must be a number from MIN to MAX".
CLI::Validator number_from_to(long long min, long long max);

}  // namespace delist::cli
