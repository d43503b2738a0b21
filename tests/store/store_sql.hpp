#pragma once
// One SQL text run on the store outside the store's classes: on the local file at path, or on the
// database DELIST_DATABASE_URL names.

#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "postgres_server.hpp"
#include "store/database.hpp"

namespace delist::test {

// The first column of the last row, if any; empty when the text fails.
inline std::string store_sql(const std::filesystem::path& path, const std::string& text) {
    std::string value;
    if (!on_postgresql()) {
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(
            db, text.c_str(),
            [](void* out, int columns, char** values, char**) {
                if (columns > 0 && values[0] != nullptr)
                    *static_cast<std::string*>(out) = values[0];
                return 0;
            },
            &value, nullptr);
        sqlite3_close(db);
        return value;
    }
    std::string error;
    const auto db = Database::open(store_location(path), Database::Mode::write, error);
    if (db == nullptr) return value;
    try {
        // As text, whatever the column's type.
        db->sql() << "SELECT (" + text + ")::text", soci::into(value);
    } catch (const soci::soci_error&) {
        value.clear();
    }
    return value;
}

}  // namespace delist::test
