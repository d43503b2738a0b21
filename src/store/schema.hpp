#pragma once
// The store's tables, one versioned chain of steps per engine: a file or database of an older
// version is brought up to date step by step, one written by a newer program is refused.

#include <string>

#include "store/database.hpp"

namespace delist {

inline constexpr int kStoreSchemaVersion = 9;

// False, with error saying why, when the database cannot be used: it cannot be read, it was
// written by a newer program, it holds another program's tables, or a step failed (nothing of
// it is kept then).
bool bring_schema_up_to_date(Database& db, std::string& error);

}  // namespace delist
