/*
 * Tests the object request routine against loopback servers that record each raw request, so a
 * test can check both what was sent and what came back. The options object goes in carrying
 * method, headers, cookies, body, proxy and flags, and comes back carrying the answer's header
 * block, redirect address, new cookies and merged cookies. Each test makes one call or a few, then
 * reads the recorded request line, header lines or body, and the options after the call. Failure
 * cases check the outcome on the result form and that no page and no request text leak out.
 */
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "deflated.hpp"
#include "local_server.hpp"
#include "raw_server.hpp"
#include "text/encoding.hpp"
#include "web/gzip_inflate.hpp"
#include "web/http_object_request.hpp"
#include "web/http_request.hpp"

namespace delist {
namespace {

using testing::as_text;
using testing::fixed;
using testing::gzip_of;
using testing::http_reply;
using testing::LocalServer;
using testing::RawReply;
using testing::RawServer;
using testing::request_body;
using testing::request_header_lines;
using testing::request_line;

// The agent the default header block must carry, compared character for character.
const Text object_agent =
    "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1; QW7RX; .NET CLR 2.0.50727; "
    ".NET CLR 3.0.04506.648; .NET CLR 3.5.21022)";

TEST(HttpObjectRequest, DefaultsSendGetWithTheDefaultHeaderBlock) {
    // fixed gives a server that answers every request with this body.
    RawServer server(fixed("plain"));
    const Text address = server.url("/item.htm?id=7");
    ObjectRequestOptions options;
    EXPECT_EQ(as_text(http_object_request(address, options)), "plain");

    // After the call, options.headers holds the default block that was sent, its Referer being the
    // requested address itself.
    EXPECT_EQ(options.headers,
              "Referer: " + address + "\r\nAccept: */*\r\nAccept-Language: zh-cn\r\nUser-Agent: " +
                  object_agent + "\r\nContent-Type: application/x-www-form-urlencoded");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(request_line(requests[0]), "GET /item.htm?id=7 HTTP/1.1");
    const auto lines = request_header_lines(requests[0]);
    const std::vector<std::string> wanted = {
        "Referer: " + address, "Accept: */*", "Accept-Language: zh-cn",
        "User-Agent: " + object_agent, "Content-Type: application/x-www-form-urlencoded"};
    // The client may add lines of its own; keeping only the wanted ones, in the order they
    // arrived, checks that the default block went out whole and in its own order.
    std::vector<std::string> ours;
    for (const auto& line : lines) {
        if (std::find(wanted.begin(), wanted.end(), line) != wanted.end()) ours.push_back(line);
        // rfind with position 0 only matches at the start, so each check asks whether the line
        // begins with that name.
        EXPECT_EQ(line.rfind("Cookie", 0), std::string::npos) << line;
        EXPECT_EQ(line.rfind("Expect", 0), std::string::npos) << line;
        EXPECT_EQ(line.rfind("Accept-Encoding", 0), std::string::npos) << line;
    }
    EXPECT_EQ(ours, wanted);
    // The header block of the answer has no status line and ends with its own CRLF.
    EXPECT_EQ(options.response_headers, "Content-Length: 5\r\nConnection: close\r\n");
    // With no redirect taking place, redirect_address is left holding the same text as the
    // response headers.
    EXPECT_EQ(options.redirect_address, options.response_headers);
    EXPECT_EQ(options.new_cookies, "");
    EXPECT_EQ(options.cookies, "");
}

TEST(HttpObjectRequest, CallerHeadersAreSetTrimmedAndKept) {
    RawServer server(fixed("ok"));
    ObjectRequestOptions options;
    // Spaces around names and values, an empty line, a line with no colon, and X-A again in lower
    // case with a new value.
    options.headers = "X-A:  1 \r\n\r\nno colon here\r\n X-B :two:parts\r\nx-a: 3";
    options.cookies = "k=v; m=n";
    http_object_request(server.url("/h"), options);
    // The caller's own header text is not rewritten, unlike the default block written back when
    // none is given.
    EXPECT_EQ(options.headers, "X-A:  1 \r\n\r\nno colon here\r\n X-B :two:parts\r\nx-a: 3");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto lines = request_header_lines(requests[0]);
    // A name set twice keeps its first place and takes the later value.
    const auto cookie = std::find(lines.begin(), lines.end(), "Cookie: k=v; m=n");
    // The header keeps the spelling of its first line, X-A, and takes the trimmed value 3 of the
    // later x-a line.
    const auto a = std::find(lines.begin(), lines.end(), "X-A: 3");
    // Only the first colon splits name from value, so the value keeps its own colon.
    const auto b = std::find(lines.begin(), lines.end(), "X-B: two:parts");
    ASSERT_NE(cookie, lines.end());
    ASSERT_NE(a, lines.end());
    ASSERT_NE(b, lines.end());
    // Cookies come before the caller's headers, which keep their own order.
    EXPECT_LT(cookie, a);
    EXPECT_LT(a, b);
    // A caller's header block replaces the default one, so no Referer is added.
    EXPECT_EQ(requests[0].find("Referer"), std::string::npos);
    EXPECT_EQ(requests[0].find("no colon"), std::string::npos);
}

TEST(HttpObjectRequest, PostSendsTheBodyOrTheByteBody) {
    struct Case {
        int method;
        Text body;
        Bytes body_bytes;
        std::string line;
        std::string sent;
    };
    // Method 1 posts and 2 gets; a non-empty body_bytes is sent in place of body, and its zero
    // byte shows the body goes by length and not as a C string.
    const Case cases[] = {
        {1, "a=1&b=2", {}, "POST /p HTTP/1.1", "a=1&b=2"},
        {1, "ignored", {'x', 0, 'y'}, "POST /p HTTP/1.1", std::string("x\0y", 3)},
        {1, "", {}, "POST /p HTTP/1.1", ""},
        {2, "", {}, "GET /p HTTP/1.1", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line + " " + c.body);
        RawServer server(fixed("ok"));
        ObjectRequestOptions options;
        options.method = c.method;
        options.body = c.body;
        options.body_bytes = c.body_bytes;
        EXPECT_EQ(http_object_request_text(server.url("/p"), options), "ok");
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(request_line(requests[0]), c.line);
        EXPECT_EQ(request_body(requests[0]), c.sent);
    }
}

TEST(HttpObjectRequest, GzipAsksForCompressionAndLeavesTheBodyAlone) {
    std::string page = "<html><meta charset=utf-8>";
    while (page.size() < 5 * 8192) page += "<li>item " + std::to_string(page.size()) + "</li>";
    const std::string compressed = gzip_of(page);
    RawServer server([&](const std::string& request) {
        // Only this exact Accept-Encoding line gets the compressed answer, so the reply shows
        // whether the client asked for it.
        const bool asked =
            request.find("\r\nAccept-Encoding: gzip, deflate\r\n") != std::string::npos;
        return asked ? http_reply(compressed,
                                  "Content-Encoding: gzip\r\n"
                                  "Content-Type: text/html; charset=utf-8\r\n")
                     : http_reply("not asked");
    });
    ObjectRequestOptions options;
    options.gzip = 1;
    const Bytes body = http_object_request(server.url("/s"), options);
    // The gzip body comes back as sent; inflating it is left to the caller.
    EXPECT_EQ(as_text(body), compressed);
    EXPECT_EQ(as_text(gzip_inflate(body)), page);
    // The 32 characters are CRLF plus the 30 of the Accept-Encoding line, so that line is appended
    // last to the default block.
    EXPECT_EQ(text_right(options.headers, 32), "\r\nAccept-Encoding: gzip, deflate");
    // find_text gives 1 here, so Referer opens the block.
    EXPECT_EQ(find_text(options.headers, "Referer: "), 1);

    // The text form never asks for compression.
    ObjectRequestOptions text_options;
    text_options.gzip = 1;
    // The same server answers "not asked", so the text form sent no Accept-Encoding even with gzip
    // set.
    EXPECT_EQ(http_object_request_text(server.url("/s"), text_options), "not asked");
    EXPECT_EQ(text_options.gzip, 1);
}

TEST(HttpObjectRequest, ConvertsUtf8AnswersThatDeclareIt) {
    const Text gbk = "中文页面";
    const Bytes utf8_bytes = text_to_utf8(gbk);
    const std::string utf8(utf8_bytes.begin(), utf8_bytes.end());
    const std::string marker = "charset=utf-8";
    struct Case {
        const char* name;
        std::string body;
        std::string headers;
        int gzip;
        bool converted;
    };
    // The marker counts only where it starts at one of the first 499 bytes: 498 spaces put it at
    // byte 499 and it converts, 499 spaces put it at byte 500 and it does not. It must be in lower
    // case, and gzip switches conversion off even when the headers name UTF-8.
    const Case cases[] = {
        {"marker at byte 1", marker + utf8, "", 0, true},
        {"marker at byte 499", std::string(498, ' ') + marker + utf8, "", 0, true},
        {"marker at byte 500", std::string(499, ' ') + marker + utf8, "", 0, false},
        {"marker in the headers", utf8, "Content-Type: text/html; charset=utf-8\r\n", 0, true},
        {"marker in capitals", "charset=UTF-8" + utf8, "", 0, false},
        {"gzip on", marker + utf8, "Content-Type: text/html; charset=utf-8\r\n", 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawServer server(fixed(c.body, c.headers));
        ObjectRequestOptions options;
        options.gzip = c.gzip;
        const Text got = as_text(http_object_request(server.url("/u"), options));
        // The prefix is everything before the UTF-8 text; it is ASCII, so it is the same in both
        // encodings.
        const std::string prefix = c.body.substr(0, c.body.size() - utf8.size());
        EXPECT_EQ(got, prefix + (c.converted ? gbk : utf8));
    }
}

TEST(HttpObjectRequest, MergesTheCookiesOfTheAnswer) {
    RawServer server(fixed("ok",
                           "Set-Cookie: b=3; path=/\r\n"
                           "set-cookie: c=deleted; expires=Thu, 01 Jan 1970 00:00:00 GMT\r\n"
                           "Set-Cookie: d=4\r\n"
                           "Set-Cookie:e = 5 ;HttpOnly\r\n"));
    ObjectRequestOptions options;
    options.cookies = "a=1; b=2";
    http_object_request(server.url("/c"), options);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The caller's cookies go out exactly as given.
    EXPECT_NE(requests[0].find("\r\nCookie: a=1; b=2\r\n"), std::string::npos);
    // Only the exact "Set-Cookie" counts; a line without ";" gives an empty cookie.
    // The merge leaves the new cookies without their spaces.
    EXPECT_EQ(options.new_cookies, "b=3;;e=5;");
    // New cookies come first, joined by "; ", then the old ones whose names are not among them:
    // b=2 gives way to b=3 and a=1 stays.
    EXPECT_EQ(options.cookies, "b=3; ; e=5; a=1");
}

TEST(HttpObjectRequest, RedirectsAreFollowedUnlessSwitchedOff) {
    LocalServer local;
    local.server.Get("/from", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("/to");
    });
    local.server.Get("/to", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("arrived", "text/plain");
    });
    local.start();

