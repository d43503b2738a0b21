#include "web/request_result.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace delist {
namespace {

TEST(RequestOutcome, EveryOutcomeHasItsOwnCodeAndText) {
    std::set<std::string> codes;
    std::set<Text> texts;
    const int last = static_cast<int>(RequestOutcome::failed);
    for (int i = 0; i <= last; ++i) {
        const auto outcome = static_cast<RequestOutcome>(i);
        const std::string code = outcome_code(outcome);
        SCOPED_TRACE(code);
        // Lower-case ASCII words joined by "_": safe as a JSON value and on a command line.
        EXPECT_EQ(code.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string::npos);
        EXPECT_TRUE(codes.insert(code).second);
        const Text text = outcome_text(outcome);
        EXPECT_FALSE(text.empty());
        EXPECT_TRUE(texts.insert(text).second);
    }
    EXPECT_EQ(std::string(outcome_code(RequestOutcome::idle_timeout)), "idle_timeout");
    EXPECT_EQ(outcome_text(RequestOutcome::connect_timeout), "连接超时");
}

}  // namespace
}  // namespace delist
