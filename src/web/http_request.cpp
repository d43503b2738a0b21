#include "web/http_request.hpp"

// Clocks and durations; <chrono> itself holds a literal that the GBK execution charset cannot take.
#include <string_view>
#include <thread>

#include "web/courtesy.hpp"
#include "web/curl_transfer.hpp"
#include "web/request_limits.hpp"

namespace delist {

namespace {

const char* const agent_name = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
const char* const accept_line =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n";
const char* const accept_language_line = "Accept-Language: zh-cn\r\n";
const char* const form_type_line = "Content-Type: application/x-www-form-urlencoded\r\n";

bool has_header(const Text& headers, const Text& name) {
    return find_text(headers, name, 1, true) != -1;
}

// No request was made: the body is 255 zero bytes, as callers of the direct routine expect.
RequestResult& no_request(RequestResult& result) {
    result.body = Bytes(255, 0);
    result.response_headers.clear();
    return result;
}

// The caller's header block with its line ends taken out, so that only a CR, LF or NUL inside a
// line is left to find.
Text remove_line_ends(const Text& headers) {
    return replace_subtext(headers, "\r\n");
}

// The address libcurl works from: the path without its fragment, with the bytes its parser would
// refuse percent-encoded; the origin alone when even that does not parse.
Text base_address(const Text& origin, const Text& path) {
    static constexpr char digits[] = "0123456789ABCDEF";
    Text address = origin;
    for (const char ch : path) {
        if (ch == '#') break;
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7F) {
            address += '%';
            address += digits[c >> 4];
            address += digits[c & 0x0F];
        } else {
            address += ch;
        }
    }
    CURLU* parsed = curl_url();
    char* normalised = nullptr;
    if (parsed != nullptr && curl_url_set(parsed, CURLUPART_URL, address.c_str(), 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_URL, &normalised, 0) == CURLUE_OK) {
        address = normalised;
    } else {
        address = origin + "/";
    }
    curl_free(normalised);
    curl_url_cleanup(parsed);
    return address;
}

// The caller's header block as libcurl lines, without the additions libcurl would make on its
// own; without_body leaves out the lines that describe a body.
void header_lines(HeaderList& lines, const Text& header_text, bool empty_post, bool without_body) {
    for (const Text& line : split_text(header_text, "\r\n")) {
        if (line.empty()) continue;
        if (without_body && (find_text(line, "Content-Length:", 1, true) == 1 ||
                             find_text(line, "Content-Type:", 1, true) == 1)) {
            continue;
        }
        lines.add(line);
    }
    if (!has_header(header_text, "Expect:")) lines.add("Expect:");
    if (empty_post && !has_header(header_text, "Content-Type:")) lines.add("Content-Type:");
}

}  // namespace

