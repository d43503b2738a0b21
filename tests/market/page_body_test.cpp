#include "market/page_body.hpp"

#include <gtest/gtest.h>

#include "deflated.hpp"

namespace delist {
namespace {

using testing::deflated;

TEST(PageTextTest, InflatesOnlyCompressedAnswers) {
    const Text page = "<html><title>连衣裙_淘宝搜索</title></html>";
    const Text gzip_header = "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n";
    struct Case {
        const char* name;
        Bytes body;
        Text headers;
    };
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
    EXPECT_EQ(page_text(Bytes{'a', 'b', 0, 'c'}, ""), "ab");
    EXPECT_EQ(page_text({}, ""), "");
    // Bytes that only claim to be compressed inflate to nothing.
    EXPECT_EQ(page_text(text_to_bytes("not compressed"), "Content-Encoding: gzip\r\n"), "");
}

}  // namespace
}  // namespace delist
