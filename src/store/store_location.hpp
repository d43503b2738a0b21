#pragma once
// Where the store lives: the local SQLite file by default, a shared PostgreSQL database when
// DELIST_DATABASE_URL names one.

#include <filesystem>
#include <string>
#include <string_view>

namespace delist {

// Programs that share a database wait this long for each other's locks.
inline constexpr int kBusyTimeoutMs = 10000;

struct StoreLocation {
    std::filesystem::path file;  // the SQLite file, when url is empty
    std::string url;             // a libpq connection string or URI
};

// "postgres://..." or "postgresql://...".
bool is_postgresql_uri(std::string_view text);
// DELIST_DATABASE_URL when set, else the file.
StoreLocation store_location(const std::filesystem::path& file);
// A location given on the command line: a PostgreSQL URI or connection string ("key=value ..."),
// else a file path.
StoreLocation location_of(const std::string& text);
// For messages: the file, or the database's address without its password.
std::string location_words(const StoreLocation& where);

}  // namespace delist
