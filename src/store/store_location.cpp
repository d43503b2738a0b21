#include "store/store_location.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "store/atomic_file.hpp"

namespace delist {

bool is_postgresql_uri(std::string_view text) {
    return text.starts_with("postgres://") || text.starts_with("postgresql://");
}

namespace {

// A connection string is one short line.
constexpr std::size_t kMaxSettingBytes = 4096;

bool usable_setting(std::string_view url) {
    return url.size() <= kMaxSettingBytes && std::none_of(url.begin(), url.end(), [](char c) {
               return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
           });
}

}  // namespace

StoreLocation store_location(const std::filesystem::path& file) {
    if (const char* url = std::getenv("DELIST_DATABASE_URL"); url != nullptr && *url != '\0')
        return {file, url};
    return {file, saved_database_url(file)};
}

std::filesystem::path database_setting_path(const std::filesystem::path& file) {
    return file.parent_path() / "database-url";
}

std::string saved_database_url(const std::filesystem::path& file) {
    std::ifstream in(database_setting_path(file), std::ios::binary);
    if (!in) return {};
    // One byte more than a usable setting holds tells an oversized one.
    std::string text(kMaxSettingBytes + 2, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return usable_setting(text) ? text : std::string();
}

bool save_database_url(const std::filesystem::path& file, const std::string& url,
                       std::string& error) {
    if (!usable_setting(url)) {
        error = "not a database address (too long, or more than one line)";
        return false;
    }
    if (names_password(url)) {
        error = "the address holds a password: keep it in ~/.pgpass instead";
        return false;
    }
    const std::filesystem::path path = database_setting_path(file);
    if (url.empty()) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
        if (ec) error = "cannot remove " + path.string() + ": " + ec.message();
        return !ec;
    }
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    AtomicFile setting(path);
    if (!setting.ok()) {
        error = setting.error();
        return false;
    }
    ::chmod(setting.write_path().c_str(), S_IRUSR | S_IWUSR);
    setting.stream() << url << '\n';
    if (!setting.commit()) {
        error = setting.error();
        return false;
    }
    return true;
}

bool names_password(std::string_view url) {
    if (url.find("password") != std::string_view::npos) return true;
    if (!is_postgresql_uri(url)) return false;
    // postgres://user:password@host/...
    const std::size_t start = url.find("://") + 3;
    const std::size_t at = url.find('@', start);
    const std::size_t colon = url.find(':', start);
    return at != std::string_view::npos && colon != std::string_view::npos && colon < at;
}

StoreLocation location_of(const std::string& text) {
    if (is_postgresql_uri(text) || text.find('=') != std::string::npos) return {{}, text};
    return {text, {}};
}

std::string location_words(const StoreLocation& where) {
    if (where.url.empty()) return where.file.string();
    std::string words = where.url;
    if (is_postgresql_uri(words)) {
        // postgres://user:password@host/...: the password stays out of messages.
        const std::size_t start = words.find("://") + 3;
        const std::size_t at = words.find('@', start);
        const std::size_t colon = words.find(':', start);
        if (at != std::string::npos && colon != std::string::npos && colon < at)
            words.replace(colon, at - colon, ":***");
    }
    if (const std::size_t key = words.find("password"); key != std::string::npos) {
        // password=x, password = x, or ?password=x&... in a URI.
        std::size_t from = words.find('=', key);
        if (from == std::string::npos) return words;
        from = words.find_first_not_of(' ', from + 1);
        if (from == std::string::npos) return words;
        const std::size_t end = words.find_first_of(" &", from);
        words.replace(from, end == std::string::npos ? std::string::npos : end - from, "***");
    }
    return words;
}

}  // namespace delist
