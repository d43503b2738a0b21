#pragma once
// Compressed test data, made with zlib itself so that the inflating under test is checked against
// an independent deflater.

#include <zlib.h>

#include <string>

#include "text/text.hpp"

namespace delist::testing {

// plain compressed at level; window_bits: 15 + 16 GZIP, 15 zlib, -15 raw deflate.
inline Bytes deflated(const void* plain, size_t size, int window_bits,
                      int level = Z_DEFAULT_COMPRESSION) {
    z_stream stream{};
    deflateInit2(&stream, level, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&stream, size) + 32);
    stream.next_in = static_cast<Bytef*>(const_cast<void*>(plain));
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

inline Bytes deflated(const Bytes& plain, int window_bits, int level = Z_DEFAULT_COMPRESSION) {
    return deflated(plain.data(), plain.size(), window_bits, level);
}

inline Bytes deflated(const std::string& plain, int window_bits,
                      int level = Z_DEFAULT_COMPRESSION) {
    return deflated(plain.data(), plain.size(), window_bits, level);
}

// A GZIP body at the best compression, as a server would send it.
inline std::string gzip_of(const std::string& plain) {
    const Bytes body = deflated(plain, 15 + 16, Z_BEST_COMPRESSION);
    return std::string(body.begin(), body.end());
}

}  // namespace delist::testing
