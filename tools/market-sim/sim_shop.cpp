/*
 * SimShop holds two shops of a seller under one mutex: items_ maps every id to its item, while
 * order_ and second_order_ give each shop's items in order. authorize hands out one-use codes
 * bound to the shop chosen by login_as, token turns a code or a refresh token into a new pair of
 * tokens, and answer checks the session before serving the listing, item, delisting and listing
 * calls. Test hooks (hang, late, replaced answers, listing failures, num answers, hidden sales)
 * change what answer does. Changes are written to the journal and, once keep_state has named a
 * file, saved there after each; released_ wakes calls that are held waiting.
 */
#include "sim_shop.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "sim_encoding.hpp"

namespace delist::sim {

namespace {

constexpr std::time_t kWeek = 7 * 24 * 3600;
constexpr int kMaxPageSize = 200;
// Refresh tokens last 30 days.
constexpr int kRefreshSeconds = 30 * 86400;

const char* const kTitles[] = {
    "\xE6\x98\xA5\xE5\xAD\xA3\xE8\xBF\x9E\xE8\xA1\xA3\xE8\xA3\x99",  // spring dress
    "\xE7\x9F\xAD\xE8\xA2\x96T\xE6\x81\xA4",                         // short-sleeved T-shirt
    "\xE7\x89\x9B\xE4\xBB\x94\xE8\xA3\xA4",                          // jeans
    "\xE9\x92\x88\xE7\xBB\x87\xE5\xBC\x80\xE8\xA1\xAB",              // cardigan
};

// The first pair with that key wins; nullptr when the key is absent.
const std::string* find(const SimParams& params, const std::string& key) {
    for (const auto& [k, v] : params) {
        if (k == key) return &v;
    }
    return nullptr;
}

// Only quotes and backslashes get a backslash; every other byte is copied as is.
std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string sub_error(int code, const std::string& msg, const std::string& sub_code,
                      const std::string& sub_msg) {
    return "{\"error_response\":{\"code\":" + std::to_string(code) +
           ",\"msg\":" + json_string(msg) + ",\"sub_code\":" + json_string(sub_code) +
           ",\"sub_msg\":" + json_string(sub_msg) + "}}";
}

std::string oauth_error(const std::string& error, const std::string& description) {
    return "{\"error\":" + json_string(error) +
           ",\"error_description\":" + json_string(description) + "}";
}

// A fixed 64-bit scramble, so the same seed and index always give the same item values and tokens.
std::uint64_t mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// Padding with commas matches whole entries only: "num_iid,title" does not ask for "num", because
// ",num," is not in ",num_iid,title,". Entries are compared exactly, so a space after a comma
// stops a match.
bool wants(const std::string& fields, const std::string& field) {
    const std::string padded = "," + fields + ",";
    return padded.find("," + field + ",") != std::string::npos;
}

}  // namespace

// The first shop is built before the second; their ids start at 7000000000101 and 7000000000201.
SimShop::SimShop(std::uint64_t seed, std::time_t clock_base)
    : seed_(seed), clock_base_(clock_base) {
    add_items_locked(kItemCount);
    add_second_shop_locked();
}

void SimShop::add_second_shop_locked() {
    for (int i = 0; i < kSecondItemCount; ++i) {
        ShopItem item;
        item.id = std::to_string(7000000000200ULL + static_cast<std::uint64_t>(i) + 1);
        // The +500 makes the second shop's values differ from those of the first shop's item at
        // the same index.
        const std::uint64_t h = mix(seed_ * 1000 + 500 + static_cast<std::uint64_t>(i));
        // Titles start two places further along the list and carry a " B" before the number.
        item.title = std::string(kTitles[(i + 2) % 4]) + " B" + std::to_string(i + 1);
        item.num = 1 + static_cast<int>(h % 200);
        // Delisting falls in the coming week after clock_base_ + 1 hour, then is rounded down to a
        // whole minute (base + 3725 becomes base + 3720), so it can land up to 59 seconds before
        // that hour.
        item.delist_time = clock_base_ + 3600 + static_cast<std::time_t>((h >> 20) % kWeek);
        item.delist_time -= item.delist_time % 60;
        item.list_time = item.delist_time - kWeek;
        item.sales = static_cast<int>((h >> 40) % 600);
        // Marks the item as the second shop's; answer and page listings choose by this value.
        item.shop = 1;
        second_order_.push_back(item.id);
        items_.emplace(item.id, std::move(item));
    }
}

void SimShop::add_items_locked(int count) {
    for (int n = 0; n < count; ++n) {
        // Numbering continues from the current count, so items added later get new ids, and an
        // item gets the same values whenever it is made at the same index with the same seed.
        const int i = static_cast<int>(order_.size());
        ShopItem item;
        item.id = std::to_string(7000000000100ULL + static_cast<std::uint64_t>(i) + 1);
        const std::uint64_t h = mix(seed_ * 1000 + static_cast<std::uint64_t>(i));
        item.title = std::string(kTitles[i % 4]) + " " + std::to_string(i + 1);
        item.num = 1 + static_cast<int>(h % 200);
        // Delisting somewhere in the coming week, on a whole minute.
        item.delist_time = clock_base_ + 3600 + static_cast<std::time_t>((h >> 20) % kWeek);
        item.delist_time -= item.delist_time % 60;
        item.list_time = item.delist_time - kWeek;
        item.sales = static_cast<int>((h >> 40) % 600);
        order_.push_back(item.id);
        items_.emplace(item.id, std::move(item));
    }
}

// Takes the lock itself; the _locked methods expect the caller to hold it already.
void SimShop::add_items(int count) {
    std::lock_guard lock(mutex_);
    add_items_locked(count);
}

// Sets stopped_ and wakes any call held in answer.
SimShop::~SimShop() {
    stop();
}

// Stamps the entry with the wall-clock time; every entry also saves the whole state.
void SimShop::record_locked(std::string entry) {
    journal_.push_back(beijing_text(std::time(nullptr)) + " " + std::move(entry));
    save_locked();
}

// One line a thing: "items <count>", "item <id> <num> <on_sale> <list> <delist>",
// "session <token> <expires> <shop> <serial>", "refresh <token> <expires> <shop>", "serial <n>",
// "delistings <id> <n>".
void SimShop::save_locked() const {
    // Nothing is saved until keep_state has named a file.
    if (state_path_.empty()) return;
    // The count covers the first shop only; the second shop is always rebuilt by the constructor
    // and reset.
    std::string text = "items " + std::to_string(order_.size()) + "\n";
    std::vector<std::string> all = order_;
    all.insert(all.end(), second_order_.begin(), second_order_.end());
    for (const std::string& id : all) {
        const ShopItem& item = items_.at(id);
        text += "item " + id + " " + std::to_string(item.num) + " " + (item.on_sale ? "1" : "0") +
                " " + std::to_string(item.list_time) + " " + std::to_string(item.delist_time) +
                "\n";
    }
    // Sessions, refresh tokens and delisting counts go in map order; authorization codes are not
    // saved, so codes not yet used are lost on a restart.
    for (const auto& [token, session] : sessions_)
        text += "session " + token + " " + std::to_string(session.expires) + " " +
                std::to_string(session.shop) + " " + std::to_string(session.serial) + "\n";
    for (const auto& [token, refresh] : refreshes_)
        text += "refresh " + token + " " + std::to_string(refresh.expires) + " " +
                std::to_string(refresh.shop) + "\n";
    for (const auto& [id, count] : delistings_)
        text += "delistings " + id + " " + std::to_string(count) + "\n";
    text += "serial " + std::to_string(serial_) + "\n";
    // Whole or not at all: a sim killed while writing leaves the last state.
    const std::string temporary = state_path_ + ".tmp";
    if (FILE* file = std::fopen(temporary.c_str(), "wb")) {
        const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
        // The rename happens only when every byte was written and the close succeeded; otherwise
        // the old file stays and the .tmp file is left behind.
        if (std::fclose(file) == 0 && written) std::rename(temporary.c_str(), state_path_.c_str());
    }
}

// Reads whitespace-separated words rather than lines. An unknown kind or a bad record returns
// false, with the records before it already applied.
bool SimShop::load_locked(const std::string& text) {
    std::istringstream lines(text);
    std::string kind;
    while (lines >> kind) {
        if (kind == "items") {
            long count = 0;
            lines >> count;
            // Grows the first shop up to the saved count; a count at or below the current size, or
            // of a million or more, changes nothing. Saved files put this line first, so the item
            // lines that follow find their ids.
            if (count > static_cast<long>(order_.size()) && count < 1000000)
                add_items_locked(static_cast<int>(count - static_cast<long>(order_.size())));
        } else if (kind == "item") {
            std::string id;
            int on_sale = 1;
            ShopItem loaded;
            lines >> id >> loaded.num >> on_sale >> loaded.list_time >> loaded.delist_time;
            const auto it = items_.find(id);
            // An item line for an id not in items_ fails the whole load.
            if (!lines || it == items_.end()) return false;
            it->second.num = loaded.num;
            it->second.on_sale = on_sale != 0;
            it->second.list_time = loaded.list_time;
            it->second.delist_time = loaded.delist_time;
        } else if (kind == "session" || kind == "refresh") {
            std::string token;
            std::time_t expires = 0;
            int shop = 0;
            long serial = 0;
            lines >> token >> expires >> shop;
            if (kind == "session") lines >> serial;
            // Only shops 0 and 1 exist.
            if (!lines || shop < 0 || shop > 1) return false;
            if (kind == "session")
                sessions_[token] = {expires, shop, serial};
            else
                refreshes_[token] = {expires, shop};
        } else if (kind == "delistings") {
            std::string id;
            int count = 0;
            lines >> id >> count;
            if (!lines) return false;
            delistings_[id] = count;
        } else if (kind == "serial") {
            lines >> serial_;
        } else {
            return false;
        }
    }
    return true;
}

// A missing file leaves the state as it is; a readable one is merged in. Either way the path is
// kept and the state is written back at once. A file that does not load returns false, and then no
// path is kept and nothing is saved.
bool SimShop::keep_state(const std::string& path) {
    std::lock_guard lock(mutex_);
    std::ifstream file(path, std::ios::binary);
    if (file) {
        std::ostringstream text;
        text << file.rdbuf();
        if (!load_locked(text.str())) return false;
    }
    state_path_ = path;
    save_locked();
    return true;
}

std::string SimShop::issue_tokens_locked(std::time_t now, int shop) {
    // serial_ also counts authorization codes, so token numbers can skip values. Serial 5 gives
    // "sim-access-5-<tag>" and "sim-refresh-5-<tag>", where the tag is a number below 10^12
    // derived from the seed and serial.
    ++serial_;
    const std::string tag =
        std::to_string(mix(seed_ ^ static_cast<std::uint64_t>(serial_)) % 1000000000000ULL);
    const std::string access = "sim-access-" + std::to_string(serial_) + "-" + tag;
    const std::string refresh = "sim-refresh-" + std::to_string(serial_) + "-" + tag;
    sessions_[access] = {now + session_seconds_, shop, serial_};
    refreshes_[refresh] = {now + kRefreshSeconds, shop};
    record_locked("token " + std::to_string(serial_));
    return "{\"access_token\":" + json_string(access) +
           ",\"token_type\":\"Bearer\",\"expires_in\":" + std::to_string(session_seconds_) +
           ",\"refresh_token\":" + json_string(refresh) +
           ",\"re_expires_in\":" + std::to_string(kRefreshSeconds) +
           ",\"taobao_user_id\":\"220000000" + std::to_string(shop + 1) +
           "\",\"taobao_user_nick\":" + json_string(nick_of(shop)) + "}";
}

OAuthAnswer SimShop::authorize(const SimParams& params) {
    OAuthAnswer answer;
    const std::string* client = find(params, "client_id");
    const std::string* type = find(params, "response_type");
    // Client and response type are checked before the lock is taken; any mismatch is a 400 with no
    // code issued.
    if (!client || *client != kClientId || !type || *type != "code") {
        answer.status = 400;
        answer.body = oauth_error("invalid_client", "unknown client_id or response_type");
        return answer;
    }
    const std::string* redirect = find(params, "redirect_uri");
    const std::string* state = find(params, "state");
    std::lock_guard lock(mutex_);
    ++serial_;
    // "code" followed by a number below 10^8, bound to the given redirect and to the shop login_as
    // chose at this moment.
    const std::string code =
        "code" + std::to_string(mix(seed_ + static_cast<std::uint64_t>(serial_)) % 100000000ULL);
    const std::string target = redirect ? *redirect : std::string();
    codes_[code] = {target, login_shop_};
    // With no redirect or the out-of-band one, the code is returned as plain text instead of a
    // redirect.
    if (target.empty() || target == "urn:ietf:wg:oauth:2.0:oob") {
        answer.type = "text/plain; charset=UTF-8";
        answer.body = "code=" + code + "\n";
        return answer;
    }
    answer.status = 302;
    // Appends with "?" or "&" depending on whether the target already has a query; a missing state
    // still leaves an empty "state=".
    answer.location = target + (target.find('?') == std::string::npos ? "?" : "&") +
                      "code=" + code + "&state=" + (state ? percent_encode(*state) : "");
    return answer;
}

OAuthAnswer SimShop::token(const SimParams& params) {
    OAuthAnswer answer;
    // Grant failures below keep this 400; only a bad client gets 401.
    answer.status = 400;
    const std::string* client = find(params, "client_id");
    const std::string* secret = find(params, "client_secret");
    const std::string* grant = find(params, "grant_type");
    if (!client || !secret || *client != kClientId || *secret != kClientSecret) {
        answer.status = 401;
        answer.body = oauth_error("invalid_client", "client_id or client_secret is wrong");
        return answer;
    }
    const std::time_t now = std::time(nullptr);
    std::lock_guard lock(mutex_);
    int shop = 0;
    if (grant && *grant == "authorization_code") {
        const std::string* code = find(params, "code");
        const auto it = code ? codes_.find(*code) : codes_.end();
        if (it == codes_.end()) {
            answer.body = oauth_error("invalid_grant", "authorize code is invalid or used");
            return answer;
        }
        const std::string* redirect = find(params, "redirect_uri");
        const std::string& expected = it->second.redirect_uri;
        // The redirect must match only when the code was issued for a real redirect; for none or
        // the out-of-band one, any value or none passes.
        if (!expected.empty() && expected != "urn:ietf:wg:oauth:2.0:oob" &&
            (!redirect || *redirect != expected)) {
            answer.body = oauth_error("invalid_grant", "redirect_uri does not match");
            return answer;
        }
        shop = it->second.shop;
        codes_.erase(it);  // a code is good once
    } else if (grant && *grant == "refresh_token") {
        const std::string* refresh = find(params, "refresh_token");
        const auto it = refresh ? refreshes_.find(*refresh) : refreshes_.end();
        if (it == refreshes_.end() || it->second.expires <= now) {
            answer.body = oauth_error("invalid_grant", "refresh token is invalid or expired");
            return answer;
        }
        shop = it->second.shop;
        // Refresh tokens are single use too; the access token issued with it stays good until its
        // own expiry.
        refreshes_.erase(it);
    } else {
        answer.body = oauth_error("unsupported_grant_type", "unknown grant_type");
        return answer;
    }
    answer.status = 200;
    answer.body = issue_tokens_locked(now, shop);
    return answer;
}

// taobao.item.get is not listed, although answer serves it.
bool SimShop::is_shop_method(const std::string& method) {
    return method == "taobao.items.onsale.get" || method == "taobao.item.update.delisting" ||
           method == "taobao.item.update.listing";
}

// Empty when the session is good; missing gives 26, unknown or expired 27. The check is expires <=
// now, so a session expiring this very second already fails.
std::string SimShop::session_error_locked(const SimParams& params, std::time_t now) const {
    const std::string* session = find(params, "session");
    if (!session || session->empty())
        return sub_error(26, "Missing session", "missing-session", "session is required");
    const auto it = sessions_.find(*session);
    if (it == sessions_.end())
        return sub_error(27, "Invalid session", "invalid-sessionkey", "session is not valid");
    if (it->second.expires <= now)
        return sub_error(27, "Invalid session", "session-expired", "session has expired");
    return {};
}

std::string SimShop::item_json_locked(const ShopItem& item, const std::string& fields,
                                      bool with_session) const {
    std::string out = "{\"num_iid\":" + item.id;
    if (wants(fields, "title")) out += ",\"title\":" + json_string(item.title);
    // The quantity and whether it is on sale are the seller's to know.
    if (with_session && wants(fields, "num")) {
        // An override for the item: absent means the real num, a non-empty text goes in as raw
        // JSON, and an empty text leaves num out.
        const auto raw = num_answers_.find(item.id);
        if (raw == num_answers_.end())
            out += ",\"num\":" + std::to_string(item.num);
        else if (!raw->second.empty())
            out += ",\"num\":" + raw->second;
    }
    if (with_session && wants(fields, "approve_status"))
        out += std::string(",\"approve_status\":\"") + (item.on_sale ? "onsale" : "instock") + "\"";
    if (wants(fields, "list_time"))
        out += ",\"list_time\":\"" + beijing_text(item.list_time) + "\"";
    if (wants(fields, "delist_time"))
        out += ",\"delist_time\":\"" + beijing_text(item.delist_time) + "\"";
    if (wants(fields, "nick")) out += ",\"nick\":" + json_string(nick_of(item.shop));
    return out + "}";
}

// Returns no answer only for taobao.item.get with a missing or unknown id; every other outcome is
// an answer, errors included.
std::optional<std::string> SimShop::answer(const std::string& method, const SimParams& params) {
    const std::string* id = find(params, "num_iid");
    std::unique_lock lock(mutex_);
    if (method == "taobao.item.get" && (!id || items_.count(*id) == 0)) return std::nullopt;
    if (!hang_.empty() && hang_ == method) {
        // Never answers: the client's own time-out ends the call.
        released_.wait(lock, [&] { return stopped_ || hang_ != method; });
        return sub_error(15, "Remote service error", "isp.timeout", "the call was dropped");
    }
    if (!late_.empty() && late_ == method) {
        // Applied (and answered) only after the delay: the client has stopped waiting by then.
        const auto delay = std::chrono::milliseconds(late_ms_);
        // Returns the time-out error only if stopped during the delay; otherwise the call is done
        // normally afterwards, for every call of that method.
        if (released_.wait_for(lock, delay, [&] { return stopped_; }))
            return sub_error(15, "Remote service error", "isp.timeout", "the call was dropped");
    }
    const std::string* fields = find(params, "fields");
    // Without a session, taobao.item.get is the public view: num and approve_status are left out.
    if (method == "taobao.item.get" && !find(params, "session")) {
        if (!fields) return sub_error(40, "Missing required arguments:fields", "", "");
        return "{\"item_get_response\":{\"item\":" +
               item_json_locked(items_.at(*id), *fields, false) + "}}";
    }
    const std::time_t now = std::time(nullptr);
    const std::string refused = session_error_locked(params, now);
    if (!refused.empty()) return refused;
    // session_error_locked returned empty, so the session exists and at() cannot fail.
    const Session& session = sessions_.at(*find(params, "session"));
    // Journal entries made through a session carry its serial.
    const std::string by = "session=" + std::to_string(session.serial) + " ";
    // A replaced answer comes after the session check and before the method's own work, so it
    // changes no state.
    if (const auto replaced = replaced_.find(method); replaced != replaced_.end()) {
        return replaced->second;
    }

    if (method == "taobao.items.onsale.get") {
        if (!fields) return sub_error(40, "Missing required arguments:fields", "", "");
        const std::string* page_no = find(params, "page_no");
        const std::string* page_size = find(params, "page_size");
        // atoi turns non-numbers into 0, which the range check then refuses; defaults are page 1
        // and 40 a page.
        const int no = page_no ? std::atoi(page_no->c_str()) : 1;
        const int size = page_size ? std::atoi(page_size->c_str()) : 40;
        if (no < 1 || size < 1 || size > kMaxPageSize)
            return sub_error(41, "Invalid arguments:page_size", "isv.invalid-parameter",
                             "page_no from 1, page_size 1 to 200");
        std::vector<const ShopItem*> on_sale;
        // Only the session's shop and only items on sale count; total_results is the count of all
        // such items, not of this page.
        for (const std::string& key : session.shop == 1 ? second_order_ : order_) {
            const ShopItem& item = items_.at(key);
            if (item.on_sale) on_sale.push_back(&item);
        }
        std::string list;
        // Page 2 of size 40 lists indexes 40 to 79; a page past the end lists nothing.
        for (std::size_t i = static_cast<std::size_t>(no - 1) * static_cast<std::size_t>(size);
             i < on_sale.size() &&
             i < static_cast<std::size_t>(no) * static_cast<std::size_t>(size);
             ++i) {
            if (!list.empty()) list += ",";
            list += item_json_locked(*on_sale[i], *fields);
        }
        // The items member is left out when the page is empty.
        return "{\"items_onsale_get_response\":{" +
               (list.empty() ? std::string() : "\"items\":{\"item\":[" + list + "]},") +
               "\"total_results\":" + std::to_string(on_sale.size()) + "}}";
    }

    if (!id) return sub_error(40, "Missing required arguments:num_iid", "", "");
    const auto it = items_.find(*id);
    // An item of the other shop is refused as if it were not the seller's.
    if (it == items_.end() || it->second.shop != session.shop)
        return sub_error(15, "Remote service error", "isv.item-not-belong-to-user",
                         "the item is not the seller's");
    ShopItem& item = it->second;
    if (method == "taobao.item.get") {
        if (!fields) return sub_error(40, "Missing required arguments:fields", "", "");
        return "{\"item_get_response\":{\"item\":" + item_json_locked(item, *fields) + "}}";
    }
    const std::string modified = beijing_text(now);
    if (method == "taobao.item.update.delisting") {
        if (!item.on_sale)
            return sub_error(15, "Remote service error", "isv.item-is-instock",
                             "the item is not on sale");
        // Each successful delisting is counted and journalled; an item already off sale is refused
        // and not counted.
        item.on_sale = false;
        ++delistings_[item.id];
        record_locked(by + "delisting " + item.id);
        return "{\"item_update_delisting_response\":{\"item\":{\"modified\":\"" + modified +
               "\",\"num_iid\":" + item.id + "}}}";
    }
    // taobao.item.update.listing
    const std::string* num = find(params, "num");
    if (!num) return sub_error(40, "Missing required arguments:num", "", "");
    const int quantity = std::atoi(num->c_str());
    if (quantity < 1)
        return sub_error(41, "Invalid arguments:num", "isv.invalid-parameter", "num from 1");
    // Each forced failure uses up one call after num has been checked; the item stays off sale and
    // the failure is journalled.
    if (listing_failures_ > 0) {
        --listing_failures_;
        record_locked(by + "listing-failed " + item.id);
        return sub_error(15, "Remote service error", "isp.item-update-service-error",
                         "listing failed, try again");
    }
    if (item.on_sale)
        return sub_error(15, "Remote service error", "isv.item-is-onsale",
                         "the item is on sale already");
    item.on_sale = true;
    item.num = quantity;
    // The list time comes from the set clock when there is one, else wall time; delisting follows
    // a week later.
    item.list_time = clock_ != nullptr ? clock_->now() : now;
    item.delist_time = item.list_time + kWeek;
    record_locked(by + "listing " + item.id + " num=" + std::to_string(quantity));
    return "{\"item_update_listing_response\":{\"item\":{\"modified\":\"" + modified +
           "\",\"num_iid\":" + item.id + "}}}";
}

// The next `times` listing calls that reach the failure check fail.
void SimShop::fail_listing(int times) {
    std::lock_guard lock(mutex_);
    listing_failures_ = times;
}

// Waking every waiter makes calls held for the previous method re-check; an empty method releases
// them all.
void SimShop::hang_method(const std::string& method) {
    {
        std::lock_guard lock(mutex_);
        hang_ = method;
    }
    released_.notify_all();
}

// An empty method turns the delay off.
void SimShop::apply_late(const std::string& method, int delay_ms) {
    std::lock_guard lock(mutex_);
    late_ = method;
    late_ms_ = delay_ms;
}

// No text removes the override, so num is reported again from the item.
void SimShop::set_num_answer(const std::string& id, std::optional<std::string> json) {
    std::lock_guard lock(mutex_);
    if (json)
        num_answers_[id] = *json;
    else
        num_answers_.erase(id);
}

// Rebuilds both shops from the seed with the same ids and values and clears the hooks and journal;
// sessions, refresh tokens, codes, serial_, stopped_ and the state path survive.
void SimShop::reset() {
    std::lock_guard lock(mutex_);
    items_.clear();
    order_.clear();
    second_order_.clear();
    login_shop_ = 0;
    journal_.clear();
    delistings_.clear();
    session_seconds_ = 86400;
    listing_failures_ = 0;
    hang_.clear();
    late_.clear();
    late_ms_ = 0;
    num_answers_.clear();
    replaced_.clear();
    salesless_.clear();
    add_items_locked(kItemCount);
    add_second_shop_locked();
    save_locked();
    // hang_ is now empty, so held calls return their time-out error.
    released_.notify_all();
}

// An empty body removes the replacement.
void SimShop::replace_answer(const std::string& method, std::string body) {
    std::lock_guard lock(mutex_);
    if (body.empty())
        replaced_.erase(method);
    else
        replaced_[method] = std::move(body);
}

void SimShop::expire_sessions() {
    std::lock_guard lock(mutex_);
    const std::time_t now = std::time(nullptr);
    // Setting expires to now makes every session fail the <= check at once as expired; refresh
    // tokens are untouched.
    for (auto& [token, session] : sessions_) session.expires = now;
    record_locked("sessions-expired");
}

// Hidden items are marked with the salesless hook when page_item builds their page form.
void SimShop::hide_sales(const std::string& id, bool hidden) {
    std::lock_guard lock(mutex_);
    if (hidden)
        salesless_.insert(id);
    else
        salesless_.erase(id);
}

// Only tokens issued afterwards get the new lifetime.
void SimShop::set_session_seconds(int seconds) {
    std::lock_guard lock(mutex_);
    session_seconds_ = seconds;
}

// stopped_ is never cleared again, not even by reset.
void SimShop::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    released_.notify_all();
}

