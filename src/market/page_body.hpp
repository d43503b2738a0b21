#pragma once
// The text of a page read with compression asked for.

#include "text/text.hpp"
#include "web/request_result.hpp"

namespace delist {

// Inflated when the answer is compressed (a gzip or deflate Content-Encoding, or a gzip or zlib
// stream header); otherwise the body as it came, since a server may ignore the request.
Text page_text(const Bytes& body, const Text& response_headers);

// Reads a page through the request-object routine with compression asked for; `result`, when
// given, receives how the request went.
Text read_compressed_page(const Text& address, RequestResult* result = nullptr);

}  // namespace delist
