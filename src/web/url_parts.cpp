#include <utility>

#include "text/text.hpp"
#include "web/http_request.hpp"

namespace delist {

namespace {

// The first "http://" or "https://" of the address: its position and length; -1 when none.
std::pair<int, int> scheme_of(const Text& url) {
    const int plain = find_text(url, "http://");
    const int secure = find_text(url, "https://");
    if (secure != -1 && (plain == -1 || secure < plain)) return {secure, 8};
    return {plain, 7};
}

// Where the host begins: right after the first scheme, else at the start.
int host_start(const Text& url) {
    const auto [at, length] = scheme_of(url);
    return at == -1 ? 1 : at + length;
}

}  // namespace

Text url_host(const Text& url, int keep_port) {
    const Text rest = text_mid(url, host_start(url), text_length(url));
    const int slash = find_text(rest, "/");
    Text host = slash == -1 ? rest : text_left(rest, slash - 1);
    if (keep_port != 1) {
        const int colon = find_text(host, ":");
        if (colon != -1) host = text_left(host, colon - 1);
    }
    return to_lower(host);
}

bool url_is_https(const Text& url) {
    return scheme_of(url).second == 8;
}

int url_port(const Text& url) {
    const Text host = url_host(url, 1);
    const int colon = find_text(host, ":");
    if (colon == -1) return url_is_https(url) ? 443 : 80;
    return real_to_int(text_to_number(text_mid(host, colon + 1, text_length(host))));
}

bool same_origin(const Text& a, const Text& b) {
    return url_is_https(a) == url_is_https(b) && url_host(a) == url_host(b) &&
           url_port(a) == url_port(b);
}

Text url_path(const Text& url) {
    // Searched from the host's own start, so that a host such as "h" or "tp" is not found
    // inside the scheme.
    const int at = find_text(url, url_host(url), host_start(url), true);
    const int slash = find_text(url, "/", at);
    if (slash == -1) return "/";
    return text_mid(url, slash, text_length(url));
}

}  // namespace delist
