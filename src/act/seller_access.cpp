/*
 * Opens the ShopClient that a command or a runner acts with, either from the DELIST_SESSION
 * environment variable or from the sessions kept in the secret store. open_seller_shop settles on
 * one shop for a single command. SellerShops settles on a shop for each job and caches every
 * client it opens, so a runner reads the store and renews a shop's session at most once. Both sign
 * with the own application and its write-call limit.
 */
#include "act/seller_access.hpp"

#include <algorithm>
#include <cstdlib>

#include "act/seller_session.hpp"

namespace delist {

namespace {

// Called only after from_environment() has seen a non-empty value.
ShopClient environment_shop() {
    SellerSession session;
    session.access_token = std::getenv("DELIST_SESSION");
    return ShopClient(session, own_application(), write_calls_per_second());
}

}  // namespace

SellerShop open_seller_shop(const std::filesystem::path& data_dir, const std::string& wanted) {
    SellerShop opened;
    // A session from the environment needs no store (scripts, servers): it is the shop it names.
    if (SellerSessions::from_environment()) {
        opened.shop.emplace(environment_shop());
        opened.nick = wanted;
        return opened;
    }
    OpenedSecrets secrets = open_secret_store(data_dir);
    opened.notice = secrets.notice;
    const OAuthClient application = own_application(secrets.store.get());
    SellerSessions sessions(*secrets.store, application);
    const std::optional<std::vector<std::string>> shops = sessions.shops(opened.why_not);
    if (!shops) return opened;
    const std::optional<std::string> nick = choose_shop(*shops, wanted, opened.why_not);
    if (!nick) {
        // A choice is asked for only when a named shop is not kept or several shops are; with none
        // kept, why_not already says to authorize.
        opened.choice_needed = !wanted.empty() || shops->size() > 1;
        return opened;
    }
    opened.nick = *nick;
    std::optional<SellerSession> session = sessions.current(*nick, opened.why_not);
    if (session) opened.shop.emplace(*session, application, write_calls_per_second());
    return opened;
}

SellerShops::SellerShops(const std::filesystem::path& data_dir) : data_dir_(data_dir) {
    if (SellerSessions::from_environment()) {
        // The environment session is the only opened entry, with an empty nick; shop_for returns
        // it for every job without looking at nicks.
        opened_.push_back({{}, environment_shop(), {}});
        return;
    }
    OpenedSecrets secrets = open_secret_store(data_dir);
    notice_ = secrets.notice;
    SellerSessions sessions(*secrets.store, own_application(secrets.store.get()));
    if (const auto shops = sessions.shops(problem_)) {
        nicks_ = *shops;
        // An empty list becomes a problem for every job, since shop_for would otherwise have
        // nothing to choose from.
        if (nicks_.empty()) problem_ = "not authorized (run: delist-cli auth login)";
    }
}

ShopChoice SellerShops::shop_for(const std::string& nick) {
    // DELIST_SESSION acts for every job: a script's runner is one shop's.
    if (SellerSessions::from_environment()) return {&*opened_.front().shop, {}, true};
    if (!problem_.empty()) return {nullptr, problem_, false};
    std::string chosen = nick;
    if (chosen.empty()) {
        std::string why;
        const std::optional<std::string> only = choose_shop(nicks_, {}, why);
        // choose_shop gives a nick only when exactly one is kept; its own reason is replaced by
        // one that fits a job.
        if (!only) return {nullptr, "the job names no shop and several are authorized here", false};
        chosen = *only;
    }
    // held_here is true for every shop that passes the list check, even when its session could not
    // be opened, so callers can tell an expired session here from another host's job.
    const auto held = [](Opened& opened) -> ShopChoice {
        return {opened.shop ? &*opened.shop : nullptr, opened.why_not, true};
    };
    for (Opened& opened : opened_)
        if (opened.nick == chosen) return held(opened);
    if (std::find(nicks_.begin(), nicks_.end(), chosen) == nicks_.end())
        return {nullptr,
                "this machine holds no session for shop " + chosen +
                    " (another host's job, or authorize the shop here: delist-cli auth login)",
                false};
    // The entry is added before the session is opened, so a failed open is cached as well and
    // later calls return its why_not without reading the store again; the deque keeps earlier
    // ShopClient pointers valid while entries are added.
    Opened& opened = opened_.emplace_back();
    opened.nick = chosen;
    OpenedSecrets secrets = open_secret_store(data_dir_);
    const OAuthClient application = own_application(secrets.store.get());
    SellerSessions sessions(*secrets.store, application);
    if (std::optional<SellerSession> session = sessions.current(chosen, opened.why_not))
        opened.shop.emplace(*session, application, write_calls_per_second());
    return held(opened);
}

}  // namespace delist
