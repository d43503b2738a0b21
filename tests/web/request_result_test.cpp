#include "web/request_result.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace delist {
namespace {

TEST(RequestOutcome, EveryOutcomeHasItsOwnCodeThatReadsBack) {
    std::set<std::string> codes;
    const int last = static_cast<int>(RequestOutcome::failed);
    for (int i = 0; i <= last; ++i) {
        const auto outcome = static_cast<RequestOutcome>(i);
        const std::string code = outcome_code(outcome);
        SCOPED_TRACE(code);
        // Lower-case ASCII words joined by "_": safe as a JSON value and on a command line.
        EXPECT_EQ(code.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string::npos);
        EXPECT_TRUE(codes.insert(code).second);
        EXPECT_EQ(outcome_from_code(code), outcome);
    }
    EXPECT_EQ(std::string(outcome_code(RequestOutcome::idle_timeout)), "idle_timeout");
    EXPECT_EQ(outcome_from_code("timeout"), std::nullopt);
    EXPECT_EQ(outcome_from_code(""), std::nullopt);
}

}  // namespace
}  // namespace delist
