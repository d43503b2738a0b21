#pragma once
// Sellers' levels as the gateway last gave them, kept in a small SQLite file beside the saved
// reads, so a read within a day asks only about sellers it has not met. Levels change slowly; a
// kept level older than its time is asked again. A file that cannot be used costs only the
// savings: every seller is asked, and error() says why.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "market/search_reader.hpp"
#include "store/cache_file.hpp"

namespace delist {

// seller-levels.sqlite in the saved reads' folder.
std::filesystem::path default_level_cache_path();

// DELIST_LEVEL_CACHE_HOURS (1 to 720) when set to such a number, else 24.
int level_cache_hours();

class SellerLevelStore : public SellerLevelCache {
  public:
    // now gives seconds since the epoch.
    explicit SellerLevelStore(const std::filesystem::path& path = default_level_cache_path(),
                              int hours = level_cache_hours(),
                              std::function<std::int64_t()> now = {});

    bool ok() const { return cache_.ok(); }
    std::string error() const { return cache_.error(); }

    std::optional<Text> level_of(const Text& nick) override;
    void keep(const Text& nick, const Text& level) override;

  private:
    CacheFile cache_;
};

}  // namespace delist
