/*
 * Tests page_text and read_compressed_page. page_text turns a body into page text, inflating gzip,
 * zlib or raw deflate whether or not the headers declare it, and passing plain bodies through.
 * read_compressed_page fetches from a raw loopback server and reports a body that fails to inflate
 * as a request outcome with no text.
 */
#include "market/page_body.hpp"

#include <gtest/gtest.h>

#include "deflated.hpp"
#include "raw_server.hpp"

namespace delist {
namespace {

using testing::deflated;
using testing::fixed;
using testing::gzip_of;
using testing::RawServer;

TEST(PageTextTest, InflatesOnlyCompressedAnswers) {
    const Text page = "<html><title>连衣裙_淘宝搜索</title></html>";
    const Text gzip_header = "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n";
    struct Case {
        const char* name;
        Bytes body;
        Text headers;
    };
    // The case names pair the second argument 31, 15 and -15 with gzip, zlib and raw deflate,
    // matching zlib's window-bits values. Header names are matched whatever their case, as the
    // lower-case deflate case shows.
    const Case cases[] = {
        {"gzip declared", deflated(page, 31), gzip_header},
        {"gzip undeclared", deflated(page, 31), "Content-Type: text/html\r\n"},
        {"zlib undeclared", deflated(page, 15), ""},
        {"raw deflate declared", deflated(page, -15), "content-encoding: deflate\r\n"},
        {"plain", text_to_bytes(page), "Content-Type: text/html; charset=gbk\r\n"},
        {"plain, no headers", text_to_bytes(page), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(page_text(c.body, c.headers), page) << c.name;
}

TEST(PageTextTest, PlainBodyEndsAtZeroByteAndEmptyStaysEmpty) {
    // A plain body is cut at its first zero byte: a, b, zero, c gives "ab".
    EXPECT_EQ(page_text(Bytes{'a', 'b', 0, 'c'}, ""), "ab");
    EXPECT_EQ(page_text({}, ""), "");
    // Bytes that only claim to be compressed inflate to nothing.
    EXPECT_EQ(page_text(text_to_bytes("not compressed"), "Content-Encoding: gzip\r\n"), "");
}

TEST(ReadCompressedPageTest, AnAnswerThatDoesNotInflateIsToldAsWhatItIs) {
    const Text page = "<html><title>连衣裙_淘宝搜索</title></html>";
    struct Case {
        const char* name;
        std::string body;
        RequestOutcome outcome;
        Text text;
    };
    const Case cases[] = {
        {"a page", gzip_of(page), RequestOutcome::ok, page},
        // 16 MiB of zeros in 16 KiB: past the ratio that any page keeps.
        {"a bomb", gzip_of(std::string(16u << 20, '\0')), RequestOutcome::too_large, ""},
        {"cut short", gzip_of(page).substr(0, 20), RequestOutcome::truncated, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawServer server(fixed(c.body, "Content-Encoding: gzip\r\n"));
        RequestResult result;
        EXPECT_EQ(read_compressed_page(server.url("/search"), &result), c.text);
        EXPECT_EQ(result.outcome, c.outcome) << outcome_code(result.outcome);
        // On any failed outcome the result must carry no body, not a partial one.
        if (!result.ok()) {
            EXPECT_TRUE(result.body.empty());
        }
    }
}

}  // namespace
}  // namespace delist
