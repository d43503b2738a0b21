#pragma once
// Items' sales addresses as their pages last named them, kept in a small SQLite file beside the
// sellers' levels, so a read within the week asks the address at once and reads no item page.
// An item keeps its address; one that stops answering is forgotten by the reader and found on the
// page again. What the file gives back is checked as a page's word is (market/item_page.hpp). A
// file that cannot be used costs only the savings: every item page is read, and error() says why.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "market/item_page.hpp"

namespace delist {

class Database;

// sales-addresses.sqlite in the saved reads' folder.
std::filesystem::path default_address_cache_path();

class SalesAddressStore : public SalesAddressCache {
  public:
    static constexpr int kDefaultHours = 7 * 24;

    // now gives seconds since the epoch. Addresses older than hours are not used and are removed
    // when the file is opened.
    explicit SalesAddressStore(const std::filesystem::path& path = default_address_cache_path(),
                               int hours = kDefaultHours, std::function<std::int64_t()> now = {});
    ~SalesAddressStore() override;
    SalesAddressStore(const SalesAddressStore&) = delete;
    SalesAddressStore& operator=(const SalesAddressStore&) = delete;

    bool ok() const;
    std::string error() const;

    std::optional<SalesSource> source_of(const Text& item_id) override;
    void keep(const Text& item_id, const SalesSource& source) override;
    void forget(const Text& item_id) override;

  private:
    mutable std::mutex mutex_;
    std::unique_ptr<Database> db_;
    std::int64_t max_age_ = 0;  // seconds
    std::function<std::int64_t()> now_;
    std::string error_;
};

}  // namespace delist
