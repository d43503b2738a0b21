#pragma once
// Where the store lives: the local SQLite file by default, a shared PostgreSQL database when
// DELIST_DATABASE_URL names one, or else when the data folder's setting (written by the window's
// "账户" page) does.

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
// DELIST_DATABASE_URL when set, else the setting beside the file when it names a database, else
// the file.
StoreLocation store_location(const std::filesystem::path& file);

// The setting beside the store's file: "database-url" in the data folder.
std::filesystem::path database_setting_path(const std::filesystem::path& file);
// The database the setting names; empty when there is none or it is unusable (too long, more
// than one line, control characters).
std::string saved_database_url(const std::filesystem::path& file);
// Writes the setting (empty: the local file again), whole or not at all, readable by its owner
// only. Refused when the address holds a password: secrets never go into settings files (libpq
// reads them from ~/.pgpass).
bool save_database_url(const std::filesystem::path& file, const std::string& url,
                       std::string& error);
// True when the address or connection string carries a password.
bool names_password(std::string_view url);
// A location given on the command line: a PostgreSQL URI or connection string ("key=value ..."),
// else a file path.
StoreLocation location_of(const std::string& text);
// For messages: the file, or the database's address without its password.
std::string location_words(const StoreLocation& where);

}  // namespace delist
