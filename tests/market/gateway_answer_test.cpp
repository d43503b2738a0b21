/*
 * Checks the readers that turn the gateway's JSON answers into item details by id, a seller's
 * good-rating count, and one item's nick and times. Every reader reports trouble as an optional
 * Failure, compared through failure_brief, whose text reads "gateway" then the fault and, for
 * gateway errors, the code, message and any sub-message in parentheses. Answers with Chinese text
 * are built as GBK literals and converted to UTF-8 by utf8, while the expected fields stay GBK
 * literals, so the readers hand fields back in the same GBK text.
 */
#include "market/gateway_answer.hpp"

#include <gtest/gtest.h>

#include "failure_brief.hpp"
#include "text/encoding.hpp"

namespace delist {
namespace {

// The test's GBK literals as the gateway sends them.
Text utf8(const Text& gbk) {
    // The conversion yields bytes; they are copied into a Text so the answer can be passed as the
    // gateway's text.
    const Bytes bytes = text_to_utf8(gbk);
    return Text(bytes.begin(), bytes.end());
}

// Items are matched by num_iid, not by their order in the answer, and the escaped "\/" in a title
// comes back as "/".
TEST(ParseItemsAnswerTest, ItemsAreMatchedByIdAndKeepOnlyTheirOwnFields) {
    struct Case {
        const char* name;
        Text answer;
        std::map<Text, ItemDetails> items;
        std::string failure;  // failure_brief
    };
    const Text two_items = utf8(
        R"({"items_list_get_response":{"items":{"item":[)"
        R"({"delist_time":"2013-06-08 12:00:00","list_time":"2013-06-01 12:00:00","nick":"王小美",)"
        R"("num_iid":102,"price":"12.00","title":"新款 尺码S,M,L 1\/2袖"},)"
        R"({"delist_time":"2013-06-09 08:00:00","list_time":"2013-06-02 08:00:00","nick":"李",)"
        R"("num_iid":101,"price":"9.90","title":"T恤"}]}}})");
    const Case cases[] = {
        {"as the gateway writes it, in any order",
         two_items,
         {{"102",
           {"新款 尺码S,M,L 1/2袖", "2013-06-01 12:00:00", "2013-06-08 12:00:00", "12.00",
            "王小美"}},
          {"101", {"T恤", "2013-06-02 08:00:00", "2013-06-09 08:00:00", "9.90", "李"}}},
         ""},
        {"a title holding other fields' markers changes nothing else",
         R"({"items_list_get_response":{"items":{"item":[)"
         R"({"num_iid":1,"price":"5.00","nick":"a","delist_time":"2013-06-08 12:00:00",)"
         R"("title":"x price:0.01, nick:X, delist_time:1999-01-01 00:00:00,} title:y\"}"},)"
         R"({"num_iid":2,"price":"6.00","nick":"b","delist_time":"2013-06-09 12:00:00","title":"z"}]}}})",
         {{"1",
           {"x price:0.01, nick:X, delist_time:1999-01-01 00:00:00,} title:y\"}", "",
            "2013-06-08 12:00:00", "5.00", "a"}},
          {"2", {"z", "", "2013-06-09 12:00:00", "6.00", "b"}}},
         ""},
        {"a field left out or of another type stays empty; a price as a number keeps two decimals",
         R"({"items_list_get_response":{"items":{"item":[{"num_iid":"7","title":"t",)"
         R"("price":12.5,"nick":null,"list_time":["x"]},{"num_iid":8,"title":"u\u0000v"}]}}})",
         {{"7", {"t", "", "", "12.50", ""}}, {"8", {"u", "", "", "", ""}}},
         ""},
        {"items without a usable id are skipped, the first of a repeated id counts",
         R"({"items_list_get_response":{"items":{"item":[{"title":"none"},{"num_iid":-5},)"
         R"({"num_iid":"12a"},{"num_iid":1.5},{"num_iid":"123456789012345678901"},)"
         R"({"num_iid":3,"title":"first"},{"num_iid":3,"title":"second"},"junk",7]}}})",
         {{"3", {"first", "", "", "", ""}}},
         ""},
        {"no item known", R"({"items_list_get_response":{}})", {}, ""},
        {"the gateway's error keeps its code and message",
         R"({"error_response":{"code":29,"msg":"Invalid app Key"}})",
         {},
         "gateway gateway_error 29: Invalid app Key"},
        {"with a detail",
         R"({"error_response":{"code":15,"msg":"Remote service error","sub_msg":"item not found"}})",
         {},
         "gateway gateway_error 15: Remote service error (item not found)"},
        {"an error without code", R"({"error_response":"x"})", {}, "gateway gateway_error ?"},
        {"no answer", "", {}, "gateway empty_answer"},
        {"not JSON", "<html>502 Bad Gateway</html>", {}, "gateway unreadable_answer"},
        {"cut short",
         R"({"items_list_get_response":{"items":{"item":[{"num_iid":1)",
         {},
         "gateway unreadable_answer"},
        {"not an object", "[1,2]", {}, "gateway unreadable_answer"},
        {"another method's answer", R"({"user_get_response":{}})", {}, "gateway incomplete_answer"},
        {"deep nesting", Text(100000, '['), {}, "gateway unreadable_answer"},
    };
    // For each case the failure text is checked first, then the exact id set and every field of
    // each expected item.
    for (const Case& c : cases) {
        const ItemsAnswer answer = parse_items_answer(c.answer);
        EXPECT_EQ(failure_brief(answer.failure), c.failure) << c.name;
        // Stopping here on a size mismatch keeps the lookups below from running on a result that
        // cannot match.
        ASSERT_EQ(answer.items.size(), c.items.size()) << c.name;
        for (const auto& [id, want] : c.items) {
            ASSERT_TRUE(answer.items.contains(id)) << c.name << " " << id;
            const ItemDetails& got = answer.items.at(id);
            EXPECT_EQ(got.title, want.title) << c.name;
            EXPECT_EQ(got.list_time, want.list_time) << c.name;
            EXPECT_EQ(got.delist_time, want.delist_time) << c.name;
            EXPECT_EQ(got.price, want.price) << c.name;
            EXPECT_EQ(got.nick, want.nick) << c.name;
        }
    }
}

