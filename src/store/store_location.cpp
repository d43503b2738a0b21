#include "store/store_location.hpp"

#include <cstdlib>

namespace delist {

bool is_postgresql_uri(std::string_view text) {
    return text.starts_with("postgres://") || text.starts_with("postgresql://");
}

StoreLocation store_location(const std::filesystem::path& file) {
    if (const char* url = std::getenv("DELIST_DATABASE_URL"); url != nullptr && *url != '\0')
        return {file, url};
    return {file, {}};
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
