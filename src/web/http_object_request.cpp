/*
 * Sends one HTTP or HTTPS request through libcurl from a set of caller options, and writes what
 * the answer set back into those options. The limited routine first rejects CR, LF and NUL in its
 * inputs. It then sets up the transfer (protocols, proxy and credentials, redirects, headers,
 * body) and performs it within the bounds from limits_for. Status, final address and headers are
 * copied out even on failure, but the body only when the whole answer arrived. Headers gather in
 * RequestHeaders, where a later line of the same name replaces an earlier one. The wrappers differ
 * only in their defaults and in how much of the result they return.
 */
#include "web/http_object_request.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "text/encoding.hpp"
#include "web/courtesy.hpp"
#include "web/curl_transfer.hpp"
#include "web/http_request.hpp"
#include "web/request_limits.hpp"
#include "web/response_headers.hpp"

namespace delist {

namespace {

// The default block sent when the caller gives no headers; the Referer is the requested address
// itself, already checked for control characters.
Text default_header_block(const Text& address) {
    return join_texts("Referer: ", address,
                      "\r\nAccept: */*"
                      "\r\nAccept-Language: zh-cn"
                      "\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1; QW7RX; "
                      ".NET CLR 2.0.50727; .NET CLR 3.0.04506.648; .NET CLR 3.5.21022)"
                      "\r\nContent-Type: application/x-www-form-urlencoded");
}

// The routine's own time-out applies to connecting and to waiting for data, within the limits
// that hold for every request.
RequestLimits limits_for(const RequestLimits& base, int timeout_seconds) {
    // The own time-out can only shorten the bounds. For example, 5 s makes connect and idle 5 s,
    // while 40 s leaves the default 15 s and 30 s as they are; the total bound is never touched.
    RequestLimits limits = base;
    if (timeout_seconds == -1) return limits;
    const std::chrono::milliseconds own =
        std::chrono::seconds(timeout_seconds > 0 ? timeout_seconds : 15);
    limits.connect = std::min(limits.connect, own);
    limits.idle = std::min(limits.idle, own);
    return limits;
}

// Header names compare without regard to case, so "cookie" replaces a "Cookie" set earlier.
bool same_name(const Text& a, const Text& b) {
    return to_lower(a) == to_lower(b);
}

// Request headers set one by one: a name set again replaces the earlier value.
class RequestHeaders {
  public:
    // An entry set again keeps its first position and its first spelling of the name; only the
    // value changes. An empty name is dropped.
    void set(const Text& name, const Text& value) {
        if (name.empty()) return;
        for (auto& entry : entries_) {
            if (same_name(entry.first, name)) {
                entry.second = value;
                return;
            }
        }
        entries_.emplace_back(name, value);
    }
    bool has(const Text& name) const {
        return std::any_of(entries_.begin(), entries_.end(),
                           [&](const auto& entry) { return same_name(entry.first, name); });
    }
    void fill(HeaderList& list) const {
        // "Name;" is libcurl's form for a header sent with an empty value.
        for (const auto& [name, value] : entries_) {
            list.add(value.empty() ? name + ";" : name + ": " + value);
        }
    }