void SimShop::login_as(int shop) {
    std::lock_guard lock(mutex_);
    // Any value other than 1 selects the first shop; codes already issued keep their shop.
    login_shop_ = shop == 1 ? 1 : 0;
}

std::optional<std::string> SimShop::seller_of(const std::string& id) const {
    std::lock_guard lock(mutex_);
    const auto it = items_.find(id);
    if (it == items_.end()) return std::nullopt;
    return std::string(nick_of(it->second.shop));
}

// Copies the items in shop order; any value other than 1 means the first shop.
std::vector<ShopItem> SimShop::items(int shop) const {
    std::lock_guard lock(mutex_);
    std::vector<ShopItem> out;
    for (const std::string& id : shop == 1 ? second_order_ : order_) out.push_back(items_.at(id));
    return out;
}

std::optional<ShopItem> SimShop::item(const std::string& id) const {
    std::lock_guard lock(mutex_);
    const auto it = items_.find(id);
    if (it == items_.end()) return std::nullopt;
    return it->second;
}

// A seller's own delisting: unlike the API call it does not count toward delistings and works
// whether or not the item is on sale; unknown ids are ignored.
void SimShop::take_off_sale(const std::string& id) {
    std::lock_guard lock(mutex_);
    const auto it = items_.find(id);
    if (it == items_.end()) return;
    it->second.on_sale = false;
    record_locked("seller-delisting " + id);
}

