/*
 * Reads an item's sales count. It builds the item's page address, reads the page (plain or
 * compressed, with retries), finds the information address the page names and whether it is a
 * Tmall page, asks that address, and cuts the number out of its answer. An optional cache of
 * addresses is asked first; an entry that yields nothing is forgotten and the page is read
 * instead. Every failure is stamped as the sales kind with the item id and left in the caller's
 * optional, and the read returns empty text.
 */
#include "market/item_page.hpp"

#include "market/market_words.hpp"
#include "market/page_body.hpp"
#include "market/settings.hpp"
#include "web/courtesy.hpp"
#include "web/http_object_request.hpp"

namespace delist {

namespace {

// The request-object routine's plain reading, with how it went; asked again after a passing
// failure.
Text plain_text(const Text& address, RequestResult& result) {
    result = with_retries([&address] {
        ObjectRequestOptions options;
        return http_object_request_result(address, options);
    });
    // The body is decoded whatever the outcome; callers judge the read by `result` as well as by
    // whether the text is empty.
    return bytes_to_text(result.body);
}

// Each attempt overwrites `page`, so only the last attempt's text is kept, alongside that
// attempt's result.
Text compressed_text(const Text& address, RequestResult& result) {
    Text page;
    result = with_retries([&] {
        RequestResult attempt;
        page = read_compressed_page(address, &attempt);
        return attempt;
    });
    return page;
}

}  // namespace

Text item_page_address(const Text& item_id) {
    return market_settings().item_origin + "/item.htm?id=" + item_id;
}

SalesSource sales_source(const Text& page) {
    SalesSource source;
    // The title marker decides which pattern finds the information address, and later which
    // pattern cuts the sales from its answer.
    source.tmall = find_text(page, words::kTmallTitleEnd) != -1;
    if (source.tmall) {
        const Text piece = text_between(page, "initApi\"", "\"changeLocationApi");
        source.address = text_between(piece, "\"", "\"");
    } else {
        source.address = text_between(page, "\"apiItemInfo\":\"", "\"");
    }
    return source;
}

Text sales_from_answer(const Text& answer, bool tmall) {
    // Example: a non-Tmall answer holding "quanity: 12," cuts " 12", which is trimmed to "12";
    // "quanity:n/a," gives empty.
    const Text sales = tmall ? text_between(answer, "\"sellCount\":", "},")
                             : text_between(answer, "quanity:", ",");
    const Text trimmed = trim_spaces(sales);
    return is_all_digits(trimmed) ? trimmed : Text{};
}

bool is_usable_sales_address(const Text& address) {
    if (address.empty() || address.size() > kMaxSalesAddress) return false;
    // find_text reports 1 for a match at the very start, so the scheme must open the address; a
    // scheme found further in does not count.
    if (find_text(address, "http://") != 1 && find_text(address, "https://") != 1) return false;
    // Rejects blanks, control bytes and DEL; bytes above 0x7f pass this loop.
    for (const char c : address)
        if (static_cast<unsigned char>(c) <= ' ' || c == '\x7f') return false;
    return is_marketplace_address(address);
}

Text read_item_page(const Text& item_id, bool gzip, std::optional<Failure>* failure) {
    return read_item_page(item_id, gzip, nullptr, failure);
}

Text read_item_page(const Text& item_id, bool gzip, SalesAddressCache* addresses,
                    std::optional<Failure>* failure) {
    // Every failing path returns through here, so the caller's failure always carries the sales
    // kind and the item id, and the sales text comes back empty.
    auto tell = [&](Failure told) {
        told.kind = FailureKind::sales;
        told.what = item_id;
        if (failure != nullptr) *failure = std::move(told);
        return Text{};
    };
    auto failed = [&](FailureSource source, FailureCause cause) {
        Failure told;
        told.source = source;
        told.cause = cause;
        return tell(told);
    };
    // The web's failure, or the empty answer told as such.
    auto unread = [&](FailureSource source, const RequestResult& result) {
        // A web failure wins; a request that went fine but brought no body is told as
        // empty_answer.
        const auto web = web_failure(source, result);
        return web ? tell(*web) : failed(source, FailureCause::empty_answer);
    };
    // Shared by every read below; the abort check after a cached attempt reads the result that
    // sales_at left here.
    RequestResult result;
    // The sales the information address answers; empty, with why told, when there are none.
    auto sales_at = [&](const SalesSource& source) {
        const Text answer = plain_text(source.address, result);
        // The status is checked even when a body arrived, since an answer of 400 or above can
        // still carry content.
        if (answer.empty() || web_failure(FailureSource::sales_address, result))
            return unread(FailureSource::sales_address, result);
        const Text sales = sales_from_answer(answer, source.tmall);
        if (sales.empty()) return failed(FailureSource::sales_address, FailureCause::no_sales);
        return sales;
    };
    // Cleared first, so a failure left from an earlier call never survives a successful read.
    if (failure != nullptr) failure->reset();
    if (addresses != nullptr) {
        if (const auto kept = addresses->source_of(item_id)) {
            // A remembered address is checked again, just as one taken from a page would be.
            if (is_usable_sales_address(kept->address)) {
                const Text sales = sales_at(*kept);
                // On an aborted read, the empty sales are returned with the failure kept, and the
                // address is neither forgotten nor replaced.
                if (!sales.empty()) return sales;
                // A read that is stopping says nothing about the address.
                if (result.outcome == RequestOutcome::aborted) return sales;
            }
            // Gone stale (or never fit to ask): the page names the address to use now.
            addresses->forget(item_id);
            // The failed cached attempt's failure is dropped, so the page read below reports only
            // its own outcome.
            if (failure != nullptr) failure->reset();
        }
    }
    const Text address = item_page_address(item_id);
    const Text page = gzip ? compressed_text(address, result) : plain_text(address, result);
    if (page.empty() || web_failure(FailureSource::item_page, result))
        return unread(FailureSource::item_page, result);
    const SalesSource source = sales_source(page);
    if (source.address.empty())
        return failed(FailureSource::item_page, FailureCause::no_sales_address);
    // The page is the marketplace's word only about the marketplace's own addresses.
    if (!is_marketplace_address(source.address))
        return failed(FailureSource::sales_address, FailureCause::not_on_marketplace);
    // An address that is on the marketplace but not usable, for example longer than
    // kMaxSalesAddress, is still asked here, but the line after declines to remember it.
    const Text sales = sales_at(source);
    if (!sales.empty() && addresses != nullptr && is_usable_sales_address(source.address))
        addresses->keep(item_id, source);
    return sales;
}

}  // namespace delist