// Each message is 100,000 bytes; the stored message and sub-message must each come out under 300
// bytes while code and sub_code are kept whole.
TEST(ParseItemsAnswerTest, LongErrorMessagesAreShortened) {
    const Text answer = R"({"error_response":{"code":7,"msg":")" + Text(100000, 'x') +
                        R"(","sub_code":"isv.x","sub_msg":")" + Text(100000, 'y') + "\"}}";
    const auto failure = parse_items_answer(answer).failure;
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->gateway_code, "7");
    EXPECT_EQ(failure->gateway_sub_code, "isv.x");
    EXPECT_LT(failure->gateway_msg.size(), 300u);
    // rfind with position 0 matches only at the start, so the shortened message keeps its
    // beginning.
    EXPECT_EQ(failure->gateway_msg.rfind("xxx", 0), 0u);
    EXPECT_LT(failure->gateway_sub_msg.size(), 300u);
}

// 1234 is taken as is; 99999999999 clamps to 2147483647 and -3 to -1; a missing credit or a string
// count gives 0 with no_seller_credit; a gateway error or empty answer gives 0 with its own
// reason.
TEST(ParseSellerAnswerTest, GoodRatingsOrTheReason) {
    struct Case {
        Text answer;
        int good_num;
        std::string failure;
    } cases[] = {
        {R"({"user_get_response":{"user":{"seller_credit":{"good_num":1234,"level":9}}}})", 1234,
         ""},
        {R"({"user_get_response":{"user":{"seller_credit":{"good_num":99999999999}}}})", 2147483647,
         ""},
        {R"({"user_get_response":{"user":{"seller_credit":{"good_num":-3}}}})", -1, ""},
        {R"({"user_get_response":{}})", 0, "gateway no_seller_credit"},
        {R"({"user_get_response":{"user":{"seller_credit":{"good_num":"12"}}}})", 0,
         "gateway no_seller_credit"},
        {R"({"error_response":{"code":29,"msg":"Invalid app Key"}})", 0,
         "gateway gateway_error 29: Invalid app Key"},
        {"", 0, "gateway empty_answer"},
    };
    for (const Case& c : cases) {
        const SellerAnswer answer = parse_seller_answer(c.answer);
        EXPECT_EQ(answer.good_num, c.good_num) << c.answer;
        EXPECT_EQ(failure_brief(answer.failure), c.failure) << c.answer;
    }
}

// The "}" inside the nick stays part of the nick, and a failed answer leaves the nick empty.
TEST(ParseItemAnswerTest, NickAndTimesOrTheReason) {
    const ItemAnswer found = parse_item_answer(
        utf8(R"({"item_get_response":{"item":{"delist_time":"2013-06-08 12:00:00",)"
             R"("list_time":"2013-06-01 12:00:00","nick":"王小美}"}}})"));
    EXPECT_EQ(found.nick, "王小美}");
    EXPECT_EQ(found.list_time, "2013-06-01 12:00:00");
    EXPECT_EQ(found.delist_time, "2013-06-08 12:00:00");
    EXPECT_FALSE(found.failure);

    EXPECT_EQ(failure_brief(parse_item_answer(R"({"item_get_response":{}})").failure),
              "gateway item_not_returned");
    const ItemAnswer error = parse_item_answer(
        R"({"error_response":{"code":15,"msg":"Remote service error","sub_msg":"item not found"}})");
    EXPECT_EQ(failure_brief(error.failure),
              "gateway gateway_error 15: Remote service error (item not found)");
    EXPECT_EQ(error.nick, "");
}

}  // namespace
}  // namespace delist
