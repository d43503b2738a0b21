#pragma once
// The GBK pages the sim serves: search result pages, item pages, the item-information answers
// those pages name, and the notice file. `host` is the host[:port] the request was sent to.

#include <string>
#include <vector>

#include "sim_catalog.hpp"

namespace delist::sim {

constexpr int kItemsPerPage = 40;

// ranked: the items in their order on the pages (the ranking model), instead of the keyword's
// own order.
std::string search_page(const SimCatalog& catalog, const std::string& keyword, int offset,
                        const std::string& host, const std::vector<SimItem>* ranked = nullptr);
// Empty when the id is unknown. An item of the foreign-address hook names foreign_info as its
// information address.
std::string item_page(const SimCatalog& catalog, const std::string& id, const std::string& host,
                      const std::string& foreign_info);
// The page of an item sold by the seller of that (GBK) nick.
std::string item_page(const SimItem& item, const std::string& nick, const std::string& host,
                      const std::string& foreign_info);
std::string shop_info_answer(const SimItem& item);
std::string tmall_info_answer(const SimItem& item);
std::string notice_file(const std::string& status);
// What a marketplace that suspects a robot answers instead of results: its login page (a login
// form) and a human check (a slider with its verification script). Neither has a result list.
std::string login_page();
std::string slider_page();

}  // namespace delist::sim
