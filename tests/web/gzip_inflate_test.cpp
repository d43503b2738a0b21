#include <gtest/gtest.h>

#include "deflated.hpp"
#include "web/gzip_inflate.hpp"
#include "web/request_limits.hpp"

namespace delist {
namespace {

using testing::deflated;

// A page of many 8192-byte blocks that does not compress to nothing.
Bytes sample_page(size_t size) {
    Bytes page;
    unsigned seed = 12345;
    const std::string words[] = {"<li class=\"item\">", "宝贝", "</li>\r\n", "id=", "price"};
    while (page.size() < size) {
        seed = seed * 1103515245u + 12345u;
        const std::string& word = words[(seed >> 16) % 5];
        page.insert(page.end(), word.begin(), word.end());
        page.push_back(static_cast<std::uint8_t>('0' + (seed >> 8) % 10));
    }
    page.resize(size);
    return page;
}

Bytes bytes_of(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

TEST(GzipInflate, InflatesEveryFormatWhole) {
    const Bytes page = sample_page(20 * 8192 + 17);
    for (int window_bits : {15 + 16, 15, -15}) {
        SCOPED_TRACE(window_bits);
        EXPECT_EQ(gzip_inflate(deflated(page, window_bits)), page);
    }
    // A body that inflates to many times its own size, within the bounds.
    const Bytes zeros(1024 * 1024, 0);
    EXPECT_EQ(gzip_inflate(deflated(zeros, 15 + 16)), zeros);
}

TEST(GzipInflate, JoinsConcatenatedGzipMembers) {
    const Bytes first = bytes_of("<html>first half,");
    const Bytes second = bytes_of(" second half</html>");
    Bytes body = deflated(first, 15 + 16);
    const Bytes tail = deflated(second, 15 + 16);
    body.insert(body.end(), tail.begin(), tail.end());
    EXPECT_EQ(gzip_inflate(body), bytes_of("<html>first half, second half</html>"));
}

TEST(GzipInflate, UncompressedBodiesGiveNothing) {
    for (const std::string& plain :
         {std::string{}, std::string("<html><body>not compressed</body></html>"),
          std::string("{\"items_list_get_response\":{\"items\":{}}}"), std::string("hello"),
          std::string("\x1f\x8b garbage after a gzip magic")}) {
        SCOPED_TRACE(plain);
        EXPECT_EQ(gzip_inflate(bytes_of(plain)), Bytes{});
    }
}

TEST(GzipInflate, DamagedStreamsGiveNothingAndSayWhy) {
    const Bytes page = sample_page(10 * 8192);
    for (int window_bits : {15 + 16, 15}) {
        SCOPED_TRACE(window_bits);
        const Bytes whole = deflated(page, window_bits);
        for (size_t keep : {whole.size() / 2, whole.size() - 1, size_t{12}}) {
            SCOPED_TRACE(keep);
            const InflateResult cut =
                gzip_inflate_result(Bytes(whole.begin(), whole.begin() + static_cast<long>(keep)));
            EXPECT_EQ(cut.outcome, RequestOutcome::truncated);
            EXPECT_TRUE(cut.data.empty());
        }
        // One flipped byte deep in the stream: the data or the checksum no longer agree.
        Bytes flipped = whole;
        flipped[whole.size() / 2] ^= 0x55;
        const InflateResult corrupt = gzip_inflate_result(flipped);
        EXPECT_EQ(corrupt.outcome, RequestOutcome::corrupt_compressed);
        EXPECT_EQ(gzip_inflate(flipped), Bytes{});
        // A wrong checksum alone.
        Bytes bad_sum = whole;
        bad_sum[whole.size() - (window_bits == 15 ? 1 : 5)] ^= 0x01;
        EXPECT_EQ(gzip_inflate_result(bad_sum).outcome, RequestOutcome::corrupt_compressed);
        // Bytes after the end of the stream that are not another member.
        Bytes trailing = whole;
        trailing.push_back('x');
        EXPECT_EQ(gzip_inflate_result(trailing).outcome, RequestOutcome::corrupt_compressed);
    }
}

TEST(GzipInflate, BombsStopAtTheirBound) {
    // A stream of zeros inflates about 1000 to 1: stopped by the ratio soon after its first MiB.
    const Bytes bomb = deflated(Bytes(16u << 20, 0), 15 + 16);
    const InflateResult stopped = gzip_inflate_result(bomb);
    EXPECT_EQ(stopped.outcome, RequestOutcome::too_large);
    EXPECT_TRUE(stopped.data.empty());
    // Within the ratio but past the inflated-size bound: members of 1 MiB, one more than fit.
    const Bytes member = deflated(sample_page(1u << 20), 15 + 16);
    Bytes large;
    for (size_t i = 0; i <= kMaxInflatedBytes >> 20; ++i) {
        large.insert(large.end(), member.begin(), member.end());
    }
    EXPECT_EQ(gzip_inflate_result(large).outcome, RequestOutcome::too_large);
}

TEST(GzipInflate, RawDeflateCountsOnlyWhenItEnds) {
    // Without a header, a cut stream cannot be told from plain bytes read as deflate.
    const Bytes whole = deflated(sample_page(4 * 8192), -15);
    EXPECT_EQ(
        gzip_inflate(Bytes(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2))),
        Bytes{});
}

}  // namespace
}  // namespace delist
