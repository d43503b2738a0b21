#pragma once
// Failures told in the command line's words (plain English, UTF-8); scripts branch on the code.

#include <string>
#include <vector>

#include "market/failure.hpp"

namespace delist::cli {

// "connection timed out", "item page: HTTP 404", "gateway error 29: Invalid app Key".
std::string failure_reason(const Failure& failure);
// The own item's failures on one line: "look-up: ...; sales: ...".
std::string own_item_failure_reason(const std::vector<Failure>& failures);

}  // namespace delist::cli