    ObjectRequestOptions follow;
    EXPECT_EQ(http_object_request_text(local.url("/from"), follow), "arrived");
    // After following, the headers are those of the final answer, which has no Location.
    EXPECT_EQ(follow.response_headers.find("Location"), std::string::npos);
    EXPECT_EQ(follow.redirect_address, follow.response_headers);
    EXPECT_NE(follow.response_headers.find("Content-Length: 7\r\n"), std::string::npos);

    ObjectRequestOptions stay;
    stay.no_redirect = 1;
    http_object_request(local.url("/from"), stay);
    // With redirects off, redirect_address holds the Location value as sent, a path and not a full
    // address.
    EXPECT_EQ(stay.redirect_address, "/to");
    EXPECT_NE(stay.response_headers.find("Location: /to\r\n"), std::string::npos);
}

TEST(HttpObjectRequest, SendsProxyCredentialsToTheProxy) {
    struct Case {
        int flag;
        std::string wanted;
    };
    // dXNlcjpwdw== is "user:pw".
    const Case cases[] = {{1, "Proxy-Authorization: Basic dXNlcjpwdw=="},
                          {0, "Authorization: Basic dXNlcjpwdw=="}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flag);
        // The raw server acts as the proxy: it gets the absolute address in its request line and
        // answers itself, so the .invalid host never needs to resolve.
        RawServer proxy(fixed("through"));
        ObjectRequestOptions options;
        options.proxy = "127.0.0.1:" + std::to_string(proxy.port());
        options.proxy_user = "user";
        options.proxy_password = "pw";
        // Flag 1 sends the credentials as Proxy-Authorization, flag 0 as plain Authorization.
        options.proxy_credential_flag = c.flag;
        EXPECT_EQ(http_object_request_text("http://item.example.invalid/i", options), "through");
        const auto requests = proxy.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(request_line(requests[0]), "GET http://item.example.invalid/i HTTP/1.1");
        const auto lines = request_header_lines(requests[0]);
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.wanted), lines.end());
    }
}

