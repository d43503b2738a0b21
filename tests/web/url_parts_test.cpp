/*
 * Checks url_host, url_port and url_path against a table of URLs with the expected lowercased
 * host, host with port, port number and path. A second test checks that only flag value 1 keeps
 * the port in the host.
 */
#include <gtest/gtest.h>

#include "web/http_request.hpp"

namespace delist {
namespace {

// host_with_port is what url_host gives with flag 1.
struct UrlCase {
    Text url;
    Text host;
    Text host_with_port;
    int port;
    Text path;
};

TEST(UrlParts, SplitsAddresses) {
    // The rows pin down edge rules. Empty input gives port 80 and path "/", and https defaults to
    // 443. Leading digits of a port are read, so ":12ab" gives 12, and an empty port gives 0 while
    // the colon stays. The path runs to the end of the input, fragment and any later URL included.
    const UrlCase cases[] = {
        {"http://WWW.Example.COM:8080/a/b?x=1#y", "www.example.com", "www.example.com:8080", 8080,
         "/a/b?x=1#y"},
        {"http://example.com", "example.com", "example.com", 80, "/"},
        {"example.com/a", "example.com", "example.com", 80, "/a"},
        {"http://example.com:/x", "example.com", "example.com:", 0, "/x"},
        {"http://s.example.com/search?q=a/b&s=40#J_relative", "s.example.com", "s.example.com", 80,
         "/search?q=a/b&s=40#J_relative"},
        // The scheme is looked for anywhere; the path starts after the host's first occurrence.
        {"go http://Shop.Example.com:81/p", "shop.example.com", "shop.example.com:81", 81, "/p"},
        {"http://h:12ab/", "h", "h:12ab", 12, "/"},
        {"http://tp/x", "tp", "tp", 80, "/x"},
        {"", "", "", 80, "/"},
        {"https://Item.Example.com/item.htm?id=1", "item.example.com", "item.example.com", 443,
         "/item.htm?id=1"},
        {"https://h:8443/x", "h", "h:8443", 8443, "/x"},
        {"x http://a/ https://b/", "a", "a", 80, "/ https://b/"},
    };
    for (const auto& c : cases) {
        // Labels any failed expectation with the row's URL, which the loop would otherwise hide.
        SCOPED_TRACE(c.url);
        EXPECT_EQ(url_host(c.url), c.host);
        EXPECT_EQ(url_host(c.url, 1), c.host_with_port);
        EXPECT_EQ(url_port(c.url), c.port);
        EXPECT_EQ(url_path(c.url), c.path);
    }
}

TEST(UrlParts, KeepsThePortOnlyForFlagOne) {
    // Flags 2 and -1 drop the port just as the default does.
    EXPECT_EQ(url_host("http://h:8080/", 2), "h");
    EXPECT_EQ(url_host("http://h:8080/", -1), "h");
}

}  // namespace
}  // namespace delist
