#pragma once
// Items' sales addresses as their pages last named them, kept in a small SQLite file beside the
// sellers' levels, so a read within the week asks the address at once and reads no item page.
// An item keeps its address; one that stops answering is forgotten by the reader and found on the
// page again. What the file gives back is checked as a page's word is (market/item_page.hpp). A
// file that cannot be used costs only the savings: every item page is read, and error() says why.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "market/item_page.hpp"
#include "store/cache_file.hpp"

namespace delist {

// sales-addresses.sqlite in the saved reads' folder.
std::filesystem::path default_address_cache_path();

class SalesAddressStore : public SalesAddressCache {
  public:
    static constexpr int kDefaultHours = 7 * 24;

    // now gives seconds since the epoch. Addresses older than hours are not used and are removed
    // when the file is opened.
    explicit SalesAddressStore(const std::filesystem::path& path = default_address_cache_path(),
                               int hours = kDefaultHours, std::function<std::int64_t()> now = {});

    bool ok() const { return cache_.ok(); }
    std::string error() const { return cache_.error(); }

    std::optional<SalesSource> source_of(const Text& item_id) override;
    void keep(const Text& item_id, const SalesSource& source) override;
    void forget(const Text& item_id) override;

  private:
    CacheFile cache_;
};

}  // namespace delist
