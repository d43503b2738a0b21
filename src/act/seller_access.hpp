#pragma once
// The shop of a seller who uses this machine, as the command line and the window both open it:
// DELIST_SESSION when set, else the session of the chosen shop kept in the secret store of the
// data folder (renewed when it is about to expire), signed with the own application and its
// write-call limit.

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "act/relist_runner.hpp"
#include "act/shop_client.hpp"

namespace delist {

struct SellerShop {
    std::optional<ShopClient> shop;
    std::string nick;     // the shop acted on (empty for DELIST_SESSION)
    std::string why_not;  // when there is no shop: why (never a secret)
    // No shop was chosen: several are kept and none was asked for, or the one asked for is not
    // kept (why_not names the shops).
    bool choice_needed = false;
    std::string notice;  // the secret store's notice (no Secret Service reachable), if any
};

// The shop named `wanted`, else the only one kept.
SellerShop open_seller_shop(const std::filesystem::path& data_dir, const std::string& wanted = {});

// Every shop a runner holds a session for, each opened when first asked for.
class SellerShops {
  public:
    explicit SellerShops(const std::filesystem::path& data_dir);
    // The client of a job's shop (empty: the only shop, as jobs of the days of one shop are),
    // or none when this machine holds no usable session for it, and why.
    ShopChoice shop_for(const std::string& nick);
    // The kept shops (empty with DELIST_SESSION, which stands for whichever shop it is).
    const std::vector<std::string>& nicks() const { return nicks_; }
    // Why no shop at all can be acted for, or empty.
    const std::string& problem() const { return problem_; }
    const std::string& notice() const { return notice_; }

  private:
    struct Opened {
        std::string nick;
        std::optional<ShopClient> shop;
        std::string why_not;
    };
    std::filesystem::path data_dir_;
    std::vector<std::string> nicks_;
    std::deque<Opened> opened_;  // stays where it is while more are opened
    std::string problem_;
    std::string notice_;
};

}  // namespace delist
