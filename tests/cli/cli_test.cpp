/*
 * End-to-end tests that run the delist CLI as a child process against the tests' shared market sim
 * and check its stdout, stderr and exit status. The read tests build the rows they expect straight
 * from the sim catalog and compare them with JSON, JSON Lines, CSV (read back through Python's csv
 * module) and link-mode output, after stripping the clock-dependent time_left field. They also
 * cover the failure records and exit codes for a full read (0), a partial one (3) and one that
 * reads nothing (4), including a SIGINT sent part-way. The grid and mark tests share one fixed
 * seven-row file and one hand-worked grid (fixed_rows_jsonl, sales_cells, expect_grid), so a
 * change in placement or totals shows up in all of them.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "cli_process.hpp"
#include "market/lookups.hpp"
#include "sim_catalog.hpp"
#include "sim_environment.hpp"
#include "store/table.hpp"
#include "temp_dir.hpp"
#include "text/encoding.hpp"

namespace delist {
namespace {

using nlohmann::json;

// The children inherit the environment that points at the tests' one sim.
const sim::SimCatalog& catalog() {
    // The test process reads the catalog directly, so the expected values never pass through the
    // CLI being tested.
    return test_sim().catalog();
}

// The rows the sim serves for a keyword, as read writes them.
json sim_rows(const std::string& gbk_keyword, int pages) {
    json rows = json::array();
    const std::vector<std::string> ids = catalog().keyword_ids(gbk_keyword);
    // Forty items per page. For 3 pages that gives rows 1 to 120 in the keyword's catalog order,
    // the same 120 that the status checks below expect as ids_collected and rows_added.
    for (int i = 0; i < pages * 40; ++i) {
        const sim::SimItem item = *catalog().item(ids[i]);
        const sim::SimSeller& seller = catalog().seller(item.seller);
        // Text fields are converted with utf8_of before comparing, and the level is derived from
        // the seller's good_num through credit_level_text. time_left is left out because
        // without_time_left removes it from the CLI output before the two are compared.
        rows.push_back({{"row_no", std::to_string(i + 1)},
                        {"title", utf8_of(item.title)},
                        {"nick", utf8_of(seller.nick)},
                        {"level", utf8_of(credit_level_text(seller.good_num))},
                        {"list_time", item.list_time},
                        {"delist_time", item.delist_time},
                        {"price", item.price},
                        {"sales", std::to_string(item.sales)},
                        {"item_id", item.id}});
    }
    return rows;
}

// The remaining time follows the clock; every other field must be what the sim serves.
json without_time_left(json rows) {
    for (json& row : rows) {
        // Each row must still carry a non-empty time_left before the field is dropped, so the
        // field's absence would fail the test.
        EXPECT_FALSE(row.at("time_left").get<std::string>().empty());
        row.erase("time_left");
    }
    return rows;
}

// The figures of how a read went about it (requests, retries, remembered levels), which two
// reads of the same rows may rightly differ in.
json without_request_counts(json status) {
    // These figures depend on what the seller-level cache already held, not on the rows. Erasing a
    // key that is absent leaves the object unchanged.
    for (const char* key : {"requests", "retries", "cache_hits"}) status.erase(key);
    return status;
}

TEST(CliReadTest, JsonAndJsonLinesHoldTheRowsTheSimServes) {
    // The keyword is turned from UTF-8 into the text form the catalog keys its ids by, the form
    // sim_rows expects.
    const json expected = sim_rows(text_of_utf8(u8s(u8"连衣裙")), 3);

    const CliResult read_json =
        run_cli({"read", "--keyword", u8s(u8"连衣裙"), "--pages", "3", "--format", "json"});
    ASSERT_EQ(read_json.status, 0) << read_json.err;
    const json document = json::parse(read_json.out);
    EXPECT_EQ(document.at("caption"), u8s(u8"搜索关键词为: 连衣裙"));
    EXPECT_EQ(without_time_left(document.at("rows")), expected);
    const json status = document.at("status");
    EXPECT_EQ(status.at("pages_total"), 3);
    EXPECT_EQ(status.at("pages_read"), 3);
    // 3 pages of 40 items each give 120 ids. Every one of them yields a row, so ids_left_out is 0
    // and failures is empty.
    EXPECT_EQ(status.at("ids_collected"), 120);
    EXPECT_EQ(status.at("rows_added"), 120);
    EXPECT_EQ(status.at("ids_left_out"), 0);
    EXPECT_EQ(status.at("failures"), json::array());
    EXPECT_NE(read_json.err.find("read 120 rows of 120 items from 3 of 3 pages"), std::string::npos)
        << read_json.err;

    // The second run changes only --gzip and the output form. Its rows must match the same
    // expected rows as the first run.
    const CliResult read_jsonl = run_cli(
        {"read", "--keyword", u8s(u8"连衣裙"), "--pages", "3", "--gzip", "--format", "jsonl"});
    ASSERT_EQ(read_jsonl.status, 0) << read_jsonl.err;
    std::istringstream lines(read_jsonl.out);
    json rows = json::array();
    json last;
    // Each parsed line is held back one step before it is pushed. As a result, the final line, the
    // status object, stays in last and never enters rows.
    for (std::string line; std::getline(lines, line);) {
        if (!last.is_null()) rows.push_back(last);
        last = json::parse(line);
    }
    EXPECT_EQ(without_time_left(rows), expected);
    // The second read may find the seller levels the first remembered: what it asked and how
    // often differs, what it read must not.
    EXPECT_EQ(without_request_counts(last.at("status")), without_request_counts(status));
}

TEST(CliReadTest, LinkModeFollowsThePagerFromThePastedLink) {
    const std::string link = "http://" + test_sim().host() +
                             "/search?q=" + url_encode(text_of_utf8(u8s(u8"连衣裙"))) + "&s=0";
    const CliResult read = run_cli({"read", "--link", link, "--format", "json"});
    ASSERT_EQ(read.status, 0) << read.err;
    const json document = json::parse(read.out);
    // In link mode the caption is the keyword alone, without the prefix used for a keyword read.
    EXPECT_EQ(document.at("caption"), u8s(u8"连衣裙"));
    // No --pages was given, and two pages of rows are expected. The CSV test below relies on the
    // same default.
    EXPECT_EQ(without_time_left(document.at("rows")), sim_rows(text_of_utf8(u8s(u8"连衣裙")), 2));
}

TEST(CliReadTest, CsvReadsBackInPythonsCsvModule) {
    test::TempDir dir;
    const std::string csv = dir.file("rows.csv");
    const CliResult read =
        run_cli({"read", "--keyword", u8s(u8"连衣裙"), "--format", "csv", "--output", csv});
    ASSERT_EQ(read.status, 0) << read.err;
    // With --output the rows go to the file, and nothing is printed to stdout.
    EXPECT_TRUE(read.out.empty());
    const std::string content = read_whole_file(csv);
    // rfind with position 0 tests for a prefix. The file must begin with the UTF-8 byte order mark
    // and then the header.
    EXPECT_EQ(content.rfind("\xEF\xBB\xBFrow_no,title,", 0), 0u);

    const std::string script = dir.file("read_csv.py");
    // utf-8-sig strips the byte order mark. DictReader keys each row by the header, so its dicts
    // compare directly with the JSON objects from sim_rows.
    write_whole_file(script,
                     "import csv, json, sys\n"
                     "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                     "    print(json.dumps(list(csv.DictReader(f)), ensure_ascii=False))\n");
    // PYTHON3 is the interpreter path the test build provides. A failure of the script shows up as
    // a nonzero status with Python's message in parsed.err.
    CliProcess python(PYTHON3, {script, csv});
    const CliResult parsed = python.wait();
    ASSERT_EQ(parsed.status, 0) << parsed.err;
    EXPECT_EQ(without_time_left(json::parse(parsed.out)),
              sim_rows(text_of_utf8(u8s(u8"连衣裙")), 2));
}

TEST(CliReadTest, ExitStatusAndFailuresTellCompletePartialAndNothingRead) {
    // Port 1 on the loopback address is used as a host that accepts no connection.
    const std::string dead = "127.0.0.1:1";
    struct Case {
        std::map<std::string, std::string> env;
        const char8_t* keyword;
        int status;
        int rows;
        std::size_t failures;  // all of one kind
        std::string kind;
        json first;  // the first failure but its "what"
    } cases[] = {
        {{}, u8"连衣裙", 0, 80, 0, "", {}},
        // The sim leaves out the items at positions 7 and 57; only they get no row.
        {{},
         u8"缺货",
         3,
         78,
         2,
         "item",
         {{"kind", "item"},
          {"code", "item_not_returned"},
          {"reason", "the gateway did not return the item"},
          {"source", "gateway"}}},
        {{{"DELIST_SEARCH_HOST", dead}},
         u8"连衣裙",
         4,
         0,
         2,
         "page",
         {{"kind", "page"},
          {"code", "no_connection"},
          {"reason", "no connection"},
          {"source", "search_page"}}},
        {{{"DELIST_GATEWAY_HOST", dead}},
         u8"连衣裙",
         4,
         0,
         4,
         "batch",
         {{"kind", "batch"},
          {"code", "no_connection"},
          {"reason", "no answer from the gateway (no connection)"},
          {"source", "gateway"}}},
        // A key of one's own that the gateway rejects shows the gateway's own words.
        {{{"DELIST_ITEM_APP_KEY", "12345678"}},
         u8"连衣裙",
         4,
         0,
         4,
         "batch",
         {{"kind", "batch"},
          {"code", "gateway_error"},
          {"reason", "gateway error 29: Invalid app Key"},
          {"source", "gateway"},
          {"gateway_code", "29"},
          {"gateway_msg", "Invalid app Key"}}},
    };
    // Each case runs as a separate process with its own environment overrides. Stdout must still
    // parse as a JSON document even when the exit status is 4.
    for (const auto& c : cases) {
        const CliResult read =
            run_cli({"read", "--keyword", u8s(c.keyword), "--format", "json"}, c.env);
        // Exit status 0 means every row was read, 3 means some rows were read (78 of 80 here), and
        // 4 means nothing was read.
        EXPECT_EQ(read.status, c.status) << u8s(c.keyword) << read.err;
        const json document = json::parse(read.out);
        EXPECT_EQ(document.at("rows").size(), std::size_t(c.rows)) << u8s(c.keyword);
        EXPECT_EQ(document.at("status").at("rows_added"), c.rows);
        const json& failures = document.at("status").at("failures");
        // ASSERT here stops the whole test at the first case with a wrong count, so the loop below
        // never indexes past the failures that are actually there.
        ASSERT_EQ(failures.size(), c.failures) << read.err;
        for (const json& failure : failures) EXPECT_EQ(failure.at("kind"), c.kind);
        if (c.failures == 0) continue;
        // "what" differs from one failure to the next, so it is removed before the first failure
        // is compared field by field with the case.
        json first = failures[0];
        first.erase("what");
        EXPECT_EQ(first, c.first);
        // The summary line gives the first reason of each kind.
        const std::string reason = c.first.at("reason");
        EXPECT_NE(read.err.find("failures (" + reason + ")"), std::string::npos) << read.err;
    }
}

TEST(CliReadTest, InterruptEndsTheReadAndStillWritesItsRowsAndStatus) {
    sim::MarketSimOptions options;
    // A 100 ms latency at 2 requests in flight keeps a 6-page read going long enough to interrupt
    // it after some rows have arrived.
    options.latency_ms = 100;
    sim::MarketSim slow(options);
    const std::map<std::string, std::string> env = {{"DELIST_SEARCH_HOST", slow.host()},
                                                    {"DELIST_ITEM_HOST", slow.host()},
                                                    {"DELIST_GATEWAY_HOST", slow.host()}};
    CliProcess read(DELIST_CLI,
                    {"read", "--keyword", u8s(u8"连衣裙"), "--pages", "6", "--in-flight", "2",
                     "--format", "jsonl"},
                    env);
    // The loop polls up to 3000 times at 20 ms, about 60 seconds, until the first full JSON line
    // appears. Only then is SIGINT sent, so at least one row has been written.
    for (int i = 0; i < 3000 && read.out_so_far().find('\n') == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(kill(read.pid(), SIGINT), 0);
    const CliResult result = read.wait();

    // An interrupted read ends with the partial status 3, not 4, because rows were already
    // written.
    EXPECT_EQ(result.status, 3) << result.err;
    std::istringstream lines(result.out);
    std::vector<json> objects;
    for (std::string line; std::getline(lines, line);) objects.push_back(json::parse(line));
    // At least one row line plus the closing status line must be present.
    ASSERT_GE(objects.size(), 2u) << result.out;
    const json status = objects.back().at("status");
    EXPECT_EQ(status.at("cancelled"), true);
    // Every line except the last is a row, so rows_added must equal the line count minus one.
    EXPECT_EQ(status.at("rows_added"), int(objects.size()) - 1);
    // 240 items at 2 requests at once take far longer than the read was given.
    EXPECT_LT(status.at("rows_added").get<int>(), 200);
    EXPECT_NE(result.err.find("interrupted"), std::string::npos) << result.err;
}

TEST(CliUsageTest, BadArgumentsAndFilesEndWithAMessage) {
    test::TempDir dir;
    const std::string rows = dir.file("rows.jsonl");
    // A well-formed one-line rows file, so the grid and mark cases fail on their options and not
    // on their input.
    write_whole_file(rows, "{\"sales\": \"1\"}\n");
    const std::string bad_rows = dir.file("bad.jsonl");
    write_whole_file(bad_rows, "{\"sales\": \"1\"}\n{\"sales\": \n");
    // Each case gives the arguments, the expected exit status and a piece of stderr. Status 2
    // marks bad arguments, and 1 marks a file that cannot be read or written.
    expect_failures({
        {{}, 2, "A subcommand is required"},
        {{"read", "--keyword", "x", "--pages", "7"}, 2, "must be a number from 2 to 6"},
        {{"read", "--keyword", "x", "--pages", "1"}, 2, "must be a number from 2 to 6"},
        {{"read"}, 2, "Exactly 1 option from"},
        {{"read", "--keyword", "x", "--link", "http://h/s"}, 2, "Exactly 1 option from"},
        {{"read", "--keyword", "a/b"}, 2, "pass a search link with --link"},
        {{"read", "--keyword", "x", "--format", "xml"}, 2, "--format"},
        {{"read", "--keyword", "x", "--output", dir.file("none/x.json")}, 1, "cannot write"},
        {{"grid", "--rows", rows, "--view", "stars"}, 2, "--view"},
        {{"grid", "--rows", rows, "--today", "2026-02-29"}, 2, "not a date"},
        {{"grid", "--rows", rows, "--today", "tomorrow"}, 2, "not a date"},
        {{"grid", "--rows", dir.file("missing.json")}, 1, "cannot read"},
        {{"grid", "--rows", bad_rows}, 1, "bad.jsonl: line 2: not valid JSON"},
        {{"mark", "--rows", rows}, 2, "Exactly 1 option from"},
        {{"mark", "--rows", rows, "--own-link", "http://example.org/x"}, 2, "not an item link"},
        {{"mark", "--rows", rows, "--own-sales", "-5"}, 2, "--own-sales"},
    });
}

// Seven rows with today 2026-03-02: two in one hour, one at midnight, one in the last hour of the
// week, one a week ahead and one without a time (both left out).
std::string fixed_rows_jsonl() {
    // With 2026-03-02 as today, the grid columns run from 3-2 to 3-8. The 3-09 row is therefore
    // past the week, and "soon" has no time, so neither of them lands in a cell.
    const char8_t* rows[][5] = {
        // delist_time, sales, nick, level, price
        {u8"2026-03-02 10:15:00", u8"100", u8"a", u8"三心", u8"9.90"},
        {u8"2026-03-02 10:40:00", u8"300", u8"b旗舰店", u8"一钻", u8"20.00"},
        {u8"2026-03-04 00:30:00", u8"50", u8"c", u8"五钻", u8"5.00"},
        {u8"2026-03-09 12:00:00", u8"900", u8"d", u8"一心", u8"1.00"},
        {u8"soon", u8"800", u8"e", u8"一心", u8"1.00"},
        {u8"2026-03-08 23:59:59", u8"7", u8"f", u8"二皇冠", u8"1.50"},
        {u8"2026-03-05 08:00:00", u8"65", u8"g", u8"无等级", u8"3.00"},
    };
    std::string jsonl;
    for (const auto& row : rows)
        jsonl += json{{"delist_time", u8s(row[0])},
                      {"sales", u8s(row[1])},
                      {"nick", u8s(row[2])},
                      {"level", u8s(row[3])},
                      {"price", u8s(row[4])}}
                     .dump() +
                 "\n";
    return jsonl;
}

// row is 0 to 23 for the hours plus 24 for totals, column is 0 for the label, 1 to 7 for the days
// and 8 for totals, and icon -1 means no icon.
struct ExpectedCell {
    int row, column;
    const char8_t* text;
    int icon;
};

// Checks a grid document: titles from 3-2, the hour labels, the given cells, every other date
// and totals cell empty with no icon.
void expect_grid(const json& grid, const std::vector<ExpectedCell>& cells, const char* what) {
    // The first column title is empty above the hour labels. Seven dates follow, starting with
    // today, and then the totals column.
    EXPECT_EQ(grid.at("columns"),
              json({"", "3-2", "3-3", "3-4", "3-5", "3-6", "3-7", "3-8", u8s(u8"总计")}))
        << what;
    const json& texts = grid.at("cells");
    ASSERT_EQ(texts.size(), 25u) << what;
    // Row r holds hour r+1, and midnight goes last. So 10:15 lands in row 9, and 00:30 on 3-4
    // lands in row 23 of column 3.
    EXPECT_EQ(texts[0][0], u8s(u8"凌晨1点"));
    EXPECT_EQ(texts[9][0], u8s(u8"上午10点"));
    EXPECT_EQ(texts[23][0], u8s(u8"午夜0点"));
    EXPECT_EQ(texts[24][0], u8s(u8"总计"));
    std::vector<std::vector<std::string>> expected_texts(25, std::vector<std::string>(9));
    std::vector<std::vector<int>> expected_icons(25, std::vector<int>(9, -1));
    // The label column is copied from the output itself, so only rows 0, 9, 23 and 24 have their
    // labels checked, and the comparison below covers the remaining cells.
    for (int r = 0; r < 25; ++r) expected_texts[r][0] = texts[r][0];
    for (const ExpectedCell& cell : cells) {
        expected_texts[cell.row][cell.column] = u8s(cell.text);
        expected_icons[cell.row][cell.column] = cell.icon;
    }
    EXPECT_EQ(texts, json(expected_texts)) << what;
    EXPECT_EQ(grid.at("icons"), json(expected_icons)) << what;
}

// The sales view: the stronger of two items in an hour, totals per day and per hour.
std::vector<ExpectedCell> sales_cells(int icon_300, int icon_50, int icon_7, int icon_65) {
    // Row a (100) and row b (300) share 10 o'clock on 3-2, and only 300 is kept. That is why the
    // 3-2 total is 300 and not 400: totals add up the shown cells. The totals row leaves its last
    // cell empty.
    std::vector<ExpectedCell> cells = {
        {9, 1, u8"300", icon_300}, {23, 3, u8"50", icon_50}, {22, 7, u8"7", icon_7},
        {7, 4, u8"65", icon_65},   {24, 1, u8"300", -1},     {24, 2, u8"0", -1},
        {24, 3, u8"50", -1},       {24, 4, u8"65", -1},      {24, 5, u8"0", -1},
        {24, 6, u8"0", -1},        {24, 7, u8"7", -1},
    };
    const std::map<int, const char8_t*> hour_totals = {
        {9, u8"300"}, {23, u8"50"}, {22, u8"7"}, {7, u8"65"}};
    // The hour totals in column 8 are "0" for every hour without a cell. The four filled hours
    // carry the value of their single cell.
    for (int r = 0; r < 24; ++r) {
        const auto total = hour_totals.find(r);
        cells.push_back({r, 8, total == hour_totals.end() ? u8"0" : total->second, -1});
    }
    return cells;
}

TEST(CliGridTest, ViewsOfAFixedRowsFileMatchHandWorkedCells) {
    test::TempDir dir;
    const std::string rows = dir.file("rows.jsonl");
    write_whole_file(rows, fixed_rows_jsonl());
    struct Case {
        const char* view;
        std::vector<ExpectedCell> cells;
    } cases[] = {
        {"sales", sales_cells(-1, -1, -1, -1)},
        // The flagship seller's row wins its hour with the Tmall icon; "无等级" names no icon.
        {"level",
         {{9, 1, u8"一钻", 7},
          {23, 3, u8"五钻", 4},
          {22, 7, u8"二皇冠", 5},
          {7, 4, u8"无等级", -1}}},
        {"price",
         {{9, 1, u8"20.00", -1},
          {23, 3, u8"5.00", -1},
          {22, 7, u8"1.50", -1},
          {7, 4, u8"3.00", -1}}},
    };
    for (const auto& c : cases) {
        const CliResult grid = run_cli({"grid", "--rows", rows, "--view", c.view, "--today",
                                        "2026-03-02", "--format", "json"});
        ASSERT_EQ(grid.status, 0) << grid.err;
        // A clean grid run writes nothing to stderr. The rows left out for having no time or
        // falling past the week produce no warning.
        EXPECT_TRUE(grid.err.empty()) << grid.err;
        expect_grid(json::parse(grid.out), c.cells, c.view);
    }
}

TEST(CliGridTest, RowsComeFromJsonCsvOrStandardInputAlike) {
    test::TempDir dir;
    const std::string jsonl = fixed_rows_jsonl();
    const std::string jsonl_file = dir.file("rows.jsonl");
    write_whole_file(jsonl_file, jsonl);
    const std::vector<std::string> args = {"--today", "2026-03-02", "--format", "json"};
    // The lambda runs grid on one rows source with the same --today and format each time. "-"
    // means rows are read from the given stdin text.
    auto grid_of = [&](const std::string& rows_file, const std::string* stdin_text = nullptr) {
        std::vector<std::string> all = {"grid", "--rows", rows_file};
        all.insert(all.end(), args.begin(), args.end());
        const CliResult result = run_cli(all, {}, stdin_text);
        EXPECT_EQ(result.status, 0) << rows_file << result.err;
        return result.out;
    };
    // The JSON Lines output serves as the reference. It is first checked against the hand-worked
    // grid, and the other forms must then match it byte for byte.
    const std::string expected = grid_of(jsonl_file);
    expect_grid(json::parse(expected), sales_cells(-1, -1, -1, -1), "jsonl");

    // The same rows as read's json document and as CSV.
    json document = {{"caption", "x"}, {"rows", json::array()}, {"status", json::object()}};
    std::istringstream lines(jsonl);
    for (std::string line; std::getline(lines, line);)
        document["rows"].push_back(json::parse(line));
    const std::string json_file = dir.file("rows.json");
    write_whole_file(json_file, document.dump(2));
    // A byte order mark and CRLF line ends, as a spreadsheet writes them. No value contains a
    // comma or a quote, so joining with commas is valid CSV.
    std::string csv =
        "\xEF\xBB\xBF"
        "delist_time,sales,nick,level,price\r\n";
    for (const json& row : document["rows"])
        csv += row["delist_time"].get<std::string>() + "," + row["sales"].get<std::string>() + "," +
               row["nick"].get<std::string>() + "," + row["level"].get<std::string>() + "," +
               row["price"].get<std::string>() + "\r\n";
    const std::string csv_file = dir.file("rows.csv");
    write_whole_file(csv_file, csv);

    EXPECT_EQ(grid_of(json_file), expected);
    EXPECT_EQ(grid_of(csv_file), expected);
    EXPECT_EQ(grid_of("-", &csv), expected);
}

TEST(CliGridTest, CsvGridHasTheTitlesAndTwentyFiveRows) {
    test::TempDir dir;
    const std::string rows = dir.file("rows.jsonl");
    write_whole_file(rows, fixed_rows_jsonl());
    const std::string out = dir.file("grid.csv");
    const CliResult grid = run_cli(
        {"grid", "--rows", rows, "--today", "2026-03-02", "--format", "csv", "--output", out});
    ASSERT_EQ(grid.status, 0) << grid.err;
    const std::string script = dir.file("read_csv.py");
    write_whole_file(script,
                     "import csv, json, sys\n"
                     "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                     "    print(json.dumps(list(csv.reader(f)), ensure_ascii=False))\n");
    CliProcess python(PYTHON3, {script, out});
    const CliResult parsed = python.wait();
    ASSERT_EQ(parsed.status, 0) << parsed.err;
    const json records = json::parse(parsed.out);
    // One title row plus 24 hour rows plus the totals row.
    ASSERT_EQ(records.size(), 26u);
    EXPECT_EQ(records[0],
              json({"", "3-2", "3-3", "3-4", "3-5", "3-6", "3-7", "3-8", u8s(u8"总计")}));
    // records[10] is grid row 9, 10 o'clock, because the title row comes first.
    EXPECT_EQ(records[10], json({u8s(u8"上午10点"), "300", "", "", "", "", "", "", "300"}));
    // The corner cell where the totals row meets the totals column is written as an empty field.
    EXPECT_EQ(records[25], json({u8s(u8"总计"), "300", "0", "50", "65", "0", "0", "7", ""}));
}

TEST(CliMarkTest, MarksAgainstOwnSalesOrTheLookedUpOwnItem) {
    test::TempDir dir;
    const std::string rows = dir.file("rows.jsonl");
    write_whole_file(rows, fixed_rows_jsonl());
    const std::vector<std::string> fixed = {"mark",       "--rows",   rows,  "--today",
                                            "2026-03-02", "--format", "json"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> all = fixed;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    // Own 60 at 20 %: up to 72 is close (0), 300 stronger (1), 50 and 7 weaker (2).
    const CliResult own_sales = run_cli(with({"--own-sales", "60"}));
    ASSERT_EQ(own_sales.status, 0) << own_sales.err;
    expect_grid(json::parse(own_sales.out), sales_cells(1, 2, 2, 0), "own 60");
    // At 400 % even 300 is close.
    const CliResult wide = run_cli(with({"--own-sales", "60", "--percent", "400"}));
    ASSERT_EQ(wide.status, 0) << wide.err;
    expect_grid(json::parse(wide.out), sales_cells(0, 2, 2, 0), "own 60 at 400 %");

    // The first item the sim lists for the keyword serves as the own item. Its sales come from the
    // catalog, so the expected icons follow the catalog data.
    const std::string id = catalog().keyword_ids(text_of_utf8(u8s(u8"连衣裙"))).front();
    const sim::SimItem item = *catalog().item(id);
    const std::string link = "http://item.taobao.com/item.htm?id=" + id;
    const CliResult looked_up = run_cli(with({"--own-link", link}));
    ASSERT_EQ(looked_up.status, 0) << looked_up.err;
    auto icon = [&](int value) {
        // This mirrors the marking rule with integer division. Own sales of 60 give 60 + 12 = 72,
        // so 300 gets icon 1, 50 and 7 get icon 2, and 65 gets icon 0.
        const int threshold = item.sales + item.sales * 20 / 100;
        return value > threshold ? 1 : value < item.sales ? 2 : 0;
    };
    expect_grid(json::parse(looked_up.out), sales_cells(icon(300), icon(50), icon(7), icon(65)),
                "own link");
    // stderr describes the looked-up own item: seller nick, sales and delist time.
    EXPECT_NE(looked_up.err.find(utf8_of(catalog().seller(item.seller).nick)), std::string::npos)
        << looked_up.err;
    EXPECT_NE(looked_up.err.find(std::to_string(item.sales)), std::string::npos);
    EXPECT_NE(looked_up.err.find(item.delist_time), std::string::npos);

    // With both the gateway and the item host unreachable, the look-up and the sales read both
    // fail. The exit status is 4, stderr names each failure with its code, and no grid is written.
    const CliResult dead =
        run_cli(with({"--own-link", link}),
                {{"DELIST_GATEWAY_HOST", "127.0.0.1:1"}, {"DELIST_ITEM_HOST", "127.0.0.1:1"}});
    EXPECT_EQ(dead.status, 4);
    EXPECT_NE(dead.err.find("look-up: no answer from the gateway (no connection) [no_connection]; "
                            "sales: item page: no connection [no_connection]"),
              std::string::npos)
        << dead.err;
    EXPECT_TRUE(dead.out.empty());

    // Found, but its sales page answers 404: no cell is marked as if it sold 0.
    const std::string salesless =
        "http://item.taobao.com/item.htm?id=" + salesless_item_id(catalog());
    const CliResult unread = run_cli(with({"--own-link", salesless}));
    EXPECT_EQ(unread.status, 4);
    EXPECT_NE(unread.err.find("sales could not be read"), std::string::npos) << unread.err;
    EXPECT_NE(unread.err.find("sales: sales address: HTTP 404 [http_status]"), std::string::npos)
        << unread.err;
    EXPECT_TRUE(unread.out.empty());
}

}  // namespace
}  // namespace delist
