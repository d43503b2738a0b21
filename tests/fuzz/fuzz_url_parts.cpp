// Splitting untrusted addresses, read as GBK text (a "/" can be the second byte of a character):
// the host holds no "/" and, without its port, no ":" and no capital; the path always begins
// with "/"; nothing reads outside the text.

#include <cstdint>
#include <cstdlib>

#include "web/http_request.hpp"
#include "web/request_limits.hpp"

namespace {

void check(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const delist::Text url(reinterpret_cast<const char*>(data), size);
    const delist::Text host = delist::url_host(url);
    const delist::Text host_and_port = delist::url_host(url, 1);
    check(delist::find_text(host, "/") == -1 && delist::find_text(host, ":") == -1);
    check(delist::find_text(host_and_port, "/") == -1);
    check(host_and_port.compare(0, host.size(), host) == 0);
    check(delist::to_lower(host) == host);
    const delist::Text path = delist::url_path(url);
    check(!path.empty() && path[0] == '/');
    delist::url_port(url);
    // A control character anywhere in the address is seen wherever it sits.
    const bool control = url.find_first_of(delist::Text("\r\n\0", 3)) != delist::Text::npos;
    check(delist::has_control_character(url) == control);
    return 0;
}
