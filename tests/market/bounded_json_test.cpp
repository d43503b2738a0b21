// The one JSON reading: bounds on size and nesting, checked before anything is built; a
// violation is a value with its fault, never a crash.

#include "market/bounded_json.hpp"

#include <gtest/gtest.h>

#include "failure_brief.hpp"
#include "market/gateway_answer.hpp"

namespace delist {
namespace {

// Builds levels opening brackets, then inside, then as many closing ones; nested(2) gives "[[1]]",
// and each bracket counts as one level toward the depth bound.
std::string nested(int levels, const std::string& inside = "1") {
    return std::string(static_cast<std::size_t>(levels), '[') + inside +
           std::string(static_cast<std::size_t>(levels), ']');
}

// Wraps "1" in levels objects each keyed "a"; objects(2) gives {"a":{"a":1}}, so each object adds
// one level just as a bracket does.
std::string objects(int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += "{\"a\":";
    return text + "1" + std::string(static_cast<std::size_t>(levels), '}');
}

// Each case sits on one side of a bound. Under the default bounds 64 levels read and 65 are
// too_deep. The member cases hold two objects plus 62 or 63 arrays, which is 64 or 65 levels. The
// cut-short text of 100,000 brackets still reports too_deep, not not_json, so depth is judged
// before the text is known to be broken. With a size bound of 5, "[1,2]" (5 bytes) reads, while
// the trailing space makes 6 bytes and too_large; whitespace counts.
TEST(BoundedJsonTest, SizeAndNestingAreBoundedAndEachFaultNamed) {
    const struct {
        const char* name;
        std::string text;
        JsonBounds bounds;
        JsonFault fault;
    } cases[] = {
        {"64 levels", nested(64), {}, JsonFault::none},
        {"65 levels", nested(65), {}, JsonFault::too_deep},
        {"objects count as levels", objects(64), {}, JsonFault::none},
        {"objects past the bound", objects(65), {}, JsonFault::too_deep},
        {"a deep member", R"({"a":{"b":)" + nested(62) + "}}", {}, JsonFault::none},
        {"a deep member past the bound",
         R"({"a":{"b":)" + nested(63) + "}}",
         {},
         JsonFault::too_deep},
        {"160,000 levels", nested(160000), {}, JsonFault::too_deep},
        {"deep, then broken", nested(100000).substr(0, 150000), {}, JsonFault::too_deep},
        {"at the size bound", "[1,2]", {5, kMaxJsonDepth}, JsonFault::none},
        {"past the size bound", "[1,2] ", {5, kMaxJsonDepth}, JsonFault::too_large},
        {"a syntax error", "{\"a\":}", {}, JsonFault::not_json},
        {"a number no double holds", "[1e999]", {}, JsonFault::not_json},
        {"empty", "", {}, JsonFault::not_json},
    };
    for (const auto& c : cases) {
        // With no template argument read_json gives a JsonReading over nlohmann::json.
        const JsonReading<nlohmann::json> reading = read_json(c.text, c.bounds);
        EXPECT_EQ(reading.fault, c.fault) << c.name << ": " << reading.reason;
        EXPECT_EQ(reading.ok(), c.fault == JsonFault::none) << c.name;
        // On any fault the value is left null, so a caller that skips the fault check finds no
        // partly built document.
        if (!reading.ok()) {
            EXPECT_TRUE(reading.value.is_null()) << c.name;
        }
        // The ordered form, as documents use it, is bounded alike.
        EXPECT_EQ(read_json<nlohmann::ordered_json>(c.text, c.bounds).fault, c.fault) << c.name;
    }
    // Default bounds apply here. The offset counts from zero: "{" is 0, the newline 1, and the "?"
    // sits at byte 7.
    const auto broken = read_json("{\n\"a\": ?}");
    EXPECT_EQ(broken.byte, 7u);
    EXPECT_NE(broken.reason.find("syntax error"), std::string::npos) << broken.reason;
    // The fault's code text matches the enumerator's spelling.
    EXPECT_STREQ(json_fault_code(JsonFault::too_deep), "too_deep");
}

// Every reader of the gateway's answers: deep, huge, mistyped and out-of-range answers are
// failures or skipped values, never a crash.
TEST(BoundedJsonTest, HostileGatewayAnswersAreFailuresOrSkippedValues) {
    // The string alone is kMaxJsonBytes long, so with its wrapper the answer is past the size
    // bound.
    const std::string huge =
        "{\"items_list_get_response\":{\"x\":\"" + std::string(kMaxJsonBytes, 'a') + "\"}}";
    // Each hostile answer must leave items empty; an error code that is an array reads as an
    // unknown code "?", and items given as an object instead of an array are no failure but yield
    // nothing.
    const struct {
        const char* name;
        std::string answer;
        std::string failure;
    } items_cases[] = {
        {"a nested answer", R"({"items_list_get_response":)" + nested(200000) + "}",
         "gateway unreadable_answer"},
        {"a nested error code", R"({"error_response":{"code":)" + nested(160000) + "}}",
         "gateway unreadable_answer"},
        {"an error code of another kind", R"({"error_response":{"code":[1],"msg":{"a":1}}})",
         "gateway gateway_error ?"},
        {"an answer past the size bound", huge, "gateway unreadable_answer"},
        {"items of the wrong kind", R"({"items_list_get_response":{"items":{"item":{"a":1}}}})",
         ""},
    };
    for (const auto& c : items_cases) {
        const ItemsAnswer answer = parse_items_answer(c.answer);
        EXPECT_EQ(failure_brief(answer.failure), c.failure) << c.name;
        EXPECT_TRUE(answer.items.empty()) << c.name;
    }
    // Ids are positive 64-bit integers, as a number or a string of digits.
    const ItemsAnswer ids = parse_items_answer(
        R"({"items_list_get_response":{"items":{"item":[{"num_iid":-5},{"num_iid":1.5e300},)"
        R"({"num_iid":18000000000000000000},{"num_iid":"0"},{"num_iid":0},{"num_iid":true},)"
        R"({"num_iid":"9223372036854775808"},{"num_iid":9223372036854775807},)"
        R"({"num_iid":"42","title":""}]}}})");
    // Only two of the nine entries are kept: 9223372036854775807 as a number and "42". Negatives,
    // zero as number or string, a fraction, a boolean and values past the signed 64-bit range are
    // skipped.
    ASSERT_EQ(ids.items.size(), 2u);
    EXPECT_TRUE(ids.items.contains("9223372036854775807"));
    // An empty title is an empty text, not a word that reads like one.
    EXPECT_EQ(ids.items.at("42").title, "");

    const struct {
        std::string answer;
        int good_num;
        std::string failure;
    } seller_cases[] = {
        {R"({"user_get_response":{"user":{"seller_credit":{"good_num":"12"}}}})", 0,
         "gateway no_seller_credit"},
        {R"({"user_get_response":{"user":{"seller_credit":{"good_num":1e300}}}})", 0,
         "gateway no_seller_credit"},
        {R"({"user_get_response":{"user":{"seller_credit":{"good_num":99999999999999}}}})",
         2147483647, ""},
        {R"({"user_get_response":{"user":{"seller_credit":{"good_num":-99999999999999}}}})", -1,
         ""},
        {R"({"user_get_response":{"user":)" + nested(100000) + "}}", 0,
         "gateway unreadable_answer"},
    };
    for (const auto& c : seller_cases) {
        const SellerAnswer answer = parse_seller_answer(c.answer);
        // A good_num given as a string or as 1e300 is no credit and stays 0; large integers are
        // clamped, 99999999999999 to 2147483647 and -99999999999999 to -1.
        EXPECT_EQ(answer.good_num, c.good_num) << c.answer.substr(0, 80);
        EXPECT_EQ(failure_brief(answer.failure), c.failure) << c.answer.substr(0, 80);
    }
    // The single-item reader is bounded the same way as the list and seller readers.
    EXPECT_EQ(
        failure_brief(
            parse_item_answer(R"({"item_get_response":{"item":)" + nested(100000) + "}}").failure),
        "gateway unreadable_answer");
}

}  // namespace
}  // namespace delist
