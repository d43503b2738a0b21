/*
 * Tests how a read is written out and read back. document_json and failure_json produce JSON in a
 * fixed key order, and failure_from_json restores Failure values. read_status, with
 * read_is_complete and read_got_nothing, classifies a search outcome. parse_rows_file accepts JSON
 * documents, row arrays, JSON lines and CSV, and on malformed input throws RowsFileError whose
 * message starts with the line or row where parsing stopped.
 */
#include "store/read_document.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "store/table.hpp"
#include "utf8.hpp"

namespace delist {
namespace {

// A batch failure refused by the gateway, with a code and a message. It is reused in the sample
// document's status, in the round-trip cases and in the status check, so its fields must match the
// expected JSON in each place.
Failure gateway_refusal() {
    Failure failure;
    failure.kind = FailureKind::batch;
    failure.what = "1,2";
    failure.source = FailureSource::gateway;
    failure.cause = FailureCause::gateway_error;
    failure.gateway_code = "29";
    failure.gateway_msg = "Invalid app Key";
    return failure;
}

// The first title holds a comma and double quotes to exercise CSV quoting and JSON escaping. The
// second row leaves list time, time left and sales empty, and these must come back as empty texts
// rather than disappear.
ReadDocument sample_document() {
    ReadDocument document;
    document.caption = "搜索关键词为: 连衣裙";
    document.rows = {
        {"1", "连衣裙 尺码S,M \"新\"", "杨好运的小店", "五心", "2026-03-01 10:00:00",
         "2026-03-08 10:00:00", "6天", "12.50", "300", "156564300000"},
        {"2", "T恤/短袖", "骆驼旗舰店", "一钻", "", "2026-03-02 00:30:00", "", "9.90", "", "7"},
    };
    document.status.pages_total = 3;
    document.status.pages_read = 2;
    document.status.ids_collected = 5;
    document.status.rows_added = 2;
    document.status.ids_left_out = 3;
    document.status.failures = {gateway_refusal()};
    return document;
}

TEST(ReadDocumentTest, JsonHoldsCaptionRowsAndStatusInUtf8) {
    const Json json = document_json(sample_document());
    // Keys come out in a fixed order, not sorted, and every row field is written as text even when
    // empty. The status also carries cancelled, requests, retries and cache_hits at defaults the
    // sample never set.
    EXPECT_EQ(json.dump(),
              u8s(u8R"({"caption":"搜索关键词为: 连衣裙","rows":[)"
                  u8R"({"row_no":"1","title":"连衣裙 尺码S,M \"新\"","nick":"杨好运的小店",)"
                  u8R"("level":"五心","list_time":"2026-03-01 10:00:00",)"
                  u8R"("delist_time":"2026-03-08 10:00:00","time_left":"6天","price":"12.50",)"
                  u8R"("sales":"300","item_id":"156564300000"},)"
                  u8R"({"row_no":"2","title":"T恤/短袖","nick":"骆驼旗舰店","level":"一钻",)"
                  u8R"("list_time":"","delist_time":"2026-03-02 00:30:00","time_left":"",)"
                  u8R"("price":"9.90","sales":"","item_id":"7"}],)"
                  u8R"("status":{"pages_total":3,"pages_read":2,"ids_collected":5,)"
                  u8R"("rows_added":2,"ids_left_out":3,"cancelled":false,)"
                  u8R"("failures":[{"kind":"batch","what":"1,2","code":"gateway_error",)"
                  u8R"("source":"gateway","gateway_code":"29","gateway_msg":"Invalid app Key"}],)"
                  u8R"("requests":{},"retries":0,"cache_hits":0}})"));
}

TEST(ReadDocumentTest, FailuresGoOverAsValuesAndComeBackWhole) {
    // The cases check that only set fields are written. With no cause set, the outcome alone
    // supplies the code; a cause overrides an ok outcome; and an unset source is written as
    // search_page.
    Failure dead_gateway;
    dead_gateway.kind = FailureKind::seller;
    dead_gateway.what = "王小美";
    dead_gateway.source = FailureSource::gateway;
    dead_gateway.outcome = RequestOutcome::no_connection;
    Failure unreadable = dead_gateway;
    unreadable.cause = FailureCause::unreadable_answer;
    unreadable.outcome = RequestOutcome::ok;
    unreadable.http_status = 502;
    Failure detailed = gateway_refusal();
    detailed.gateway_sub_code = "isv.item-not-exist";
    detailed.gateway_sub_msg = "宝贝不存在";
    Failure missing_page;
    missing_page.kind = FailureKind::sales;
    missing_page.what = "101";
    missing_page.source = FailureSource::sales_address;
    missing_page.cause = FailureCause::http_status;
    missing_page.http_status = 404;
    Failure dropped;
    dropped.kind = FailureKind::ids;
    dropped.what = "http://s/1";
    dropped.cause = FailureCause::invalid_ids;
    dropped.count = 6;
    const struct {
        Failure failure;
        std::string json;  // without the reason
    } cases[] = {
        {dead_gateway,
         u8s(u8R"({"kind":"seller","what":"王小美","code":"no_connection","source":"gateway"})")},
        {unreadable, u8s(u8R"({"kind":"seller","what":"王小美","code":"unreadable_answer",)"
                         u8R"("source":"gateway","http_status":502})")},
        {detailed,
         u8s(u8R"({"kind":"batch","what":"1,2","code":"gateway_error","source":"gateway",)"
             u8R"("gateway_code":"29","gateway_msg":"Invalid app Key",)"
             u8R"("gateway_sub_code":"isv.item-not-exist","gateway_sub_msg":"宝贝不存在"})")},
        {missing_page, R"({"kind":"sales","what":"101","code":"http_status",)"
                       R"("source":"sales_address","http_status":404})"},
        {dropped, R"({"kind":"ids","what":"http://s/1","code":"invalid_ids",)"
                  R"("source":"search_page","count":6})"},
    };
    // Each failure must dump to the expected text and parse back equal to the original.
    for (const auto& c : cases) {
        const Json json = failure_json(c.failure);
        EXPECT_EQ(json.dump(), c.json);
        EXPECT_EQ(failure_from_json(json), c.failure) << c.json;
        // The words of whoever writes it out go after the code.
        const Json told = failure_json(
            c.failure, [](const Failure& f) { return std::string("said ") + failure_code(f); });
        EXPECT_EQ(told.at("reason"), std::string("said ") + failure_code(c.failure));
        // The reason is the fourth key, right after kind, what and code and before source.
        EXPECT_EQ(std::next(told.begin(), 3).key(), "reason");
    }
    // Kept before failures were values: kind and subject survive, the cause reads as a failure.
    const Failure old = failure_from_json(
        Json::parse(u8s(u8R"({"kind":"page","what":"http://s/1","reason":"连接超时"})")));
    EXPECT_EQ(old.kind, FailureKind::page);
    EXPECT_EQ(old.what, "http://s/1");
    // With no code present the cause falls back to the generic failed code; the stored reason text
    // does not become one.
    EXPECT_EQ(std::string(failure_code(old)), "failed");
}

TEST(ReadDocumentTest, StatusTellsCompleteReadsFromPartialAndEmptyOnes) {
    struct Case {
        int pages_read, ids, rows;
        bool cancelled;
        bool complete, nothing;
    } cases[] = {
        {2, 80, 80, false, true, false},   // every id a row
        {2, 0, 0, false, false, true},     // pages read, no item on them: nothing found
        {2, 80, 40, false, false, false},  // partial
        {2, 80, 80, true, false, false},   // interrupted after the last row
        {0, 0, 0, false, false, true},     // no page came back
        {2, 80, 0, false, false, true},    // no look-up answered
    };
    // A complete read needs at least one row, every collected id turned into a row, and no
    // cancellation. A read with nothing counts whenever no row was added, whatever the pages and
    // ids.
    for (const auto& c : cases) {
        SearchOutcome outcome;
        outcome.pages_answered = c.pages_read;
        outcome.ids_collected = c.ids;
        outcome.ids_left_out = c.ids - c.rows;
        // ids_left_out is ids minus rows, so 80 collected ids with 40 rows leave 40 out.
        const ReadStatus status = read_status(outcome, 2, c.rows, c.cancelled);
        EXPECT_EQ(read_is_complete(status), c.complete) << c.pages_read << ' ' << c.rows;
        EXPECT_EQ(read_got_nothing(status), c.nothing) << c.pages_read << ' ' << c.rows;
    }
    // A read that told failures is not complete.
    SearchOutcome told;
    told.pages_answered = 2;
    told.ids_collected = 80;
    told.failures = {gateway_refusal()};
    // With all 80 rows added, only the failure list keeps this read from counting as complete; the
    // failures are copied into the status unchanged.
    const ReadStatus failed = read_status(told, 2, 80, false);
    EXPECT_FALSE(read_is_complete(failed));
    EXPECT_FALSE(read_got_nothing(failed));
    EXPECT_EQ(failed.failures, told.failures);
}

// What read writes in each form comes back as the same rows.
TEST(ReadDocumentTest, RowsFilesOfEveryFormReadBack) {
    const ReadDocument document = sample_document();
    // The CSV goes through item_rows_table and write_csv. The JSON lines form ends with a status
    // object, which must not be read as a row.
    std::ostringstream csv;
    write_csv(item_rows_table(document.rows), csv);
    std::string jsonl;
    for (const ItemRow& row : document.rows) jsonl += row_json(row).dump() + "\n";
    jsonl += Json{{"status", status_json(document.status)}}.dump() + "\n";
    Json array = Json::array();
    for (const ItemRow& row : document.rows) array.push_back(row_json(row));

    // The same rows in five forms: an indented document, a compact document, a bare array of rows,
    // JSON lines and CSV.
    const std::pair<const char*, std::string> files[] = {
        {"json", document_json(document).dump(2)},
        {"compact json", document_json(document).dump()},
        {"array", array.dump()},
        {"jsonl", jsonl},
        {"csv", csv.str()},
    };
    for (const auto& [form, content] : files) {
        // Each form must yield exactly the original rows, including the empty fields of the second
        // row.
        const ReadDocument back = parse_rows_file(content);
        EXPECT_EQ(back.rows, document.rows) << form;
    }
    // The document form brings back the caption and the status with the whole failure; JSON lines
    // carry the status through their last line, as ids_collected shows.
    const ReadDocument json_back = parse_rows_file(files[0].second);
    EXPECT_EQ(json_back.caption, document.caption);
    EXPECT_EQ(json_back.status.ids_left_out, 3);
    ASSERT_EQ(json_back.status.failures.size(), 1u);
    EXPECT_EQ(json_back.status.failures[0], gateway_refusal());
    EXPECT_EQ(parse_rows_file(jsonl).status.ids_collected, 5);
}

TEST(ReadDocumentTest, HandWrittenFilesMayOrderLeaveOutAndAddFields) {
    // CSV columns are matched by their titles, so column order does not matter, an unknown column
    // is ignored, and a missing column reads as empty.
    const ReadDocument csv = parse_rows_file("sales,extra,delist_time\n12,x,2026-03-02 10:00:00\n");
    ASSERT_EQ(csv.rows.size(), 1u);
    EXPECT_EQ(csv.rows[0].sales, "12");
    EXPECT_EQ(csv.rows[0].delist_time, "2026-03-02 10:00:00");
    EXPECT_EQ(csv.rows[0].title, "");

    // A JSON number is taken as its text, and null as an empty text.
    const ReadDocument json =
        parse_rows_file(u8s(u8R"([{"sales": 12, "nick": "店", "price": null}])"));
    ASSERT_EQ(json.rows.size(), 1u);
    EXPECT_EQ(json.rows[0].sales, "12");
    EXPECT_EQ(json.rows[0].nick, "店");
    EXPECT_EQ(json.rows[0].price, "");
}

// Syntax errors and errors in JSON lines files are placed by line; errors inside a parsed row
// array are placed by row number. A byte-order mark followed only by whitespace still counts as a
// file with no rows.
TEST(ReadDocumentTest, MalformedRowsFilesSayWhere) {
    struct Case {
        std::string content;
        const char* message;  // the start of the message
    } cases[] = {
        {"", "line 1: the file holds no rows"},
        {"\xEF\xBB\xBF \n", "line 1: the file holds no rows"},
        {"{\"caption\": \"x\",\n \"rows\": [\n {\"sales\": \"1\"},,\n]}", "line 3: not valid JSON"},
        {"{\"caption\": \"x\",\n \"rows\": 5}", "line 1: the document holds no \"rows\" list"},
        {"[{\"sales\": \"1\"}, 5]", "row 2: a row is not an object"},
        {"[{\"sales\": true}]", "row 1: \"sales\" is not a text"},
        {"[{\"title\": \"a\\u0000b\"}]", "row 1: \"title\": the text holds a zero character"},
        {"[{\"title\": \"\xFF\"}]", "line 1: not valid JSON"},
        {"[{\"title\": \"a\"},\n{\"sales\": 1e999}]", "line 1: not valid JSON (number overflow"},
        {"{\"sales\": \"1\"}\n{\"sales\": \"2\"\n{\"sales\": \"3\"}\n", "line 2: not valid JSON"},
        {"{\"sales\": \"1\"}\n\n[1]\n", "line 3: a row is not an object"},
        {"{\"sales\": \"1\"}\n{\"sales\": [1]}\n", "line 2: \"sales\" is not a text"},
        {"foo,bar\n1,2\n", "line 1: no column is titled with a row field"},
        {"sales,nick\n1,a\n2,\"b\n", "line 3: a quoted field is not closed"},
        {"sales,nick\n1,a\n2\n", "line 3: 1 fields where 2"},
        // Nesting past the bound, in a document, a lines file and a row's field: refused at once.
        {"[" + std::string(200000, '[') + std::string(200001, ']'),
         "line 1: not valid JSON (nested"},
        {"{\"sales\": \"1\"}\n{\"sales\": " + std::string(100000, '[') + "}\n",
         "line 2: not valid JSON (nested"},
        // 64 levels in all are read, 65 are not.
        {"[{\"title\": " + std::string(63, '[') + std::string(63, ']') + "}]",
         "line 1: not valid JSON (nested more than 64 levels"},
        {"[{\"title\": " + std::string(62, '[') + std::string(62, ']') + "}]",
         "row 1: \"title\" is not a text"},
        // Refused before a row is made: a status line may follow kMaxRows rows, nothing more.
        {[] {
             std::string lines;
             // kMaxRows + 2 empty objects exceed that allowance by exactly one line.
             for (std::size_t i = 0; i < kMaxRows + 2; ++i) lines += "{}\n";
             return lines;
         }(),
         "more than 1000000 rows"},
    };
    // Any input that parses without throwing fails the test. Output is cut to 100 bytes because
    // some inputs run to hundreds of thousands of characters.
    for (const auto& c : cases) {
        try {
            parse_rows_file(c.content);
            ADD_FAILURE() << "accepted: " << c.content.substr(0, 100);
        } catch (const RowsFileError& e) {
            // rfind from position 0 returns 0 only when the message begins with the expected text,
            // so any detail after that start is allowed.
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u)
                << c.content.substr(0, 100) << "\n-> " << e.what();
        }
    }
}

}  // namespace
}  // namespace delist