RequestResult http_request_limited(const RequestLimits& limits, const Text& url, const Text& method,
                                   const Text& proxy, Text* headers, const Text& body,
                                   Redirects redirects) {
    RequestResult result;
    const Text path = url_path(url);
    const Text host = url_host(url);
    int port = url_port(url);
    if (port == 0) port = 80;
    // The path goes out byte for byte and the caller's header lines as they stand: nothing taken
    // from data may end a line early.
    if (has_control_character(url) || has_control_character(proxy) ||
        (headers != nullptr && has_control_character(remove_line_ends(*headers)))) {
        result.outcome = RequestOutcome::control_character;
        return no_request(result);
    }
    if (!valid_http_origin(host, port)) {
        result.outcome = RequestOutcome::refused_address;
        return no_request(result);
    }
    const Text verb = to_upper(method);
    const bool post_asked = verb == "POST";
    if (!post_asked && !verb.empty() && verb != "GET") {
        result.outcome = RequestOutcome::unsupported_method;
        return no_request(result);
    }

    CurlTransfer transfer(CurlTransfer::Cookies::shared_store, limits);
    if (!transfer) return no_request(result);
    CURL* curl = transfer.handle();

    const bool https = url_is_https(url);
    const Text origin = (https ? "https://" : "http://") + host + ":" + int_to_text(port);
    // libcurl resolves relative redirects and matches cookie paths against this address; the
    // request line itself is the path as given (below).
    curl_easy_setopt(curl, CURLOPT_URL, base_address(origin, path).c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, agent_name);
    if (!remove_spaces(proxy).empty()) {
        curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
        curl_easy_setopt(curl, CURLOPT_PROXYTYPE, CURLPROXY_HTTP);
        // A proxy needs the absolute form in the request line.
        const Text target =
            (port == (https ? 443 : 80) ? (https ? "https://" : "http://") + host : origin) + path;
        curl_easy_setopt(curl, CURLOPT_REQUEST_TARGET, target.c_str());
    } else {
        // The path goes out byte for byte, query and fragment included.
        curl_easy_setopt(curl, CURLOPT_REQUEST_TARGET, path.c_str());
    }

    Text own_headers;
    Text& header_text = headers != nullptr ? *headers : own_headers;
    if (!has_header(header_text, "Accept: ")) header_text += accept_line;
    if (!has_header(header_text, "Referer: ")) header_text += "Referer: " + url + "\r\n";
    if (!has_header(header_text, "Accept-Language: ")) header_text += accept_language_line;

    bool post = post_asked;
    if (post && !body.empty()) {
        if (!has_header(header_text, "Content-Type: ")) header_text += form_type_line;
        header_text += "Content-Length: " + int_to_text(text_length(body)) + "\r\n";
    }

    HeaderList lines;
    header_lines(lines, header_text, post && body.empty(), false);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, lines.get());
    HeaderList get_lines;
    if (post) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    }

    // Redirects are followed here, not by libcurl, because the request target above would be
    // sent again unchanged with every follow-up request. The total time covers every hop.
    const auto deadline = std::chrono::steady_clock::now() + limits.total;
    Text current = url;
    for (int hop = 0;; ++hop) {
        const auto time_left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        {
            const HostPlace place(courtesy_host(current));
            if (place.outcome() != RequestOutcome::ok) {
                result.outcome = place.outcome();
                // A host the read stopped asking is sent nothing, as a refused address is.
                return hop == 0 && result.outcome == RequestOutcome::skipped ? no_request(result)
                                                                             : result;
            }
            result.outcome = transfer.perform(time_left);
        }
        result.status = transfer.status();
        result.response_headers = transfer.header_block();
        result.final_address = current;
        if (hop == 0 && result.outcome == RequestOutcome::no_connection) return no_request(result);
        if (result.outcome != RequestOutcome::ok) break;
        char* location = nullptr;
        curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
        if (location == nullptr) break;
        if (hop == limits.max_redirects) {
            result.outcome = RequestOutcome::too_many_redirects;
            break;
        }
        if (post && (result.status == 301 || result.status == 302 || result.status == 303)) {
            // The follow-up GET carries no body, so it must not announce one.
            post = false;
            curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
            header_lines(get_lines, header_text, false, true);
            curl_easy_setopt(curl, CURLOPT_HTTPHEADER, get_lines.get());
        }
        const Text next = location;
        // What went over https (a signed query, the address in Referer) never goes out in clear.
        if ((url_is_https(current) && !url_is_https(next)) ||
            (redirects == Redirects::same_host && !same_origin(next, current))) {
            result.outcome = RequestOutcome::refused_redirect;
            break;
        }
        current = next;
        curl_easy_setopt(curl, CURLOPT_URL, next.c_str());
        curl_easy_setopt(curl, CURLOPT_REQUEST_TARGET, nullptr);
    }

    // A body cut short or stopped at a bound is never handed on as if it were the page.
    if (result.ok()) result.body = std::move(transfer.body());
    return result;
}

RequestResult http_request_result(const Text& url, const Text& method, const Text& proxy,
                                  Text* headers, const Text& body, Redirects redirects) {
    return http_request_limited(RequestLimits{}, url, method, proxy, headers, body, redirects);
}

Bytes http_request(const Text& url, const Text& method, const Text& proxy, Text* headers,
                   const Text& body, Text* response_headers) {
    RequestResult result = http_request_result(url, method, proxy, headers, body);
    if (response_headers != nullptr) *response_headers = std::move(result.response_headers);
    return std::move(result.body);
}

Text http_request_text(const Text& url, const Text& method, const Text& proxy, Text* headers,
                       const Text& body, Text* response_headers) {
    return bytes_to_text(http_request(url, method, proxy, headers, body, response_headers));
}

bool has_control_character(const Text& text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != Text::npos;
}

}  // namespace delist
