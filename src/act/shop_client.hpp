#pragma once
// The seller's shop through the Open Platform: the items on sale, one item's state, and the two
// calls that change it (off sale, on sale). Every call is signed with the seller's own
// application and carries the seller's session; the changing calls are spaced to keep the
// platform's call limit.

// Clocks and durations; <chrono> itself holds a literal that the GBK execution charset cannot take.
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "act/oauth.hpp"
#include "text/time.hpp"

namespace delist {

// Why a call did not do its job. Nothing in it is secret.
struct ShopFailure {
    std::string code;  // the gateway's code ("27"), or the web's outcome ("no_connection")
    std::string message;
    std::string sub_code;
    std::string sub_message;
    bool session_refused = false;  // the session is missing, invalid or expired
    bool no_answer = false;        // the gateway could not be reached or did not answer

    // "27 Invalid session (session-expired: session has expired)"
    std::string text() const;
};

// An item is put back on sale with the quantity it had; one outside this range is never taken
// off sale.
constexpr long long kMaxQuantity = 999999;

struct ShopItem {
    std::string id;
    Text title;
    int num = 0;              // 0 when the answer holds no good quantity
    std::string num_problem;  // why the quantity is not good, or empty
    bool on_sale = false;
    DateTime list_time;
    DateTime delist_time;
};

// Minutes from Sunday 00:00 of the time's week (0 ... 10079): an item's weekly delisting slot.
int minute_of_week(const DateTime& t);
// The distance between two weekly slots, in minutes (0 ... 5040).
int slot_distance(const DateTime& a, const DateTime& b);

class ShopClient {
  public:
    static constexpr int kMaxPageSize = 200;
    // 100,000 items, more than any shop holds: a listing that claims more is not believed.
    static constexpr int kMaxPages = 500;

    // write_calls_per_second: at most this many changing calls a second (at least 1).
    ShopClient(SellerSession session, OAuthClient application, double write_calls_per_second = 2);

    // Every item on sale, all pages.
    std::optional<std::vector<ShopItem>> on_sale_items(ShopFailure& failure);
    std::optional<ShopItem> item(const std::string& id, ShopFailure& failure);
    bool take_off_sale(const std::string& id, ShopFailure& failure);
    // Sends exactly num, which must be a good quantity (1 to kMaxQuantity).
    bool put_on_sale(const std::string& id, int num, ShopFailure& failure);
    // How long a call waits for its answer (by default the web's 30 s of silence).
    void set_answer_timeout(std::chrono::milliseconds timeout) { answer_timeout_ = timeout; }

  private:
    struct Param {
        const char* key;
        std::string value;
    };
    // The answer's "<method>_response" object as JSON text, or nothing with the failure.
    std::optional<std::string> call(const std::string& method, const std::vector<Param>& params,
                                    bool changes, ShopFailure& failure);

    SellerSession session_;
    OAuthClient application_;
    std::chrono::milliseconds write_spacing_;
    std::chrono::steady_clock::time_point last_write_{};
    std::chrono::milliseconds answer_timeout_;
};

// DELIST_WRITE_CALLS_PER_SECOND when set to a positive number, else 2.
double write_calls_per_second();

}  // namespace delist
