// https: certificates that must not be trusted, and redirects that must not be followed.

#include <gtest/gtest.h>
#include <httplib.h>

#include <functional>
#include <thread>

#include "raw_server.hpp"
#include "temp_dir.hpp"
#include "test_certificates.hpp"
#include "web/http_object_request.hpp"
#include "web/http_request.hpp"
#include "web/request_limits.hpp"

namespace delist {
namespace {

using testing::fixed;
using testing::http_reply;
using testing::KeyAndCertificate;
using testing::make_authority;
using testing::make_server_certificate;
using testing::RawServer;

// An https server on loopback with the given certificate, answering every GET through `handler`.
class TlsServer {
  public:
    // Serves every path through handler over TLS with the given key and certificate. The
    // constructor waits up to 400 × 5 ms for the listener to run, so requests made right after
    // construction find it up.
    TlsServer(const KeyAndCertificate& identity,
              std::function<void(const httplib::Request&, httplib::Response&)> handler)
        : server_(identity.certificate.get(), identity.key.get()) {
        server_.Get(".*", std::move(handler));
        // A short keep-alive limit keeps stop() in the destructor from waiting long on client
        // connections left open.
        server_.set_keep_alive_timeout(1);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        for (int i = 0; i < 400 && !server_.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~TlsServer() {
        server_.stop();
        // The thread is always started in the constructor, so it is always joinable here.
        thread_.join();
    }
    std::string url(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(port_) + path;
    }

  private:
    httplib::SSLServer server_;
    int port_ = 0;
    std::thread thread_;
};

void answer_hello(const httplib::Request&, httplib::Response& response) {
    response.set_content("hello", "text/plain");
}

// Both routines, with the test's authority trusted or not.
RequestResult through_direct(const Text& address, const Text& ca_file) {
    // ca_file names the authority file to trust; the cases pass either the test authority's file
    // or no file.
    RequestLimits limits;
    limits.ca_file = ca_file;
    // The default method, no proxy, null request headers and an empty body.
    return http_request_limited(limits, address, {}, {}, nullptr, {});
}

RequestResult through_object(const Text& address, const Text& ca_file) {
    RequestLimits limits;
    limits.ca_file = ca_file;
    ObjectRequestOptions options;
    return http_object_request_limited(limits, address, options);
}

using Routine = RequestResult (*)(const Text&, const Text&);
// Each case runs through both routines, with the name shown in the trace.
const std::pair<const char*, Routine> kRoutines[] = {{"direct", through_direct},
                                                     {"object", through_object}};

class SecureRequest : public ::testing::Test {
  protected:
    SecureRequest() { testing::write_pem(authority.certificate.get(), ca_file); }

    // Member order matters: dir is built before ca_file is taken from it, and both exist before
    // the constructor body writes the authority's PEM there.
    KeyAndCertificate authority = make_authority();
    test::TempDir dir;
    const std::string ca_file = dir.file("authority.pem");
};

TEST_F(SecureRequest, ACertificateThatIsNotTrustedIsNamed) {
    const KeyAndCertificate signed_for_loopback = make_server_certificate("127.0.0.1", &authority);
    const KeyAndCertificate self_signed = make_server_certificate("127.0.0.1", nullptr);
    const KeyAndCertificate for_another_name =
        make_server_certificate("shop.example.com", &authority);
    struct Case {
        const char* name;
        const KeyAndCertificate& identity;
        bool trust_the_authority;
        RequestOutcome outcome;
    };
    // Only a certificate from a trusted authority that names the address gives ok. Every failure
    // is bad_certificate with an empty body.
    const Case cases[] = {
        {"signed by the trusted authority", signed_for_loopback, true, RequestOutcome::ok},
        {"authority not trusted", signed_for_loopback, false, RequestOutcome::bad_certificate},
        {"self-signed", self_signed, true, RequestOutcome::bad_certificate},
        {"for another name", for_another_name, true, RequestOutcome::bad_certificate},
    };
    for (const Case& c : cases) {
        // Each case starts a fresh server, and both routines are checked against it.
        TlsServer server(c.identity, answer_hello);
        for (const auto& [routine_name, routine] : kRoutines) {
            SCOPED_TRACE(std::string(c.name) + ", " + routine_name);
            const RequestResult result =
                routine(server.url("/page"), c.trust_the_authority ? ca_file : Text());
            EXPECT_EQ(result.outcome, c.outcome) << outcome_code(result.outcome);
            EXPECT_EQ(testing::as_text(result.body),
                      c.outcome == RequestOutcome::ok ? "hello" : "");
        }
    }
    EXPECT_EQ(std::string(outcome_code(RequestOutcome::bad_certificate)), "bad_certificate");
}

TEST_F(SecureRequest, HttpsNeverFollowsARedirectToHttp) {
    RawServer in_clear(fixed("in clear"));
    // The query carries a marker that must never travel in clear.
    const std::string clear_address = in_clear.url("/landing?sign=ABC");
    const KeyAndCertificate identity = make_server_certificate("127.0.0.1", &authority);
    TlsServer server(identity, [&](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/moved")
            response.set_redirect(clear_address);
        else if (request.path == "/secure")
            response.set_redirect("/page");
        else
            answer_hello(request, response);
    });
    for (const auto& [routine_name, routine] : kRoutines) {
        SCOPED_TRACE(routine_name);
        // An https page that redirects to http gives refused_redirect with an empty body.
        const RequestResult refused = routine(server.url("/moved?sign=SECRET"), ca_file);
        EXPECT_EQ(refused.outcome, RequestOutcome::refused_redirect)
            << outcome_code(refused.outcome);
        EXPECT_TRUE(refused.body.empty());
        // A redirect that stays on https is followed.
        const RequestResult followed = routine(server.url("/secure"), ca_file);
        EXPECT_EQ(followed.outcome, RequestOutcome::ok) << outcome_code(followed.outcome);
        EXPECT_EQ(testing::as_text(followed.body), "hello");
    }
    // Nothing, neither the query nor the address in Referer, went out in clear.
    EXPECT_TRUE(in_clear.requests().empty());
}

TEST(Redirects, ARequestKeptOnItsHostIsNotFollowedElsewhere) {
    RawServer elsewhere(fixed("elsewhere"));
    // The same loopback server under another host name, and another port of the same host.
    const std::string other_host = "http://localhost:" + std::to_string(elsewhere.port()) + "/x";
    const std::string other_port = "http://127.0.0.1:" + std::to_string(elsewhere.port()) + "/x";
    // Routes on the request line: /away and /port redirect off the host with 307, which keeps the
    // method and the body; a GET to /near redirects within the host.
    RawServer gateway([&](const std::string& request) {
        const std::string line = testing::request_line(request);
        if (line.find(" /away") != std::string::npos)
            return http_reply("", "Location: " + other_host + "\r\n", "307 Temporary Redirect");
        if (line.find(" /port") != std::string::npos)
            return http_reply("", "Location: " + other_port + "\r\n", "307 Temporary Redirect");
        if (line.starts_with("GET /near"))
            return http_reply("", "Location: /answer\r\n", "302 Found");
        return http_reply("answer");
    });
    // Under Redirects::same_host, each off-host redirect is refused for both GET and POST, with
    // and without a posted secret.
    for (const char* method : {"GET", "POST"}) {
        for (const std::string path : {"/away?sign=1", "/port?session=s"}) {
            const RequestResult kept =
                http_request_result(gateway.url(path), method, {}, nullptr,
                                    std::string(method) == "POST" ? "client_secret=x&code=y" : "",
                                    Redirects::same_host);
            EXPECT_EQ(kept.outcome, RequestOutcome::refused_redirect)
                << method << " " << path << ": " << outcome_code(kept.outcome);
        }
    }
    // Neither the signed query nor the posted secret reached the other port or host.
    EXPECT_TRUE(elsewhere.requests().empty());
    // A redirect that stays on the same host and port is still followed.
    const RequestResult near =
        http_request_result(gateway.url("/near"), {}, {}, nullptr, {}, Redirects::same_host);
    EXPECT_EQ(testing::as_text(near.body), "answer");
    // Other requests follow a redirect to another host.
    EXPECT_EQ(testing::as_text(http_request_result(gateway.url("/away")).body), "elsewhere");
}

TEST(Redirects, SameOriginIsSchemeHostAndPort) {
    // Each case gives two addresses and whether same_origin should count them as one origin.
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"http://h:8080/a", "http://h:8080/b?c", true},
        {"http://h/a", "http://h:80/b", true},
        {"https://h/a", "https://h:443/b", true},
        {"http://H/a", "http://h/b", true},
        {"http://h:8080/a", "http://h:8081/a", false},
        {"http://h/a", "https://h/a", false},
        {"http://h/a", "http://g/a", false},
    };
    // Ports 80 and 443 stand in for a missing port, and host case is ignored; a different scheme,
    // port or host makes a different origin.
    for (const auto& c : cases) EXPECT_EQ(same_origin(c.a, c.b), c.same) << c.a << " " << c.b;
}

}  // namespace
}  // namespace delist