// Turns a shop item into the catalog form used by pages: title converted to GBK, times as Beijing
// text, and a price from num, e.g. num 135 gives 20 + 55 = "75.00".
std::optional<SimItem> SimShop::page_item(const std::string& id) const {
    std::lock_guard lock(mutex_);
    const auto it = items_.find(id);
    if (it == items_.end()) return std::nullopt;
    const ShopItem& shop_item = it->second;
    SimItem item;
    item.id = shop_item.id;
    item.title = gbk_from_utf8(shop_item.title);
    item.price = std::to_string(20 + shop_item.num % 80) + ".00";
    item.list_time = beijing_text(shop_item.list_time);
    item.delist_time = beijing_text(shop_item.delist_time);
    item.delist_at = shop_item.delist_time;
    item.sales = shop_item.sales;
    if (salesless_.count(id) > 0) item.hook = ItemHook::salesless;
    return item;
}

// Puts the item on sale for a fresh week from the clock or wall time, whatever its state; unknown
// ids are ignored.
void SimShop::relist(const std::string& id) {
    std::lock_guard lock(mutex_);
    const auto it = items_.find(id);
    if (it == items_.end()) return;
    it->second.on_sale = true;
    it->second.list_time = clock_ != nullptr ? clock_->now() : std::time(nullptr);
    it->second.delist_time = it->second.list_time + kWeek;
    record_locked("relisting " + id);
}

std::vector<std::string> SimShop::journal() const {
    std::lock_guard lock(mutex_);
    return journal_;
}

// Counts only API delistings; an item never delisted gives 0.
int SimShop::delistings(const std::string& id) const {
    std::lock_guard lock(mutex_);
    const auto it = delistings_.find(id);
    return it == delistings_.end() ? 0 : it->second;
}

}  // namespace delist::sim