TEST(HttpObjectRequest, DoesNotUseTheDirectRoutinesCookies) {
    LocalServer local;
    local.server.Get("/set", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("Set-Cookie", "direct_only=1; path=/");
        response.set_content("set", "text/plain");
    });
    local.server.Get("/echo", [](const httplib::Request& request, httplib::Response& response) {
        response.set_header("Set-Cookie", "object_only=1; path=/");
        response.set_content("[" + request.get_header_value("Cookie") + "]", "text/plain");
    });
    local.start();
    // The direct routine stores direct_only in its own cookie store.
    http_request(local.url("/set"));
    // The object routine sent no Cookie header at all, so the echo is empty brackets.
    EXPECT_EQ(http_object_request_text(local.url("/echo")), "[]");
    // Other tests of this program may have left cookies for this host in the store too.
    const Text direct = http_request_text(local.url("/echo"));
    EXPECT_NE(direct.find("direct_only=1"), std::string::npos) << direct;
    // The object routine's Set-Cookie was not put into the direct routine's store either.
    EXPECT_EQ(direct.find("object_only"), std::string::npos) << direct;
}

TEST(HttpObjectRequest, FailedReadsGiveNoPage) {
    ObjectRequestOptions dead;
    dead.redirect_address = "old";
    dead.cookies = "a=1";
    const Text dead_address = "http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/";
    // A refused connection gives an empty body, clears the response headers and redirect address,
    // and keeps the caller's cookies.
    EXPECT_EQ(http_object_request(dead_address, dead), Bytes{});
    EXPECT_EQ(dead.response_headers, "");
    EXPECT_EQ(dead.redirect_address, "");
    EXPECT_EQ(dead.cookies, "a=1");
    ObjectRequestOptions again;
    EXPECT_EQ(http_object_request_result(dead_address, again).outcome,
              RequestOutcome::no_connection);

    // A body cut short is not the page; the header lines that did arrive are still read.
    RawServer early([](const std::string&) {
        return RawReply{
            .data =
                "HTTP/1.1 200 OK\r\nSet-Cookie: s=2; path=/\r\nContent-Length: 100\r\n\r\npartial"};
    });
    ObjectRequestOptions cut;
    const RequestResult result = http_object_request_result(early.url("/"), cut);
    // Content-Length promises 100 bytes and only 7 arrive; the status of 200 is still reported
    // while the body is dropped.
    EXPECT_EQ(result.outcome, RequestOutcome::truncated);
    EXPECT_EQ(result.status, 200);
    EXPECT_TRUE(result.body.empty());
    // The Set-Cookie line came before the cut, so it is merged.
    EXPECT_EQ(cut.cookies, "s=2");
    EXPECT_EQ(http_object_request_text(early.url("/")), "");
}

