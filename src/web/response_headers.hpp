#pragma once
// Reading an answer's header block for the request-object routine: the header lines, the
// cookies it sets and the address it redirects to. The block comes from the server, so any
// bytes may be in it.

#include "text/text.hpp"
#include "web/http_object_request.hpp"

namespace delist {

// The header lines of the answer without its status line and closing blank line, each ending
// with CR LF.
Text header_lines_of(const Text& block);

// From options.response_headers: new_cookies (each cookie set, followed by "; ") and
// redirect_address (the "Location:" address, else empty).
void scan_response_headers(ObjectRequestOptions& options);

}  // namespace delist
