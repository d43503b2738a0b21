// Inflating untrusted bytes: never past its bounds, never a damaged stream as a page, and what
// zlib compressed comes back whole. The first byte chooses between inflating the rest as it
// stands and compressing it first in one of the three formats.

#include <zlib.h>

#include <cstdint>
#include <cstdlib>

#include "deflated.hpp"
#include "web/gzip_inflate.hpp"
#include "web/request_limits.hpp"

namespace {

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
    const delist::InflateResult result =
        delist::gzip_inflate_result(delist::testing::deflated(rest, windows[mode], Z_BEST_SPEED));
    // Fuzzer inputs are small, so no bound applies: the input comes back byte for byte.
    check(result.outcome == delist::RequestOutcome::ok || rest.empty());
    check(result.data == rest);
    return 0;
}
