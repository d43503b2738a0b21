#pragma once
// The direct request routine: one HTTP GET or POST, browser-like default headers, and one cookie
// store for the whole process (cookies set by an answer are sent again to that host, from any
// thread). http:// and https:// addresses (certificates checked against the system's store);
// a redirect from http to https is followed, one from https to http never is.

#include "text/text.hpp"
#include "web/request_result.hpp"

namespace delist {

// The host of an address, lower case; with keep_port 1 the ":port" stays.
Text url_host(const Text& url, int keep_port = 0);
// The port written in the address, else 443 for https and 80 for anything else.
int url_port(const Text& url);
// True when the address's first scheme is "https://".
bool url_is_https(const Text& url);
// True when both addresses name the same scheme, host and port: the only place a secret that
// one of them carries may follow it to.
bool same_origin(const Text& a, const Text& b);
// The path with query and fragment unchanged, "/" when there is none.
Text url_path(const Text& url);

// The response body as received, or 255 zero bytes when no request could be made (including a
// method other than GET or POST, or a CR, LF or NUL in the address or the header lines). A body
// that did not arrive whole (cut short, past a bound, timed out) gives empty bytes. `headers`
// receives the complete request header block, `response_headers` the raw response header block.
Bytes http_request(const Text& url, const Text& method = {}, const Text& proxy = {},
                   Text* headers = nullptr, const Text& body = {},
                   Text* response_headers = nullptr);
// Where redirects may lead. A request that carries secrets in its address (the gateway's signed
// query) stays on its scheme, host and port: a redirect elsewhere is refused_redirect.
enum class Redirects { any_host, same_host };

// The same request with its outcome: the body only when it arrived whole, the HTTP status and
// the raw response header block. When no request could be made the body is 255 zero bytes.
RequestResult http_request_result(const Text& url, const Text& method = {}, const Text& proxy = {},
                                  Text* headers = nullptr, const Text& body = {},
                                  Redirects redirects = Redirects::any_host);
// The body up to its first zero byte.
Text http_request_text(const Text& url, const Text& method = {}, const Text& proxy = {},
                       Text* headers = nullptr, const Text& body = {},
                       Text* response_headers = nullptr);

}  // namespace delist
