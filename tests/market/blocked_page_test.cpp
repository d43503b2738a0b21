#include "market/blocked_page.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace delist {
namespace {

Text fixture(const std::string& name) {
    std::ifstream file(std::string(DELIST_MARKET_FIXTURES) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    EXPECT_FALSE(text.str().empty()) << name;
    return text.str();
}

TEST(BlockedPageTest, LoginPagesAndHumanChecksAreToldFromOtherPages) {
    const Text search = "https://s.example.com/search?q=login";
    const struct {
        const char* page;
        Text final_address;
        std::optional<FailureCause> cause;
    } cases[] = {
        {"login_form.html", search, FailureCause::login_page},
        {"slider_check.html", search, FailureCause::human_check},
        {"captcha_check.html", search, FailureCause::human_check},
        // A redirect that ended at a login host or path is a login page, whatever it shows.
        {"busy_page.html", "https://login.example.com/sign", FailureCause::login_page},
        {"busy_page.html", "https://s.example.com/member/login.jhtml?from=x",
         FailureCause::login_page},
        // The keyword in the query is no login address.
        {"busy_page.html", search, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(blocked_cause(fixture(c.page), c.final_address), c.cause)
            << c.page << " at " << c.final_address;
}

}  // namespace
}  // namespace delist
