#include "web/gzip_inflate.hpp"

#include <zlib.h>

#include <array>

#include "web/request_limits.hpp"

namespace delist {

namespace {

// Inflates `input` with the given window setting into `output`. Only a stream that reaches its
// end mark, with its checksum right, is ok; bytes after it must be another GZIP member.
RequestOutcome inflate_stream(const Bytes& input, int window_bits, Bytes& output) {
    z_stream stream{};
    if (inflateInit2(&stream, window_bits) != Z_OK) return RequestOutcome::failed;
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());

    std::array<Bytef, 65536> chunk;
    RequestOutcome outcome = RequestOutcome::truncated;
    for (;;) {
        stream.next_out = chunk.data();
        stream.avail_out = chunk.size();
        const int rc = inflate(&stream, Z_NO_FLUSH);
        const size_t produced = chunk.size() - stream.avail_out;
        const size_t consumed = input.size() - stream.avail_in;
        if (output.size() + produced > kMaxInflatedBytes ||
            (output.size() + produced > kInflateRatioFrom &&
             output.size() + produced > kMaxInflateRatio * consumed)) {
            outcome = RequestOutcome::too_large;
            break;
        }
        output.insert(output.end(), chunk.data(), chunk.data() + produced);
        if (rc == Z_STREAM_END) {
            if (stream.avail_in == 0) {
                outcome = RequestOutcome::ok;
                break;
            }
            // Concatenated GZIP members make one body; anything else after the end is damage.
            const bool another_member =
                stream.avail_in >= 2 && stream.next_in[0] == 0x1f && stream.next_in[1] == 0x8b;
            if (!another_member || inflateReset(&stream) != Z_OK) {
                outcome = RequestOutcome::corrupt_compressed;
                break;
            }
            continue;
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            outcome = RequestOutcome::corrupt_compressed;
            break;
        }
        // All input used while the stream goes on: the stream was cut.
        if (stream.avail_in == 0 && stream.avail_out != 0) break;
        if (rc == Z_BUF_ERROR) break;
    }
    inflateEnd(&stream);
    if (outcome != RequestOutcome::ok) output.clear();
    return outcome;
}

// A GZIP magic or a zlib header (deflate method, no preset dictionary, a multiple of 31).
bool has_stream_header(const Bytes& body) {
    if (body.size() < 2) return false;
    if (body[0] == 0x1f && body[1] == 0x8b) return true;
    return (body[0] & 0x0f) == 8 && (body[1] & 0x20) == 0 && (body[0] * 256 + body[1]) % 31 == 0;
}

}  // namespace

InflateResult gzip_inflate_result(const Bytes& compressed) {
    InflateResult result;
    if (compressed.empty()) return result;
    // 15 + 32: a GZIP or zlib header is recognised by itself.
    result.outcome = inflate_stream(compressed, 15 + 32, result.data);
    if (result.outcome != RequestOutcome::corrupt_compressed || has_stream_header(compressed)) {
        return result;
    }
    // Neither header: raw deflate. Almost any bytes start a raw stream (plain text decodes as
    // garbage until its bytes run out), so only a stream that reaches its end counts.
    if (inflate_stream(compressed, -15, result.data) == RequestOutcome::ok) {
        result.outcome = RequestOutcome::ok;
    }
    return result;
}

Bytes gzip_inflate(const Bytes& compressed) {
    return std::move(gzip_inflate_result(compressed).data);
}

}  // namespace delist
