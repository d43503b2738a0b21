/*
 * Exercises http_request, http_request_text and http_request_result against loopback servers.
 * RawServer keeps each request it receives as text, so the tests can check the request line, the
 * order of header lines and the body. LocalServer runs cpp-httplib handlers for cookies, redirects
 * and connection reuse. The caller's header text is completed in place with defaults, and the
 * response header block comes back through an out pointer. Refusals, failed connections, cut
 * bodies and redirect loops are checked through RequestResult's outcome, status and body, and
 * through the fixed values the plain routines return.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "local_server.hpp"
#include "raw_server.hpp"
#include "web/http_object_request.hpp"
#include "web/http_request.hpp"
#include "web/request_limits.hpp"

namespace delist {
namespace {

using testing::as_text;
using testing::fixed;
using testing::http_reply;
using testing::LocalServer;
using testing::RawReply;
using testing::RawServer;
using testing::request_body;
using testing::request_header_lines;
using testing::request_line;

// The exact Accept default that gets appended; tests compare both the completed header text and
// the sent lines against it character for character.
const Text accept_line =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*";

// The positions of the wanted lines among the lines sent; -1 for a missing one.
std::vector<long> positions_of(const std::vector<std::string>& sent,
                               const std::vector<std::string>& wanted) {
    // One index per wanted line, in the order the wanted lines are given.
    std::vector<long> at;
    for (const auto& line : wanted) {
        const auto found = std::find(sent.begin(), sent.end(), line);
        // std::find stops at the first match, so a line sent twice reports its first position; the
        // iterator difference is the index within sent.
        at.push_back(found == sent.end() ? -1 : found - sent.begin());
    }
    return at;
}

// Checks relative order only: other lines may sit between the wanted ones. A missing line records
// -1 and also fails the comparison with the line before it, so one absence can report two
// failures.
void expect_in_order(const std::vector<std::string>& sent, const std::vector<std::string>& wanted) {
    const auto at = positions_of(sent, wanted);
    for (size_t i = 0; i < wanted.size(); ++i) {
        EXPECT_NE(at[i], -1) << "missing: " << wanted[i];
        if (i > 0) {
            EXPECT_LT(at[i - 1], at[i]) << wanted[i - 1] << " before " << wanted[i];
        }
    }
}

TEST(HttpRequest, GetSendsThePathUnchangedWithTheDefaultHeaders) {
    RawServer server(fixed("page body", "Set-Cookie: g1=v; path=/\r\n"));
    // The percent escapes and the fragment must reach the request line byte for byte, with no
    // decoding and no stripping of the fragment.
    const Text url = server.url("/a/b?x=1&k=%D6%D0#J_relative");
    Text headers = "X-Caller: 1\r\n";
    Text response_headers;
    // An empty method gives a GET, as the request line below shows.
    const Bytes body = http_request(url, "", "", &headers, "", &response_headers);

    EXPECT_EQ(as_text(body), "page body");
    // headers is rewritten in place. The caller's own line stays first, then Accept, Referer (the
    // requested address itself) and Accept-Language are appended, each ending in CRLF.
    EXPECT_EQ(headers, "X-Caller: 1\r\n" + accept_line + "\r\nReferer: " + url +
                           "\r\nAccept-Language: zh-cn\r\n");
    // The status line and every header line, up to and including the blank line that ends the
    // block.
    EXPECT_EQ(response_headers,
              "HTTP/1.1 200 OK\r\nContent-Length: 9\r\nConnection: close\r\n"
              "Set-Cookie: g1=v; path=/\r\n\r\n");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(request_line(requests[0]), "GET /a/b?x=1&k=%D6%D0#J_relative HTTP/1.1");
    const auto lines = request_header_lines(requests[0]);
    // Host and User-Agent go out ahead of the caller's lines, yet, as the check above shows, they
    // are not written back into headers.
    expect_in_order(
        lines, {"Host: 127.0.0.1:" + std::to_string(server.port()),
                "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)", "X-Caller: 1",
                accept_line, "Referer: " + url, "Accept-Language: zh-cn"});
    // A GET without a body announces no Expect and no Content- header, and sends an empty body.
    for (const auto& line : lines) {
        EXPECT_EQ(line.find("Expect"), std::string::npos) << line;
        EXPECT_EQ(line.find("Content-"), std::string::npos) << line;
    }
    EXPECT_EQ(request_body(requests[0]), "");
}

TEST(HttpRequest, AddsEachDefaultOnlyWhenItsNameIsMissing) {
    struct Case {
        Text given;
        Text expected;
    };
    const Text url = "http://127.0.0.1:1/";  // headers are completed before anything is sent
    // Header names match without regard to case. Lower-case "accept" suppresses only the Accept
    // default, and upper-case REFERER and ACCEPT-LANGUAGE suppress those two. Any defaults that
    // remain keep the order Accept, Referer, Accept-Language after the given lines.
    const Case cases[] = {
        {"accept: text/html\r\n",
         "accept: text/html\r\nReferer: " + url + "\r\nAccept-Language: zh-cn\r\n"},
        {"REFERER: elsewhere\r\nACCEPT-LANGUAGE: en\r\n",
         "REFERER: elsewhere\r\nACCEPT-LANGUAGE: en\r\n" + accept_line + "\r\n"},
        // "Accept-Language: " does not hold "Accept: ", so the Accept default still comes.
        {"Accept-Language: en\r\n",
         "Accept-Language: en\r\n" + accept_line + "\r\nReferer: " + url + "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        Text headers = c.given;
        // The result is ignored; only the completed header text matters here.
        http_request(url, "GET", "", &headers);
        EXPECT_EQ(headers, c.expected);
    }
}

TEST(HttpRequest, PostSendsTheBodyWithTypeAndLength) {
    struct Case {
        Text method;
        Text given_headers;
        Text body;
        std::vector<std::string> wanted_lines;
    };
    // In the first case, the form Content-Type and Content-Length 11 (the eleven bytes of
    // "hello=world") follow the three defaults. In the second, the lower-case "post" still goes
    // out as POST, the caller's Content-Type is kept, and the length is 3 for "abc".
    const Case cases[] = {
        {"POST",
         "",
         "hello=world",
         {accept_line, "Referer: ", "Accept-Language: zh-cn",
          "Content-Type: application/x-www-form-urlencoded", "Content-Length: 11"}},
        {"post",
         "Content-Type: text/plain\r\n",
         "abc",
         {"Content-Type: text/plain", accept_line, "Content-Length: 3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + c.body);
        RawServer server(fixed("ok"));
        const Text url = server.url("/gate");
        Text headers = c.given_headers;
        EXPECT_EQ(http_request_text(url, c.method, "", &headers, c.body), "ok");

        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(request_line(requests[0]), "POST /gate HTTP/1.1");
        EXPECT_EQ(request_body(requests[0]), c.body);
        auto wanted = c.wanted_lines;
        for (auto& line : wanted) {
            // The Referer value is only known once the per-case server has given its port, so the
            // placeholder is completed here.
            if (line == "Referer: ") line += url;
        }
        const auto lines = request_header_lines(requests[0]);
        expect_in_order(lines, wanted);
        // Exactly two content lines: a caller-given Content-Type is not joined by a second,
        // default one.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) {
                                    return l.rfind("Content-Type", 0) == 0 ||
                                           l.rfind("Content-Length", 0) == 0;
                                }),
                  2);
    }
}

// A POST with no body adds no Content- line, either to the caller's headers or to what is sent.
TEST(HttpRequest, PostWithoutBodyAddsNoContentLines) {
    RawServer server(fixed("ok"));
    Text headers;
    EXPECT_EQ(http_request_text(server.url("/p"), "POST", "", &headers), "ok");
    EXPECT_EQ(headers.find("Content-"), std::string::npos);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(request_line(requests[0]), "POST /p HTTP/1.1");
    EXPECT_EQ(requests[0].find("Content-Type"), std::string::npos);
    EXPECT_EQ(request_body(requests[0]), "");
}

TEST(HttpRequest, RefusedRequestsSendNothingAndSayWhy) {
    RawServer server(fixed("never"));
    struct Case {
        Text url;
        Text method;
        Text headers;
        RequestOutcome outcome;
    };
    const Text x = server.url("/x");
    // Only GET and POST are accepted, and "GETX" shows there is no prefix match. Addresses with no
    // host, a space in the host, a port outside 0 to 65535, or user info are refused. CR, LF or
    // NUL in the address or in the headers is refused too.
    const Case cases[] = {
        {x, "PUT", "", RequestOutcome::unsupported_method},
        {x, "DELETE", "", RequestOutcome::unsupported_method},
        {x, "HEAD", "", RequestOutcome::unsupported_method},
        {x, "GETX", "", RequestOutcome::unsupported_method},
        {"http:///x", "", "", RequestOutcome::refused_address},
        {"http://bad host/", "", "", RequestOutcome::refused_address},
        {"http://h:70000/", "", "", RequestOutcome::refused_address},
        {"http://h:-1/", "", "", RequestOutcome::refused_address},
        {"http://user@h/", "", "", RequestOutcome::refused_address},
        // A line end taken from data would start a header or a request of its own.
        {x + "?q=1\r\nX-Injected: 1", "", "", RequestOutcome::control_character},
        {x + "?q=1\nX-Injected: 1", "", "", RequestOutcome::control_character},
        {x + "?q=1\rX", "POST", "", RequestOutcome::control_character},
        {x, "", "X-Name: a\nX-Injected: 1\r\n", RequestOutcome::control_character},
        {x, "", "X-Name: a\rX-Injected: 1", RequestOutcome::control_character},
        {x, "", Text("X-Name: a\0b", 11), RequestOutcome::control_character},
    };
    // The plain routine returns 255 zero bytes when nothing was sent. A response that is cut short
    // gives an empty Bytes instead (see FailedReadsGiveNoPage).
    const Bytes no_request(255, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + " " + c.method + " " + c.headers);
        Text headers = c.headers;
        // A body is passed so that the refusal also holds when there is something to post.
        const RequestResult result = http_request_result(c.url, c.method, "", &headers, "body");
        EXPECT_EQ(result.outcome, c.outcome) << outcome_code(result.outcome);
        EXPECT_EQ(result.body, no_request);
        EXPECT_EQ(result.status, 0);
        Text plain_headers = c.headers;
        EXPECT_EQ(http_request(c.url, c.method, "", &plain_headers, "body"), no_request);
        EXPECT_EQ(http_request_text(c.url, c.method, "", &plain_headers), "");
    }
    // Gives any stray connection time to reach the server before checking that it saw none.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(server.requests().empty());
}

TEST(HttpRequest, CookiesWithAPathComeBackUnderThatPath) {
    LocalServer local;
    local.server.Get("/search/set", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("Set-Cookie", "rt_deep=7; Path=/search");
        response.set_content("set", "text/plain");
    });
    auto echo = [](const httplib::Request& request, httplib::Response& response) {
        response.set_content("[" + request.get_header_value("Cookie") + "]", "text/plain");
    };
    local.server.Get("/search/next", echo);
    local.server.Get("/other", echo);
    local.start();
    // The cookie is set under Path=/search. It must come back for /search/next even with a query
    // and a fragment, and must not be sent for /other.
    http_request(local.url("/search/set"));
    EXPECT_NE(http_request_text(local.url("/search/next?q=1#top")).find("rt_deep=7"),
              std::string::npos);
    EXPECT_EQ(http_request_text(local.url("/other")).find("rt_deep"), std::string::npos);
}

TEST(HttpRequest, CookiesComeBackToTheSameHostFromAnyThread) {
    LocalServer local;
    local.server.Get(
        R"(/set/(\w+)/(\w+))", [](const httplib::Request& request, httplib::Response& response) {
            response.set_header("Set-Cookie", request.matches[1].str() + "=" +
                                                  request.matches[2].str() + "; path=/");
            response.set_content("set", "text/plain");
        });
    local.server.Get("/echo", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content(request.get_header_value("Cookie"), "text/plain");
    });
    local.start();

    EXPECT_EQ(http_request_text(local.url("/set/rt_main/1")), "set");
    EXPECT_NE(http_request_text(local.url("/echo")).find("rt_main=1"), std::string::npos);

    // Cookies set on eight threads at once all land in the one store.
    std::vector<std::thread> threads;
    // Eight threads set eight distinct cookies at once; afterwards each of eight echoing threads
    // must see all eight.
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            http_request(local.url("/set/rt_thread" + std::to_string(i) + "/" + std::to_string(i)));
        });
    }
    for (auto& t : threads) t.join();
    std::vector<Text> seen(8);
    threads.clear();
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] { seen[i] = http_request_text(local.url("/echo")); });
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 8; ++j) {
            const Text cookie = "rt_thread" + std::to_string(j) + "=" + std::to_string(j);
            EXPECT_NE(seen[i].find(cookie), std::string::npos) << seen[i] << " lacks " << cookie;
        }
    }

    // Another host name for the same server is another host.
    const Text other = "http://localhost:" + std::to_string(local.port()) + "/echo";
    EXPECT_EQ(http_request_text(other).find("rt_main"), std::string::npos);
}

TEST(HttpRequest, LongHeaderBlocksComeBackWholeAndTheirCookiesAreKept) {
    LocalServer local;
    const std::string long_value(3000, 'v');
    local.server.Get("/long", [&](const httplib::Request&, httplib::Response& response) {
        response.set_header("X-Long", long_value);
        response.set_header("Set-Cookie", "rt_long=1; path=/");
        response.set_content("long", "text/plain");
    });
    local.server.Get("/echo", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content(request.get_header_value("Cookie"), "text/plain");
    });
    local.start();

    Text response_headers;
    // A null request-header pointer is accepted; the long header must come back unsplit, and the
    // cookie after it must still be stored.
    EXPECT_EQ(http_request_text(local.url("/long"), "", "", nullptr, "", &response_headers),
              "long");
    EXPECT_NE(response_headers.find("X-Long: " + long_value + "\r\n"), std::string::npos);
    EXPECT_NE(http_request_text(local.url("/echo")).find("rt_long=1"), std::string::npos);
}

TEST(HttpRequest, FollowsRedirects) {
    LocalServer local;
    local.server.Get("/from", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("Set-Cookie", "rt_hop=1; path=/");
        // set_redirect's default status is the 302 that the loop case below reports.
        response.set_redirect("/to?q=1");
    });
    local.server.Post("/from", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("/to?q=2");
    });
    local.server.Post("/keep", [](const httplib::Request&, httplib::Response& response) {
        // A 307 keeps the method and the body, which gives "POST 3 [a=1]" below.
        response.set_redirect("/to?q=3", 307);
    });
    local.server.Get("/loop", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("/loop");
    });
    // Relative to the address asked for, not to the host's root.
    local.server.Get("/a/start", [](const httplib::Request&, httplib::Response& response) {
        response.status = 302;
        response.set_header("Location", "next?q=4");
    });
    local.server.Get("/a/next", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content("a/next " + request.get_param_value("q"), "text/plain");
    });
    auto to = [](const httplib::Request& request, httplib::Response& response) {
        response.set_content(request.method + " " + request.get_param_value("q") + " [" +
                                 request.body + "] " + request.get_header_value("Cookie") +
                                 " length=" + request.get_header_value("Content-Length"),
                             "text/plain");
    };
    local.server.Get("/to", to);
    local.server.Post("/to", to);
    local.start();

    Text response_headers;
    const Text arrived =
        http_request_text(local.url("/from"), "", "", nullptr, "", &response_headers);
    // "GET 1 [] " means a GET with q=1 and no body. The cookie set on the redirecting response is
    // sent with the followed request.
    EXPECT_EQ(arrived.rfind("GET 1 [] ", 0), 0u) << arrived;
    EXPECT_NE(arrived.find("rt_hop=1"), std::string::npos) << arrived;
    // response_headers holds only the final response, so no Location line remains.
    EXPECT_EQ(response_headers.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << response_headers;
    EXPECT_EQ(response_headers.find("Location"), std::string::npos);

    // The GET after a POST's 303 announces no body.
    const Text after_post = http_request_text(local.url("/from"), "POST", "", nullptr, "a=1");
    EXPECT_EQ(after_post.substr(0, 9), "GET 2 [] ") << after_post;
    // Ending in "length=" means the followed GET carried no Content-Length header at all.
    EXPECT_EQ(after_post.substr(after_post.size() - 7), "length=") << after_post;
    // "next?q=4" is resolved against /a/start, which gives /a/next?q=4.
    EXPECT_EQ(http_request_text(local.url("/a/start")), "a/next 4");
    EXPECT_EQ(http_request_text(local.url("/keep"), "POST", "", nullptr, "a=1").substr(0, 12),
              "POST 3 [a=1]");

    // A redirect loop fails rather than giving the last redirect's body as the page.
    const RequestResult loop = http_request_result(local.url("/loop"));
    // The outcome comes with the status of the last redirect and an empty body.
    EXPECT_EQ(loop.outcome, RequestOutcome::too_many_redirects);
    EXPECT_EQ(loop.status, 302);
    EXPECT_TRUE(loop.body.empty());
}

TEST(HttpRequest, TakesHttpsAddressesAndFollowsRedirectsToThem) {
    // No server listens on port 1: the address was taken and tried, not refused.
    const RequestResult direct = http_request_result("https://127.0.0.1:1/x");
    EXPECT_EQ(direct.outcome, RequestOutcome::no_connection) << outcome_code(direct.outcome);
    // An http address that redirects to https is followed: the server sees its one request, and
    // then the connection to port 1 fails.
    RawServer server([](const std::string&) {
        return http_reply("", "Location: https://127.0.0.1:1/page\r\n", "302 Found");
    });
    const RequestResult moved = http_request_result(server.url("/"));
    EXPECT_EQ(moved.outcome, RequestOutcome::no_connection) << outcome_code(moved.outcome);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpRequest, SendsAbsoluteAddressesToAProxy) {
    RawServer proxy(fixed("via proxy"));
    const Text url = "http://shop.example.invalid/p?q=1#f";
    const Text proxy_text = "127.0.0.1:" + std::to_string(proxy.port());
    // The third argument is the proxy as "host:port". The request line then carries the full
    // address, fragment included, and Host names the target without a port.
    EXPECT_EQ(http_request_text(url, "", proxy_text), "via proxy");
    const auto requests = proxy.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(request_line(requests[0]), "GET http://shop.example.invalid/p?q=1#f HTTP/1.1");
    expect_in_order(request_header_lines(requests[0]), {"Host: shop.example.invalid"});

    // A proxy text of spaces only means a direct connection.
    RawServer direct(fixed("direct"));
    EXPECT_EQ(http_request_text(direct.url("/d"), "", "   "), "direct");
}

TEST(HttpRequest, FailedReadsGiveNoPage) {
    const Text dead = "http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/";
    Text response_headers = "old";
    // No connection is no request at all.
    EXPECT_EQ(http_request(dead, "", "", nullptr, "", &response_headers), Bytes(255, 0));
    EXPECT_EQ(response_headers, "");
    EXPECT_EQ(http_request_text(dead), "");
    EXPECT_EQ(http_request_result(dead).outcome, RequestOutcome::no_connection);

    // A body cut short is not the page; its headers still tell what arrived.
    RawServer early([](const std::string&) {
        // The reply promises 100 bytes but sends only the 7 bytes of "partial" before closing.
        return RawReply{.data = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial"};
    });
    // A cut body gives an empty Bytes while the headers still arrive; the result reports truncated
    // with status 200.
    EXPECT_EQ(http_request(early.url("/"), "", "", nullptr, "", &response_headers), Bytes{});
    EXPECT_EQ(response_headers.rfind("HTTP/1.1 200 OK", 0), 0u);
    const RequestResult cut = http_request_result(early.url("/"));
    EXPECT_EQ(cut.outcome, RequestOutcome::truncated);
    EXPECT_EQ(cut.status, 200);

    // An error status with its whole body is an answer like any other.
    RawServer missing(fixed("gone", {}, "404 Not Found"));
    const RequestResult not_found = http_request_result(missing.url("/"));
    EXPECT_EQ(not_found.outcome, RequestOutcome::ok);
    EXPECT_EQ(not_found.status, 404);
    EXPECT_EQ(as_text(not_found.body), "gone");
}

TEST(HttpRequest, ReusesItsThreadsConnectionsAndNoOtherThreads) {
    LocalServer local;
    local.server.Get("/port", [](const httplib::Request& request, httplib::Response& response) {
        // The client's source port identifies its connection, so equal ports mean one reused
        // connection.
        response.set_content(std::to_string(request.remote_port), "text/plain");
    });
    // Lets the server keep each connection open for all six requests of a thread.
    local.server.set_keep_alive_max_count(100);
    local.start();
    // Each thread asks three times through each routine: the thread's one connection serves
    // both routines.
    auto ports_of_thread = [&] {
        std::vector<Text> ports;
        for (int i = 0; i < 3; ++i) ports.push_back(http_request_text(local.url("/port")));
        for (int i = 0; i < 3; ++i) ports.push_back(http_object_request_text(local.url("/port")));
        return ports;
    };
    std::vector<Text> first;
    std::vector<Text> second;
    std::thread one([&] { first = ports_of_thread(); });
    std::thread two([&] { second = ports_of_thread(); });
    one.join();
    two.join();
    // Each thread's six answers must show one port, whether http_request_text or
    // http_object_request_text asked.
    for (const auto* ports : {&first, &second}) {
        ASSERT_EQ(ports->size(), 6u);
        EXPECT_FALSE((*ports)[0].empty());
        for (int i = 1; i < 6; ++i) EXPECT_EQ((*ports)[i], (*ports)[0]);
    }
    // No connection is used by two threads.
    for (const Text& port : first) {
        EXPECT_EQ(std::find(second.begin(), second.end(), port), second.end()) << port;
    }
}

}  // namespace
}  // namespace delist
