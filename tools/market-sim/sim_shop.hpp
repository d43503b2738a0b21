#pragma once
// The seller's own shop in the sim: the authorize and token addresses (OAuth 2), the sessions
// they hand out, and the shop's items with the calls that read and change them. Every change is
// written to a journal. Texts are UTF-8.

#include <condition_variable>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sim_catalog.hpp"
#include "sim_gateway.hpp"

namespace delist::sim {

struct ShopItem {
    std::string id;
    std::string title;  // UTF-8
    int num = 0;
    bool on_sale = true;
    std::time_t list_time = 0;  // UTC seconds; shown in Beijing time
    std::time_t delist_time = 0;
    int sales = 0;  // what its page shows sold
    int shop = 0;   // 0 the first shop, 1 the second
};

// An answer of the authorize or token address: an HTTP status, a Location or a body.
struct OAuthAnswer {
    int status = 200;
    std::string location;
    std::string body;
    std::string type = "application/json;charset=UTF-8";
};

class SimShop {
  public:
    static constexpr int kItemCount = 12;
    // The seller application the shop trusts (the sim's item application).
    static constexpr const char* kClientId = "47395061";
    static constexpr const char* kClientSecret = "7e41c9d05b28f3a6e17d4c90b25a8f3e";
    static constexpr const char* kSellerNick = "\xE6\xA8\xA1\xE6\x8B\x9F\xE5\xB0\x8F\xE5\xBA\x97";
    // A second shop of the same agency, with items of its own (ids from 7000000000201).
    static constexpr const char* kSecondNick = "\xE7\xAC\xAC\xE4\xBA\x8C\xE5\xB0\x8F\xE5\xBA\x97";
    static constexpr int kSecondItemCount = 4;
    static const char* nick_of(int shop) { return shop == 1 ? kSecondNick : kSellerNick; }

    SimShop(std::uint64_t seed, std::time_t clock_base);
    // The clock that listing times follow (the catalog's, which tests move); the machine's by
    // default. Sessions keep the machine's clock.
    void set_clock(const SimCatalog* clock) { clock_ = clock; }
    ~SimShop();

    // GET /oauth2/authorize: the seller agrees at once; redirects to redirect_uri with code and
    // state, or shows the code when there is no redirect address.
    OAuthAnswer authorize(const SimParams& params);
    // The shop the seller authorizes from now on (0 the first, 1 the second): the codes handed
    // out after it, and the sessions they give, act for that shop alone.
    void login_as(int shop);
    // POST /oauth2/token: grant_type authorization_code or refresh_token.
    OAuthAnswer token(const SimParams& params);

    // True for the gateway methods this shop answers.
    static bool is_shop_method(const std::string& method);
    // The answer to a shop method whose signature was checked. An item.get of an item that is
    // not the shop's gives nothing (the catalog answers it); one without a session gets the
    // public fields only, as any application's look-up does.
    std::optional<std::string> answer(const std::string& method, const SimParams& params);

    // Fault switches.
    void fail_listing(int times);            // the next `times` listings fail
    void hang_method(const std::string& m);  // calls of m never answer ("" none)
    // Calls of m are applied only after delay_ms, and answered then (after a client's time-out
    // shorter than that has given up): "" none.
    void apply_late(const std::string& m, int delay_ms);
    // taobao.item.get gives the item's num as this JSON text ("" leaves num out) instead of the
    // quantity; nothing goes back to the quantity.
    void set_num_answer(const std::string& id, std::optional<std::string> json);
    // Keeps the shop (items, sessions, serials) in the file: read from it now when it exists,
    // written after every change, so that a restarted sim goes on where the last one stopped.
    // False when the file exists and cannot be read.
    bool keep_state(const std::string& path);
    void expire_sessions();                 // every session handed out so far expires now
    void set_session_seconds(int seconds);  // lifetime of the tokens handed out from now on
    void stop();                            // releases hanging calls (the server stops)
    // The shop as it opened: its first items again, no journal, no fault switches. Sessions
    // handed out stay good, so that a process's tests can each start from the same shop.
    void reset();
    // The item's information address answers 404 (its sales cannot be read) while hidden.
    void hide_sales(const std::string& id, bool hidden);
    // Calls of m with a good session get `body` as their answer (empty body: the real one again);
    // a hostile gateway for the client's checks.
    void replace_answer(const std::string& m, std::string body);

    // The first shop's items; items(1) the second shop's.
    std::vector<ShopItem> items(int shop = 0) const;
    std::optional<ShopItem> item(const std::string& id) const;
    // The shop's item as its public item page shows it (GBK title, its sales), for the item
    // page and its information answer; nothing when the item is not the shop's.
    std::optional<SimItem> page_item(const std::string& id) const;
    // Opens `count` more items (ids going on from the last), for shops of several pages.
    void add_items(int count);
    // Puts an item off sale as the seller would by hand (journalled).
    void take_off_sale(const std::string& id);
    // Takes the item off sale and puts it back on sale now, as a relisting does (journalled):
    // it delists a week from now.
    void relist(const std::string& id);
    // The nick of the shop an item is in (UTF-8), or nothing.
    std::optional<std::string> seller_of(const std::string& id) const;
    // Every change: "delisting <id>", "listing <id> num=<n>", "token <n>" ...; a change made
    // through the gateway names the session that made it first ("session=<n> delisting <id>",
    // n the serial of its "token <n>").
    std::vector<std::string> journal() const;
    // How often the item was taken off sale through the gateway.
    int delistings(const std::string& id) const;

  private:
    struct Session {
        std::time_t expires = 0;
        int shop = 0;
        long serial = 0;
    };
    struct Refresh {
        std::time_t expires = 0;
        int shop = 0;
    };

    void add_items_locked(int count);
    void add_second_shop_locked();
    std::string issue_tokens_locked(std::time_t now, int shop);
    // Empty when the call's session is good, else the error answer.
    std::string session_error_locked(const SimParams& params, std::time_t now) const;
    std::string item_json_locked(const ShopItem& item, const std::string& fields,
                                 bool with_session = true) const;
    void record_locked(std::string entry);
    void save_locked() const;
    bool load_locked(const std::string& text);

    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool stopped_ = false;
    std::uint64_t seed_;
    std::time_t clock_base_;
    std::map<std::string, ShopItem> items_;
    std::vector<std::string> order_;
    std::vector<std::string> second_order_;
    struct Code {
        std::string redirect_uri;
        int shop = 0;
    };
    std::map<std::string, Code> codes_;
    int login_shop_ = 0;
    std::map<std::string, Session> sessions_;
    std::map<std::string, Refresh> refreshes_;
    std::vector<std::string> journal_;
    std::map<std::string, int> delistings_;
    long serial_ = 0;
    int session_seconds_ = 86400;
    int listing_failures_ = 0;
    std::string hang_;
    std::string late_;
    int late_ms_ = 0;
    std::map<std::string, std::string> num_answers_;
    std::string state_path_;
    std::map<std::string, std::string> replaced_;
    std::set<std::string> salesless_;
    const SimCatalog* clock_ = nullptr;
};

}  // namespace delist::sim
