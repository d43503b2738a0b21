/*
 * Runs delist-cli against a data directory of each test's own to check saved reads: read --save
 * keeps a read, and history lists, shows, compares and deletes it. Other tests cover the
 * seller-level and sales-address caches, the DELIST_NOW clock, escaping of control characters,
 * workbooks checked by read_xlsx.py, reading while another connection holds the write lock, and a
 * damaged database file. Several tests fill reads.sqlite directly through ReadStore inside a
 * block, so the store is closed before the program runs. Each DataDir hands its folder to the
 * child through DELIST_DATA_DIR.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <tuple>

#include "cli_process.hpp"
#include "store/saved_reads.hpp"
#include "store/table.hpp"
#include "temp_dir.hpp"
#include "text/time.hpp"

namespace delist {
namespace {

using nlohmann::json;

// A data directory of the test's own, handed to every delist-cli it runs.
class DataDir : public test::TempDir {
  public:
    std::map<std::string, std::string> env() const {
        return {{"DELIST_DATA_DIR", path().string()}};
    }
    CliResult run(const std::vector<std::string>& args) const { return run_cli(args, env()); }
};

ItemRow row(const std::string& id, const std::string& delist_time, const std::string& sales) {
    // Positional fields: row_no, title, nick, level, list_time, delist_time, time_left, price,
    // sales, item_id, the same column order that the CSV check below reads item_id from, as column
    // 9.
    return {"1", "t" + id, "n" + id, "", "", delist_time, "", "9.90", sales, id};
}

// Runs read_xlsx.py on the workbook: its cell lines, "ref kind value".
std::vector<std::string> workbook_cells(const std::string& path) {
    // The listing is written next to the workbook and read back after the script has exited.
    const std::string listing = path + ".txt";
    const std::string command =
        std::string(PYTHON3) + " " DELIST_READ_XLSX " '" + path + "' > '" + listing + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::vector<std::string> cells;
    std::ifstream in(listing);
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with("cell\t")) continue;
        // The text from after "cell\t" up to the last tab is kept; "cell\tI2\tn\t1520\tX" becomes
        // "I2\tn\t1520", which the loop below turns into "I2 n 1520".
        line = line.substr(5, line.rfind('\t') - 5);  // without the fill
        for (char& c : line)
            if (c == '\t') c = ' ';
        cells.push_back(line);
    }
    return cells;
}

TEST(CliHistoryTest, ReadSaveKeepsTheReadThatHistoryShowsListsAndDeletes) {
    DataDir data;
    const CliResult read = data.run(
        {"read", "--keyword", u8s(u8"连衣裙"), "--pages", "2", "--format", "json", "--save"});
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_NE(read.err.find("saved as read 1"), std::string::npos) << read.err;
    // Without --save nothing is kept.
    ASSERT_EQ(data.run({"read", "--keyword", "x", "--format", "json"}).status, 0);

    const CliResult list = data.run({"history", "list", "--format", "json"});
    ASSERT_EQ(list.status, 0) << list.err;
    const json reads = json::parse(list.out);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].at("id"), 1);
    EXPECT_EQ(reads[0].at("entry"), u8s(u8"连衣裙"));
    EXPECT_EQ(reads[0].at("rows"), 80);
    EXPECT_EQ(reads[0].at("failures"), 0);
    // 19 characters, the length of a date and time such as 2026-12-05 09:00:00.
    EXPECT_EQ(reads[0].at("saved_at").get<std::string>().size(), 19u);

    const CliResult show = data.run({"history", "show", "1", "--format", "json"});
    ASSERT_EQ(show.status, 0) << show.err;
    // show gives back the very document that the read printed, compared as parsed JSON.
    EXPECT_EQ(json::parse(show.out), json::parse(read.out));

    const CliResult table = data.run({"history", "list", "--format", "table"});
    EXPECT_NE(table.out.find(u8s(u8"连衣裙")), std::string::npos) << table.out;

    EXPECT_EQ(data.run({"history", "delete", "1"}).status, 0);
    const CliResult gone = data.run({"history", "show", "1"});
    EXPECT_EQ(gone.status, 1);
    EXPECT_NE(gone.err.find("there is no saved read 1"), std::string::npos) << gone.err;
    // Deleting an id that is already gone fails with status 1 as well.
    EXPECT_EQ(data.run({"history", "delete", "1"}).status, 1);
    EXPECT_EQ(json::parse(data.run({"history", "list", "--format", "json"}).out), json::array());
}

TEST(CliHistoryTest, ReadRemembersSellerLevelsAndSalesAddressesUnlessToldNotTo) {
    DataDir data;
    auto read = [&](bool no_cache) {
        std::vector<std::string> args = {"read", "--keyword", u8s(u8"连衣裙"), "--pages",
                                         "2",    "--format",  "json"};
        if (no_cache) args.push_back("--no-cache");
        const CliResult done = data.run(args);
        EXPECT_EQ(done.status, 0) << done.err;
        const json status = json::parse(done.out).at("status");
        int requests = 0;
        // Requests are counted per host; their sum is every request made, whatever the host.
        for (const auto& [host, count] : status.at("requests").items())
            requests += count.get<int>();
        return std::tuple(requests, status.at("cache_hits").get<int>(), json::parse(done.out));
    };
    const auto [first, first_hits, first_doc] = read(false);
    const auto [second, second_hits, second_doc] = read(false);
    const auto [afresh, afresh_hits, afresh_doc] = read(true);
    EXPECT_EQ(first_hits, 0);
    EXPECT_GT(second_hits, 0);
    // Each remembered level is one gateway call less, each remembered sales address one item
    // page less.
    const int items = static_cast<int>(first_doc.at("rows").size());
    // Second-run hits are charged against the gateway calls, and each row saves one item page as
    // well, so the second run's total must be exactly that much below the first.
    EXPECT_EQ(second, first - second_hits - items);
    EXPECT_EQ(afresh_hits, 0);
    // --no-cache neither uses nor counts the caches: no hits, and exactly the requests of the
    // first run.
    EXPECT_EQ(afresh, first);
    for (const json* doc : {&second_doc, &afresh_doc}) {
        ASSERT_EQ(doc->at("rows").size(), first_doc.at("rows").size());
        for (std::size_t i = 0; i < first_doc.at("rows").size(); ++i)
            for (const char* field : {"level", "sales"})
                EXPECT_EQ(doc->at("rows")[i].at(field), first_doc.at("rows")[i].at(field));
    }
    EXPECT_TRUE(std::filesystem::exists(data / "seller-levels.sqlite"));
    EXPECT_TRUE(std::filesystem::exists(data / "sales-addresses.sqlite"));
}

// DELIST_NOW sets the marketplace's clock where the program's times come from (the saved read's
// time here); the gateway's timestamp keeps the machine's clock, or the gateway would refuse the
// look-ups. A value that is no time within 2000 to 2100 leaves the clock alone.
TEST(CliHistoryTest, DelistNowSetsTheMarketplacesClockButNotTheGatewaysTimestamp) {
    // Taken from this process's clock, since no DELIST_NOW is set here; it is the year that each
    // refused value must fall back to.
    const std::string this_year = format_date_time(marketplace_now()).substr(0, 4);
    const struct {
        const char* now;
        std::string saved_on;
    } cases[] = {
        {"2031-05-06 07:00", "2031-05-06"},
        {"2031-05-06 07:00:30", "2031-05-06"},
        {"2199-01-01 00:00", this_year},
        {"2031-02-30 07:00", this_year},
        {"tomorrow", this_year},
    };
    for (const auto& c : cases) {
        DataDir data;
        std::map<std::string, std::string> env = data.env();
        env["DELIST_NOW"] = c.now;
        const CliResult read = run_cli(
            {"read", "--keyword", "clockdress", "--pages", "2", "--save", "--format", "json"}, env);
        EXPECT_EQ(read.status, 0) << c.now << ": " << read.err;
        const CliResult list = data.run({"history", "list", "--format", "json"});
        ASSERT_EQ(list.status, 0) << list.err;
        const json reads = json::parse(list.out);
        ASSERT_EQ(reads.size(), 1u) << c.now;
        // Only the date prefix is compared, or just the year when the value is refused.
        EXPECT_EQ(reads[0].at("saved_at").get<std::string>().substr(0, c.saved_on.size()),
                  c.saved_on)
            << c.now;
    }
}

TEST(CliHistoryTest, DiffNamesMovedNewAndGoneItems) {
    DataDir data;
    {
        // The store is closed at the end of this block, before delist-cli opens the same file.
        ReadStore store(data.file("reads.sqlite"));
        SavedRead week1;
        week1.entry = "dress";
        week1.ended_at = {2026, 12, 5, 9, 0, 0};
        week1.rows = {row("1", "2026-12-07 10:00:00", "100"), row("2", "2026-12-07 11:00:00", "5"),
                      row("3", "2026-12-08 20:00:00", "70")};
        SavedRead week2 = week1;
        week2.ended_at = {2026, 12, 12, 9, 0, 0};
        week2.rows = {row("1", "2026-12-14 10:30:00", "160"), row("3", "2026-12-16 20:00:00", "90"),
                      row("4", "2026-12-15 08:00:00", "3")};
        // Saves return the new ids in order, 1 and then 2, which the diff below names.
        ASSERT_EQ(store.save(week1), 1);
        ASSERT_EQ(store.save(week2), 2);
    }
    const CliResult diff = data.run({"history", "diff", "1", "2", "--format", "json"});
    ASSERT_EQ(diff.status, 0) << diff.err;
    // Item 1's time also changes, from 10:00 to 10:30 on the same weekday, yet only item 3, moved
    // from Tuesday to Wednesday, is listed as moved; its sales_change is 90 - 70 = 20; item 4 is
    // only in week 2, item 2 only in week 1.
    const json expected = {
        {"moved",
         {{{"item_id", "3"},
           {"title", "t3"},
           {"old_delist_time", "2026-12-08 20:00:00"},
           {"new_delist_time", "2026-12-16 20:00:00"},
           {"old_sales", 70},
           {"new_sales", 90},
           {"sales_change", 20}}}},
        {"new",
         {{{"item_id", "4"},
           {"title", "t4"},
           {"nick", "n4"},
           {"delist_time", "2026-12-15 08:00:00"},
           {"sales", 3}}}},
        {"gone",
         {{{"item_id", "2"},
           {"title", "t2"},
           {"nick", "n2"},
           {"delist_time", "2026-12-07 11:00:00"},
           {"sales", 5}}}},
        {"time_zone", "+08:00"},
    };
    EXPECT_EQ(json::parse(diff.out), expected);

    const CliResult csv = data.run({"history", "diff", "1", "2", "--format", "csv"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    EXPECT_NE(csv.out.find("moved,3,t3,2026-12-08 20:00:00,2026-12-16 20:00:00,70,90,20"),
              std::string::npos)
        << csv.out;
    // A second id that does not exist makes diff fail with status 1.
    EXPECT_EQ(data.run({"history", "diff", "1", "9"}).status, 1);
}

// Titles and nicks with terminal controls, sales past 2^31 and empty cells come out true: escaped
// in tables, escaped as JSON escapes in JSON, subtracted in 64 bits, empty as empty.
TEST(CliHistoryTest, HostileTextsAndLargeCountsComeOutTrue) {
    DataDir data;
    // Escape sequences, BEL and CRLF inside one title, so that a raw table could change the
    // terminal or forge a line.
    const std::string title = "\x1B]0;owned\a\x1B[31mred\r\nforged row";
    {
        ReadStore store(data.file("reads.sqlite"));
        SavedRead before;
        before.entry = "dress";
        before.caption = "cap\x1B[2J";
        before.rows = {
            {"1", title, "n\tx", "", "", "2026-12-07 10:00:00", "", "9.90", "3000000000", "11"},
            {"2", "", "", "", "", "2026-12-07 11:00:00", "", "", "", "12"}};
        SavedRead after = before;
        after.rows[0].delist_time = "2026-12-09 10:00:00";
        // Sales drop from 3000000000 to 1, so the change is 1 - 3000000000 = -2999999999, which
        // needs 64 bits.
        after.rows[0].sales = "1";
        ASSERT_EQ(store.save(before), 1);
        ASSERT_EQ(store.save(after), 2);
    }
    const CliResult table = data.run({"history", "show", "1", "--format", "table"});
    ASSERT_EQ(table.status, 0) << table.err;
    // ESC shows as \e, BEL as \a, and CR, LF and tab as \r, \n and \t.
    EXPECT_NE(table.out.find("\\e]0;owned\\a\\e[31mred\\r\\nforged row"), std::string::npos)
        << table.out;
    EXPECT_NE(table.out.find("cap\\e[2J"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("n\\tx"), std::string::npos) << table.out;
    // No raw control byte reaches the table at all.
    for (const char control : {'\x1B', '\a', '\r', '\t'})
        EXPECT_EQ(table.out.find(control), std::string::npos) << int(control);
    EXPECT_EQ(table.out.find("转换失败"), std::string::npos) << table.out;

    const CliResult shown = data.run({"history", "show", "1", "--format", "json"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    // In JSON the ESC byte goes out as a JSON escape, never raw, yet parsing it returns the exact
    // title.
    EXPECT_EQ(shown.out.find('\x1B'), std::string::npos);
    const json rows = json::parse(shown.out).at("rows");
    EXPECT_EQ(rows[0].at("title"), title);
    // Empty fields stay empty strings, not null or zero.
    EXPECT_EQ(rows[1].at("title"), "");
    EXPECT_EQ(rows[1].at("sales"), "");

    const CliResult diff = data.run({"history", "diff", "1", "2", "--format", "json"});
    ASSERT_EQ(diff.status, 0) << diff.err;
    const json moved = json::parse(diff.out).at("moved").at(0);
    EXPECT_EQ(moved.at("old_sales"), 3000000000LL);
    EXPECT_EQ(moved.at("sales_change"), -2999999999LL);
    const CliResult diff_table = data.run({"history", "diff", "1", "2", "--format", "table"});
    EXPECT_NE(diff_table.out.find("-2999999999"), std::string::npos) << diff_table.out;
}

TEST(CliHistoryTest, ExportAndXlsxFormatsWriteWorkbooks) {
    DataDir data;
    {
        ReadStore store(data.file("reads.sqlite"));
        SavedRead read;
        read.entry = "dress";
        read.rows = {row("11", "2026-12-07 10:00:00", "1520")};
        ASSERT_EQ(store.save(read), 1);
    }
    const std::string rows_csv = data.file("rows.csv");
    const std::string rows_xlsx = data.file("rows.xlsx");
    ASSERT_EQ(data.run({"export", "--saved", "1", "--format", "csv", "--output", rows_csv}).status,
              0);
    std::ifstream csv_in(rows_csv, std::ios::binary);
    const Table table = read_csv(csv_in);
    ASSERT_EQ(table.rows.size(), 1u);
    // Column 9 is item_id, in the field order the saved rows were built with.
    EXPECT_EQ(table.rows[0][9].text, "11");

    const CliResult from_rows =
        data.run({"export", "--rows", rows_csv, "--format", "xlsx", "--output", rows_xlsx});
    ASSERT_EQ(from_rows.status, 0) << from_rows.err;
    const auto cells = workbook_cells(rows_xlsx);
    EXPECT_NE(std::find(cells.begin(), cells.end(), "I2 n 1520"), cells.end());
    EXPECT_NE(std::find(cells.begin(), cells.end(), "J1 s item_id"), cells.end());

    const std::string grid_xlsx = data.file("grid.xlsx");
    const CliResult grid = data.run({"grid", "--rows", rows_csv, "--today", "2026-12-07",
                                     "--format", "xlsx", "--output", grid_xlsx});
    ASSERT_EQ(grid.status, 0) << grid.err;
    const auto grid_cells = workbook_cells(grid_xlsx);
    EXPECT_NE(std::find(grid_cells.begin(), grid_cells.end(), "B11 n 1520"), grid_cells.end());

    const std::string recommend_xlsx = data.file("recommend.xlsx");
    const CliResult recommend =
        data.run({"recommend", "--rows", rows_csv, "--own-sales", "100", "--today", "2026-12-07",
                  "--top", "3", "--format", "xlsx", "--output", recommend_xlsx});
    ASSERT_EQ(recommend.status, 0) << recommend.err;
    const auto recommend_cells = workbook_cells(recommend_xlsx);
    EXPECT_NE(std::find(recommend_cells.begin(), recommend_cells.end(), "A1 s rank"),
              recommend_cells.end());
    // A4 is the third data row, whose rank is 3 when --top is 3.
    EXPECT_NE(std::find(recommend_cells.begin(), recommend_cells.end(), "A4 n 3"),
              recommend_cells.end());

    expect_failures(
        {
            {{"grid", "--rows", rows_csv, "--format", "xlsx"}, 2, "--format xlsx needs --output"},
            {{"recommend", "--rows", rows_csv, "--own-sales", "1", "--format", "xlsx"},
             2,
             "--format xlsx needs --output"},
            {{"export", "--saved", "1", "--format", "csv"}, 2, "--output"},
            {{"export", "--saved", "7", "--format", "csv", "--output", rows_csv},
             1,
             "no saved read 7"},
            {{"export", "--saved", "1", "--format", "xlsx", "--output", data.file("no/x.xlsx")},
             1,
             "x.xlsx"},
            {{"history", "show", "abc"}, 2, "ID"},
            // Past the largest id the store can hold: named as typed, never clamped.
            {{"history", "show", "99999999999999999999"}, 1, "no saved read 99999999999999999999"},
            {{"history", "diff", "1", "99999999999999999999"},
             1,
             "no saved read 99999999999999999999"},
            {{"history", "delete", "99999999999999999999"},
             1,
             "no saved read 99999999999999999999"},
        },
        data.env());
}

TEST(CliHistoryTest, ReadingGoesOnWhileAnotherProgramSaves) {
    DataDir data;
    {
        ReadStore store(data.file("reads.sqlite"));
        SavedRead week;
        week.entry = "dress";
        week.rows = {row("1", "2026-12-07 10:00:00", "100")};
        ASSERT_EQ(store.save(week), 1);
        // The same read saved twice, so ids 1 and 2 exist for show and diff.
        ASSERT_EQ(store.save(week), 2);
    }
    // Another program is in the middle of saving: it holds the write lock.
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(data.file("reads.sqlite").c_str(), &writer), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once; the insert is left uncommitted, so the lock is
    // held while the commands run.
    ASSERT_EQ(sqlite3_exec(writer,
                           "BEGIN IMMEDIATE; INSERT INTO reads (entry, caption, page_count, gzip, "
                           "started_at, ended_at) VALUES ('w', 'w', 2, 0, '', '')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    const std::vector<std::string> commands[] = {
        {"history", "list", "--format", "json"},
        {"history", "show", "1", "--format", "json"},
        {"history", "diff", "1", "2", "--format", "json"},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args[1]);
        const auto started = std::chrono::steady_clock::now();
        const CliResult result = data.run(args);
        // Well under the 10 s that a wait for the write lock would take.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        EXPECT_EQ(result.status, 0) << result.err;
    }
    // Rolled back only after every command has run, so no command sees the lock released.
    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
}

TEST(CliHistoryTest, ADamagedDatabaseIsToldAndTheReadGoesOn) {
    DataDir data;
    // 4096 bytes of 'x' cannot be read as an SQLite database.
    write_whole_file(data.file("reads.sqlite"), std::string(4096, 'x'));
    const CliResult list = data.run({"history", "list"});
    EXPECT_EQ(list.status, 1);
    EXPECT_NE(list.err.find("not a database"), std::string::npos) << list.err;

    const CliResult read =
        data.run({"read", "--keyword", u8s(u8"连衣裙"), "--format", "json", "--save"});
    EXPECT_EQ(read.status, 1);
    EXPECT_NE(read.err.find("the read will not be saved"), std::string::npos) << read.err;
    // The read still prints all its rows while the save fails; status 1 reports the save, not the
    // read.
    EXPECT_EQ(json::parse(read.out).at("rows").size(), 80u);
    // The damaged file is neither replaced nor changed by the failed save.
    EXPECT_EQ(read_whole_file(data.file("reads.sqlite")), std::string(4096, 'x'));
}

}  // namespace
}  // namespace delist