  private:
    std::vector<std::pair<Text, Text>> entries_;
};

void set_header_lines(RequestHeaders& request_headers, const Text& headers) {
    for (const Text& line : split_text(headers, "\r\n")) {
        if (line.empty()) continue;
        const int colon = find_text(line, ":");
        if (colon == -1) continue;
        // A Cookie line in the header block replaces the one set from options.cookies, because it
        // is set later.
        request_headers.set(trim_spaces(text_left(line, colon - 1)),
                            trim_spaces(text_mid(line, colon + 1, text_length(line))));
    }
}

bool declares_utf8(const Bytes& body, const Text& response_headers) {
    // A charset in the body counts only when it is found at a position under 500, that is, in the
    // page's head. In the response headers it counts anywhere.
    const int in_body = find_bytes(body, text_to_bytes("charset=utf-8"));
    return (in_body != -1 && in_body < 500) || find_text(response_headers, "charset=utf-8") != -1;
}

}  // namespace

RequestResult http_object_request_limited(const RequestLimits& base_limits, const Text& address,
                                          ObjectRequestOptions& options) {
    RequestResult result;
    const RequestLimits limits = limits_for(base_limits, options.timeout_seconds);
    // Line ends are taken out of the header block before the check, so only a CR, LF or NUL inside
    // a line refuses the request. Nothing is sent and the body stays empty.
    if (has_control_character(address) || has_control_character(options.cookies) ||
        has_control_character(options.proxy) || has_control_character(options.proxy_user) ||
        has_control_character(options.proxy_password) ||
        has_control_character(replace_subtext(options.headers, "\r\n"))) {
        result.outcome = RequestOutcome::control_character;
        return result;
    }
    CurlTransfer transfer(CurlTransfer::Cookies::none, limits);
    // The result keeps its default outcome, failed.
    if (!transfer) return result;
    CURL* curl = transfer.handle();

    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // From https, a redirect to http is refused (refused_redirect).
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR,
                     url_is_https(address) ? "https" : "http,https");
    if (!options.proxy.empty()) {
        curl_easy_setopt(curl, CURLOPT_PROXY, options.proxy.c_str());
        if (!options.proxy_user.empty()) {
            // The flag chooses, as the request object's credential flags do, whom the
            // credentials are for: 0 the server, anything else the proxy.
            const bool for_server = options.proxy_credential_flag == 0;
            // The default flag of 1 sends the credentials to the proxy. Credentials are set only
            // when both a proxy and a user are given.
            curl_easy_setopt(curl, for_server ? CURLOPT_USERNAME : CURLOPT_PROXYUSERNAME,
                             options.proxy_user.c_str());
            curl_easy_setopt(curl, for_server ? CURLOPT_PASSWORD : CURLOPT_PROXYPASSWORD,
                             options.proxy_password.c_str());
        }
    }
    // Left unset, libcurl does not follow redirects, and a 3xx answer comes back as the result.
    if (options.no_redirect == 0) {
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(limits.max_redirects));
    }

    // The default block and the Accept-Encoding line are written into the caller's own headers
    // text. A call made again with the same options appends the encoding line once more, but set
    // keeps a single Accept-Encoding.
    if (options.headers.empty()) options.headers = default_header_block(address);
    if (options.gzip != 0) options.headers += "\r\nAccept-Encoding: gzip, deflate";
    RequestHeaders request_headers;
    if (!options.cookies.empty()) request_headers.set("Cookie", options.cookies);
    set_header_lines(request_headers, options.headers);
    HeaderList lines;
    request_headers.fill(lines);
    // libcurl's own addition that the request object does not make.
    if (!request_headers.has("Expect")) lines.add("Expect:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, lines.get());

    const Bytes body_bytes =
        options.body_bytes.empty() ? text_to_bytes(options.body) : options.body_bytes;
    const bool post = options.method == 1;
    // A GET with a body still sends the body, with the verb forced back to GET. The size is set
    // before the copy, so libcurl copies exactly that many bytes, zero bytes included.
    if (post || !body_bytes.empty()) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(body_bytes.size()));
        // Never a null pointer: libcurl would then read the body from standard input.
        const char* data =
            body_bytes.empty() ? "" : reinterpret_cast<const char*>(body_bytes.data());
        curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, data);
        if (!post) curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "GET");
    }

    {
        // When the host place does not clear the request, it ends before anything is sent, with
        // the place's outcome.
        const HostPlace place(courtesy_host(address));
        if (place.outcome() != RequestOutcome::ok) {
            result.outcome = place.outcome();
            return result;
        }
        result.outcome = transfer.perform(limits.total);
    }
    // Status, final address and headers are filled in even when the transfer failed, so a caller
    // can see how far it got.
    result.status = transfer.status();
    char* final_address = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &final_address);
    if (final_address != nullptr) result.final_address = final_address;
    result.response_headers = transfer.header_block();
    options.response_headers = header_lines_of(result.response_headers);

    // The cookie and redirect outputs are set from these headers before the outcome is checked, so
    // they hold for a failed request too.
    scan_response_headers(options);
    merge_cookies(options.cookies, options.new_cookies);
    if (options.redirect_address.empty()) options.redirect_address = options.response_headers;
    // A body cut short or stopped at a bound is never handed on as if it were the page.
    if (!result.ok()) return result;
    result.body = std::move(transfer.body());
    // A gzip answer stays compressed, so it is neither searched for a charset nor converted.
    if (options.gzip == 0 && declares_utf8(result.body, options.response_headers)) {
        result.body = utf8_bytes_to_gbk(result.body);
    }
    return result;
}

RequestResult http_object_request_result(const Text& address, ObjectRequestOptions& options) {
    return http_object_request_limited(RequestLimits{}, address, options);
}

Bytes http_object_request(const Text& address, ObjectRequestOptions& options) {
    // Empty unless the outcome was ok.
    return std::move(http_object_request_result(address, options).body);
}

Bytes http_object_request(const Text& address) {
    ObjectRequestOptions options;
    return http_object_request(address, options);
}

Text http_object_request_text(const Text& address, ObjectRequestOptions& options) {
    // The caller's gzip choice is put back afterwards; this call asks for no compression and adds
    // no Accept-Encoding line.
    const int gzip = options.gzip;
    options.gzip = 0;
    Text text = bytes_to_text(http_object_request(address, options));
    options.gzip = gzip;
    return text;
}

Text http_object_request_text(const Text& address) {
    ObjectRequestOptions options;
    return http_object_request_text(address, options);
}

}  // namespace delist
