#pragma once

#include "text/text.hpp"
#include "web/request_result.hpp"

namespace delist {

struct InflateResult {
    // ok, corrupt_compressed (damaged, or not a compressed stream at all), truncated (the
    // stream ends before its end mark) or too_large (past the inflated-size or ratio bound).
    RequestOutcome outcome = RequestOutcome::corrupt_compressed;
    Bytes data;  // the whole inflated stream; empty unless the outcome is ok
};

// Inflates a GZIP, zlib or raw deflate stream whole, within the inflated-size bounds.
InflateResult gzip_inflate_result(const Bytes& compressed);
// The inflated bytes, or empty bytes for anything but a whole, sound stream (an empty body
// included).
Bytes gzip_inflate(const Bytes& compressed);

}  // namespace delist
