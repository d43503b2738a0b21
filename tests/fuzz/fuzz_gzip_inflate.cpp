// Inflating untrusted bytes: never past its bounds, never a damaged stream as a page, and what
// zlib compressed comes back whole. The first byte chooses between inflating the rest as it
// stands and compressing it first in one of the three formats.

#include <zlib.h>

#include <cstdint>
#include <cstdlib>

#include "web/gzip_inflate.hpp"
#include "web/request_limits.hpp"

namespace {

delist::Bytes compress(const delist::Bytes& plain, int window_bits) {
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
    delist::Bytes out(deflateBound(&stream, plain.size()) + 32);
    stream.next_in = const_cast<Bytef*>(plain.data());
    stream.avail_in = static_cast<uInt>(plain.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

void check(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const delist::Bytes rest(data + 1, data + size);
    const int windows[] = {15 + 16, 15, -15};
    const int mode = data[0] % 4;
    if (mode == 3) {
        const delist::InflateResult result = delist::gzip_inflate_result(rest);
        check(result.data.size() <= delist::kMaxInflatedBytes);
        check(result.outcome == delist::RequestOutcome::ok || result.data.empty());
        check(delist::gzip_inflate(rest) == result.data);
        return 0;
    }
    const delist::InflateResult result = delist::gzip_inflate_result(compress(rest, windows[mode]));
    // Fuzzer inputs are small, so no bound applies: the input comes back byte for byte.
    check(result.outcome == delist::RequestOutcome::ok || rest.empty());
    check(result.data == rest);
    return 0;
}
