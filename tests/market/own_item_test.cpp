/*
 * Checks lookup_own_item against one loopback HTTP server that plays both the gateway route and
 * the item host. own_item_server() builds that server once per process and points the gateway and
 * item host environment variables at it. The tests then read and clear the item ids the server
 * recorded, and swap its canned answers. A lookup takes the nick and times from the gateway
 * answer. It takes the sales figure from the address that the item page's apiItemInfo value names.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <string>
#include <thread>

#include <unistd.h>

#include "failure_brief.hpp"
#include "market/own_item.hpp"

namespace delist {
namespace {

// One loopback server standing in for the gateway and the item host; the settings are read
// once per process, so it serves the whole program.
class OwnItemServer {
  public:
    // Each route records the item id it was asked for in a public field and answers with the
    // current canned text, so a test can change an answer between lookups.
    OwnItemServer() {
        server_.Get("/router/rest",
                    [this](const httplib::Request& request, httplib::Response& response) {
                        // Stays as the last id asked until a test clears it; an empty value
                        // afterwards means the gateway was never called.
                        gateway_item_id_ = request.get_param_value("num_iid");
                        response.set_content(item_answer_, "application/json");
                    });
        server_.Get("/item.htm", [this](const httplib::Request& request,
                                        httplib::Response& response) {
            page_item_id_ = request.get_param_value("id");
            // The page's apiItemInfo address points back at this server's /info route, so the
            // sales request lands here too.
            response.set_content(
                "<title>item</title> \"apiItemInfo\":\"http://" + host() + "/info\" ", "text/html");
        });
        server_.Get("/info", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(sales_answer_, "text/plain");
        });
        // One request per connection, so stop() need not wait out idle keep-alive clients.
        server_.set_keep_alive_max_count(1);
        // Binds a free port on loopback; host() builds every address from port_, so this must come
        // before the environment is set.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() before the accept loop runs would leave it running; wait for it, boundedly.
        for (int i = 0; i < 500 && !server_.is_running(); ++i) {
            // At most 500 tries of 10 ms, so about five seconds, before going on regardless.
            usleep(10000);
        }
        // The third argument 1 overwrites any values already present in the environment.
        setenv("DELIST_GATEWAY_HOST", host().c_str(), 1);
        setenv("DELIST_ITEM_HOST", host().c_str(), 1);
    }
    ~OwnItemServer() {
        server_.stop();
        thread_.join();
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

    std::string gateway_item_id_;
    std::string page_item_id_;
    std::string item_answer_ =
        R"({"item_get_response":{"item":{"delist_time":"2013-06-03 13:04:05",)"
        R"("list_time":"2013-05-27 13:04:05","nick":"tester"}}})";
    // The sales answer for the first test; 35 is the figure the lookup is expected to take from
    // it.
    std::string sales_answer_ = "{quanity:35,total:1}";

  private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

// Shared by the tests: the settings name the first server.
OwnItemServer& own_item_server() {
    // A function-local static, so the server is built on first use and its destructor stops it at
    // program exit.
    static OwnItemServer server;
    return server;
}

TEST(LookupOwnItem, TimesFromTheGatewayAndSalesFromTheItemPage) {
    OwnItemServer& server = own_item_server();
    const OwnItem item = lookup_own_item("4711", false);
    EXPECT_EQ(server.gateway_item_id_, "4711");
    EXPECT_EQ(server.page_item_id_, "4711");
    EXPECT_EQ(item.nick, "tester");
    EXPECT_EQ(item.list_time, "2013-05-27 13:04:05");
    EXPECT_EQ(item.delist_time, "2013-06-03 13:04:05");
    EXPECT_EQ(item.sales, "35");
    EXPECT_TRUE(item.failures.empty());
}

TEST(LookupOwnItem, FailuresAreToldAndALinkWithoutAnItemIdAsksNothing) {
    OwnItemServer& server = own_item_server();
    server.gateway_item_id_.clear();
    server.page_item_id_.clear();
    // The link carries an encoded CR LF and header-like text. The lookup must report it as having
    // no item id and call neither route, so both recorded ids stay empty.
    const OwnItem bad = lookup_own_item("1%0D%0AX-A:1", false);
    EXPECT_EQ(server.gateway_item_id_, "");
    EXPECT_EQ(server.page_item_id_, "");
    ASSERT_EQ(bad.failures.size(), 1u);
    EXPECT_EQ(failure_brief(bad.failures[0]), "link no_item_id");
    EXPECT_EQ(bad.nick + bad.sales, "");

    // A gateway error 29 together with a sales answer lacking the sales figure must give two
    // failures, item first and sales second, and leave every field empty.
    server.item_answer_ = R"({"error_response":{"code":29,"msg":"Invalid app Key"}})";
    server.sales_answer_ = "{total:1}";
    const OwnItem refused = lookup_own_item("4711", false);
    ASSERT_EQ(refused.failures.size(), 2u);
    EXPECT_EQ(refused.failures[0].kind, FailureKind::item);
    EXPECT_EQ(failure_brief(refused.failures[0]), "gateway gateway_error 29: Invalid app Key");
    EXPECT_EQ(refused.failures[1].kind, FailureKind::sales);
    EXPECT_EQ(failure_brief(refused.failures[1]), "sales_address no_sales");
    EXPECT_EQ(refused.nick + refused.list_time + refused.delist_time + refused.sales, "");
}

}  // namespace
}  // namespace delist