TEST(HttpObjectRequest, UnusableAddressesAreRefused) {
    // Answers every request with a redirect to an ftp address, which must be refused like a bad
    // address given directly.
    RawServer elsewhere(fixed("moved", "Location: ftp://127.0.0.1/file\r\n", "302 Found"));
    for (const Text& address :
         {Text("ftp://127.0.0.1/x"), Text("http://"), Text("no scheme at all"),
          Text("http://[::1/"), elsewhere.url("/")}) {
        SCOPED_TRACE(address);
        ObjectRequestOptions options;
        const RequestResult result = http_object_request_result(address, options);
        EXPECT_EQ(result.outcome, RequestOutcome::refused_address) << outcome_code(result.outcome);
        EXPECT_TRUE(result.body.empty());
    }
}

TEST(HttpObjectRequest, RefusesControlCharactersBeforeSending) {
    RawServer server(fixed("never"));
    struct Case {
        const char* what;
        std::function<void(ObjectRequestOptions&, Text&)> set;
    };
    const Case cases[] = {
        {"address", [](ObjectRequestOptions&, Text& address) { address += "?q=\r\nX: 1"; }},
        {"cookies", [](ObjectRequestOptions& o, Text&) { o.cookies = "a=1\r\nX-Injected: 1"; }},
        {"header value", [](ObjectRequestOptions& o, Text&) { o.headers = "X-A: 1\nX-B: 2"; }},
        {"header end", [](ObjectRequestOptions& o, Text&) { o.headers = "X-A: 1\r"; }},
        {"proxy user",
         [](ObjectRequestOptions& o, Text&) {
             o.proxy = "127.0.0.1:1";
             o.proxy_user = "u\r\nX: 1";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ObjectRequestOptions options;
        Text address = server.url("/x");
        c.set(options, address);
        // A copy from before the call, to check the call left the caller's fields untouched.
        const ObjectRequestOptions before = options;
        const RequestResult result = http_object_request_result(address, options);
        EXPECT_EQ(result.outcome, RequestOutcome::control_character);
        EXPECT_TRUE(result.body.empty());
        // Nothing was sent, so nothing of the caller's changed.
        EXPECT_EQ(options.headers, before.headers);
        EXPECT_EQ(options.cookies, before.cookies);
    }
    // Gives any request that might have been sent time to reach the server before checking that
    // none arrived.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace delist
