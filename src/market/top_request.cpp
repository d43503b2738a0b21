/*
 * Builds and sends one signed Open Platform gateway call. Callers add parameters with set_param,
 * and execute then adds format and method. compute_sign appends app_key, timestamp, sign_method
 * and v, sort_params rebuilds signed_params_ in sorted order, and the MD5 sign is appended last.
 * build_query turns signed_params_ into the GET address or the POST body. params_ keeps the
 * caller's order and the encode flags; signed_params_ is what is signed and sent.
 */
#include "market/top_request.hpp"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>

#include "market/settings.hpp"
#include "text/encoding.hpp"
#include "text/time.hpp"
#include "web/http_request.hpp"

namespace delist {

Text gateway_address() {
    return market_settings().gateway_origin + "/router/rest?";
}

void TopRequest::clear_params() {
    signed_params_.clear();
    params_.clear();
}

// Each pass moves the greatest remaining text to the end of the range. n then shrinks to the
// position of the last swap, since everything from there on is in place, and a pass without a swap
// ends the sort. Only neighbours strictly out of order are swapped, so equal texts keep their
// order.
void TopRequest::sort_texts(TextList& list, int ascending) {
    std::size_t n = list.size();
    while (n > 0) {
        std::size_t last_swap = 0;
        for (std::size_t i = 1; i < n; ++i) {
            const int order = compare_text(list[i - 1], list[i]);
            if ((ascending == 1 && order > 0) || (ascending != 1 && order < 0)) {
                std::swap(list[i - 1], list[i]);
                last_swap = i;
            }
        }
        n = last_swap;
    }
}

void TopRequest::sort_params() {
    Text joined;
    // Each parameter becomes "key==value||". Splitting on "||" then leaves an empty last piece,
    // which the "==" check below skips, and the parameters end up ordered by these joined texts.
    for (const TopParam& param : params_) joined += join_texts(param.key, "==", param.value, "||");
    signed_params_.clear();
    TextList pieces = split_text(joined, "||");
    sort_texts(pieces, 1);
    for (const Text& piece : pieces) {
        if (find_text(piece, "==") == -1) continue;
        const TextList parts = split_text(piece, "==");
        TopParam param;
        param.key = parts.empty() ? Text() : parts[0];
        // An empty value leaves no second part; it is carried as empty.
        param.value = parts.size() > 1 ? parts[1] : Text();
        // The flag is looked up by key in params_, where the first entry with that key decides.
        param.encode = encode_flag_of(param.key) == 1 ? 1 : 0;
        signed_params_.push_back(param);
    }
}

int TopRequest::encode_flag_of(const Text& key) const {
    for (const TopParam& param : params_) {
        if (compare_text(param.key, key) == 0) return param.encode;
    }
    return 0;
}

void TopRequest::set_param(const Text& key, const Text& value, int encode, int mode) {
    if (mode == 1) {
        params_.push_back({key, value, encode == 1 ? 1 : 0});
    } else if (mode == 0) {
        for (TopParam& param : params_) {
            if (compare_text(param.key, key) == 0) {
                param.value = value;
                return;
            }
        }
    }
}

void TopRequest::set_app_key(const Text& key) {
    app_key_ = key;
}

void TopRequest::set_app_secret(const Text& secret) {
    app_secret_ = secret;
}

Text TopRequest::compute_sign() {
    // Appended by set_param's default mode 1; clear_params removes them again before the object's
    // next call.
    set_param("app_key", app_key_, 0);
    timestamp_ = make_timestamp();
    // The timestamp alone is flagged for UTF-8 signing and percent-encoding; its date text holds a
    // space and colons.
    set_param("timestamp", timestamp_, 1);
    set_param("sign_method", "md5", 0);
    set_param("v", "2.0", 0);
    sort_params();
    Text source;
    for (const TopParam& param : signed_params_) {
        source += param.key;
        // The signed text is every key followed by its value, with no separators: a=1 and b=2 give
        // "a1b2". Values flagged 1 go in as UTF-8.
        source += param.encode == 1 ? utf8_of(param.value) : param.value;
    }
    // The sign is the upper-case hex MD5 of secret + that text + secret; when md5_hex fails it is
    // empty.
    const Text sign =
        to_upper(md5_hex(text_to_bytes(join_texts(app_secret_, source, app_secret_))));
    // Appended after sorting, so sign comes last in the query and is not part of the text it
    // signs.
    signed_params_.push_back({"sign", sign, 0});
    return sign;
}

Text TopRequest::make_timestamp() {
    // Taken from beijing_clock_time rather than the computer's own zone.
    return format_date_time(beijing_clock_time());
}

Text TopRequest::md5_hex(const Bytes& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                          EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1 ||
        EVP_DigestFinal_ex(context.get(), digest, &length) != 1) {
        return {};
    }
    Text hex;
    for (unsigned int i = 0; i < length; ++i) hex += byte_hex(digest[i]);
    return hex;
}

Text TopRequest::byte_hex(std::uint8_t byte) {
    char buffer[3];
    // "%.2x" pads to two lower-case hex digits, so 10 gives "0a"; the buffer holds the two digits
    // and the terminating NUL.
    std::snprintf(buffer, sizeof buffer, "%.2x", static_cast<unsigned>(byte));
    return buffer;
}

Text TopRequest::build_query(int url_form) {
    Text query = url_form == 2 ? gateway_address() : Text();
    for (const TopParam& param : signed_params_) {
        const Text value = param.encode == 1 ? url_encode(utf8_of(param.value)) : param.value;
        // Every pair ends in "&", so both the address and the POST body keep a trailing "&".
        // Flagged values go as percent-encoded UTF-8, the others as they stand.
        query += join_texts(param.key, "=", value, "&");
    }
    return query;
}

Text TopRequest::execute(const Text& app_key, const Text& app_secret, const Text& method,
                         int format, int send_mode) {
    set_app_key(app_key);
    set_app_secret(app_secret);
    if (format == 2) {
        set_param("format", "json");
    } else if (format == 1) {
        set_param("format", "xml");
    }
    set_param("method", method);
    // The sign covers format and method, so both are set before it.
    compute_sign();
    // The signed query and the application's key never follow a redirect to another host.
    if (send_mode == 2) {
        last_result_ =
            http_request_result(build_query(), {}, {}, nullptr, {}, Redirects::same_host);
    } else if (send_mode == 1) {
        // For POST the bare gateway address is the target, and url_form 1 builds the parameters
        // alone as the body.
        last_result_ = http_request_result(gateway_address(), "POST", {}, nullptr, build_query(1),
                                           Redirects::same_host);
    } else {
        // Any other send_mode returns empty without sending, and last_result_ keeps the previous
        // request's result.
        return {};
    }
    // The body is returned whatever the status; last_result() tells how the request went.
    return bytes_to_text(last_result_.body);
}

Text TopRequest::url_encode(const Text& text) {
    return delist::url_encode(text);
}

}  // namespace delist
