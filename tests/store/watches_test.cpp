/*
 * Tests watches and the work done on them. WatchStore keeps watches in the same SQLite file as
 * saved reads, records each run's time, read id and digest, and removes watches. watch_due decides
 * from the last run and the interval. WatchClaim lets one runner at a time hold a watch, until the
 * object or its process ends. watch_alerts compares an earlier and a later read against the own
 * items. digest_html and digest_text render digests, cutting long nicks and showing control
 * characters as escapes in the text form.
 */
#include "store/watches.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include "postgres_server.hpp"
#include "store/digest_page.hpp"
#include "store/watch_claim.hpp"
#include "store/watch_digest.hpp"
#include "temp_dir.hpp"

namespace delist {
namespace {

using test::TempDir;

// Builds a row with number "1", title "t" + id, nick "n" + id and price 9.90, plus the given
// delist time, sales and item id. The alert tests can then expect a nick of "n" + id.
ItemRow row(const Text& id, const Text& delist_time, const Text& sales) {
    return {"1", "t" + id, "n" + id, "", "", delist_time, "", "9.90", sales, id};
}

// Runs raw SQL on the file outside the stores to reshape it. A failed ASSERT here returns only
// from this helper, not from the test.
void exec(const std::filesystem::path& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
        << (message != nullptr ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
}

TEST(Watches, AreKeptWithTheirRunsAndRemoved) {
    TempDir dir;
    WatchStore store(dir / "reads.sqlite");
    ASSERT_TRUE(store.ok()) << store.error();
    Watch by_ids;
    by_ids.entry = "dress";
    by_ids.pages = 3;
    by_ids.every_hours = 6;
    by_ids.own_ids = {"123456789012", "223456789012"};
    by_ids.shop = "\xE7\xAC\xAC\xE4\xBA\x8C";  // its items' shop, of an agency's several
    Watch by_sales;
    by_sales.entry = "https://s.example/search?q=x";
    // A zero own_sales is kept as a present value, distinct from none, as the list checks below
    // confirm.
    by_sales.own_sales = 0;
    const WatchId first = store.add(by_ids).value();
    const WatchId second = store.add(by_sales).value();

    // list returns the watches in the order they were added.
    const auto list = store.list().value();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, first);
    EXPECT_EQ(list[0].entry, "dress");
    EXPECT_EQ(list[0].pages, 3);
    EXPECT_EQ(list[0].every_hours, 6);
    EXPECT_EQ(list[0].own_ids, by_ids.own_ids);
    EXPECT_FALSE(list[0].own_sales.has_value());
    EXPECT_FALSE(list[0].last_run.has_value());
    EXPECT_EQ(list[0].last_read_id, 0);
    EXPECT_EQ(list[0].shop, by_ids.shop);
    EXPECT_EQ(list[1].shop, "");
    EXPECT_EQ(list[1].entry, by_sales.entry);
    // A watch added without every_hours gets kDefaultWatchHours, and one without a shop reads back
    // as "".
    EXPECT_EQ(list[1].every_hours, kDefaultWatchHours);
    EXPECT_EQ(list[1].own_sales, std::optional<std::int64_t>(0));
    EXPECT_TRUE(list[1].own_ids.empty());

    const DateTime at{2026, 12, 13, 9, 30, 0};
    // record_run stores the run time, read id 41 and the digest JSON, and get returns all three.
    ASSERT_TRUE(store.record_run(second, at, 41, R"({"id":2})")) << store.error();
    const Watch run = store.get(second).value();
    EXPECT_EQ(run.last_run, std::optional<DateTime>(at));
    EXPECT_EQ(run.last_read_id, 41);
    EXPECT_EQ(run.last_digest, R"({"id":2})");

    // remove gives true once and false for an id that is gone, without setting an error.
    // record_run on a removed watch fails.
    EXPECT_TRUE(store.remove(first));
    EXPECT_FALSE(store.remove(first));
    EXPECT_TRUE(store.error().empty());
    EXPECT_FALSE(store.get(first).has_value());
    EXPECT_FALSE(store.record_run(first, at, 42, "{}"));
    EXPECT_EQ(store.list()->size(), 1u);
}

// A watch is due when at least every_hours have passed since its last run, or when it never ran.
// For the last case, 2026-11-30 23:00 plus 336 hours is 2026-12-14 23:00, still after now, so it
// is not due. A last run later than now is never due.
TEST(Watches, AreDueEveryHoursAfterTheirLastRun) {
    const DateTime now{2026, 12, 13, 10, 0, 0};
    struct Case {
        std::optional<DateTime> last_run;
        int every;
        bool due;
    };
    const Case cases[] = {
        {std::nullopt, 24, true},                      // never run
        {DateTime{2026, 12, 12, 10, 0, 0}, 24, true},  // exactly a day ago
        {DateTime{2026, 12, 12, 10, 0, 1}, 24, false},
        {DateTime{2026, 12, 13, 9, 0, 0}, 1, true},
        {DateTime{2026, 12, 13, 9, 30, 0}, 1, false},
        {DateTime{2026, 12, 31, 23, 0, 0}, 1, false},        // a clock set back
        {DateTime{2026, 11, 30, 23, 0, 0}, 24 * 14, false},  // across a month end
    };
    for (const Case& c : cases) {
        Watch watch;
        watch.last_run = c.last_run;
        watch.every_hours = c.every;
        EXPECT_EQ(watch_due(watch, now), c.due)
            << (c.last_run ? format_date_time(*c.last_run) : "never") << " every " << c.every;
    }
}

// A file of the version before watches: its saved reads and jobs stay, the watches' table is
// added.
TEST(Watches, OpeningAnOlderFileKeepsItsSavedReads) {
    DELIST_SQLITE_ONLY();
    TempDir dir;
    const auto path = dir / "reads.sqlite";
    ReadId kept = 0;
    {
        ReadStore reads(path);
        ASSERT_TRUE(reads.ok()) << reads.error();
        SavedRead read;
        read.entry = "dress";
        read.rows = {row("111", "2026-12-08 10:00:00", "120")};
        kept = reads.save(read).value();
    }
    // Back to the shape of version 4: no watches, the jobs without their intent log, no rank
    // samples.
    exec(path,
         "DROP TABLE watches; DROP TABLE relist_calls; DROP INDEX relist_jobs_by_item; "
         "DROP TABLE rank_places; DROP TABLE rank_reads; DROP TABLE item_samples; "
         "ALTER TABLE relist_jobs DROP COLUMN missed_at; ALTER TABLE relist_jobs DROP COLUMN "
         "missed_by; ALTER TABLE relist_jobs DROP COLUMN reason_code; ALTER TABLE relist_jobs DROP "
         "COLUMN shop; PRAGMA user_version = 4; "
         "INSERT INTO relist_jobs (item_id, relist_at, "
         "created_at, updated_at) VALUES ('1', 'x', 'x', 'x');");

    // Opening the version-4 file must bring it up to the current shape. The job row inserted with
    // the dropped columns missing must not block this, and the read saved before must still load.
    WatchStore store(path);
    ASSERT_TRUE(store.ok()) << store.error();
    Watch watch;
    watch.entry = "dress";
    EXPECT_TRUE(store.add(watch).has_value()) << store.error();
    ReadStore reads(path);
    const auto read = reads.load(kept);
    ASSERT_TRUE(read.has_value()) << reads.error();
    EXPECT_EQ(read->rows.at(0).item_id, "111");
    EXPECT_EQ(reads.list()->size(), 1u);
}

// A watch is read by one runner at a time: a second claim of it fails until the first goes, with
// its object or with its process; the other watches stay free meanwhile. On the shared store the
// claim is the database's, so it holds between hosts too.
TEST(Watches, AClaimHoldsOffASecondUntilItGoesWithItsObjectOrItsProcess) {
    TempDir dir;
    const auto path = dir / "reads.sqlite";
    {
        // Opening a store first creates the file and its tables, which the claims below rely on.
        const WatchStore store(path);
        ASSERT_TRUE(store.ok()) << store.error();
    }
    {
        // Inside one process a second claim of watch 1 fails with an empty error, since a busy
        // watch is no error. Watch 2 stays free.
        const WatchClaim first(path, 1);
        ASSERT_TRUE(first.held()) << first.error();
        const WatchClaim second(path, 1);
        EXPECT_FALSE(second.held());
        EXPECT_EQ(second.error(), "");
        EXPECT_TRUE(WatchClaim(path, 2).held());
    }
    // The claims of the block above ended with their objects, so watch 1 can be claimed again.
    EXPECT_TRUE(WatchClaim(path, 1).held());

    // The pipe lets the child report once it holds the claim. It then pauses until killed, so the
    // parent's attempt meets a live holder.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const WatchClaim held(path, 1);
        const char answer = held.held() ? 'y' : 'n';
        // _exit leaves the forked copy without running its exit handlers or the test framework's
        // teardown.
        if (write(ready[1], &answer, 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    char answer = 0;
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    EXPECT_EQ(answer, 'y');
    EXPECT_FALSE(WatchClaim(path, 1).held());
    // SIGKILL gives the child no chance to release the claim, so only the end of its connection
    // can free it.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // The database lets a killed process's claim go once it sees its connection closed.
    bool free_again = false;
    // Polls up to 3000 times at 10 ms, about 30 seconds, for the database to notice the closed
    // connection.
    for (int tries = 0; tries < 3000 && !free_again; ++tries) {
        free_again = WatchClaim(path, 1).held();
        if (!free_again) usleep(10000);
    }
    EXPECT_TRUE(free_again);
    close(ready[0]);
    close(ready[1]);
}

TEST(WatchAlerts, ACompetitorAsStrongAsTheOwnItemMovingNextToItsSlot) {
    // The own item delists on Tuesday 2026-12-15 at 14:xx.
    const OwnItemSales own(100, "900", "me", "2026-12-15 14:20:00", 1);
    const DateTime now{2026, 12, 13, 8, 0, 0};
    // A time far from the own item's slot, used as a competitor's earlier place.
    const Text far = "2026-12-17 03:00:00";
    struct Case {
        const char* what;
        ItemRows earlier;
        ItemRows later;
        std::vector<Text> alerted;
    };
    const Case cases[] = {
        {"stronger moves into the hour",
         {row("1", far, "150")},
         {row("1", "2026-12-15 14:50:00", "150")},
         {"1"}},
        {"as strong moves an hour before, a week later",
         {row("1", far, "100")},
         {row("1", "2026-12-22 13:05:00", "100")},
         {"1"}},
        {"a new shop appears an hour after", {}, {row("2", "2026-12-15 15:59:00", "400")}, {"2"}},
        {"weaker moves in", {row("1", far, "150")}, {row("1", "2026-12-15 14:50:00", "99")}, {}},
        {"sales unknown", {row("1", far, "150")}, {row("1", "2026-12-15 14:50:00", "")}, {}},
        {"two hours away", {row("1", far, "150")}, {row("1", "2026-12-15 16:00:00", "150")}, {}},
        {"was next to it before already",
         {row("1", "2026-12-15 13:10:00", "150")},
         {row("1", "2026-12-15 14:10:00", "150")},
         {}},
        {"the own item's own row",
         {row("900", far, "100")},
         {row("900", "2026-12-15 14:20:00", "100")},
         {}},
        {"one row per item",
         {},
         {row("3", "2026-12-15 14:00:00", "500"), row("3", "2026-12-15 14:00:00", "500")},
         {"3"}},
    };
    for (const Case& c : cases) {
        std::vector<Text> alerted;
        for (const WatchAlert& alert : watch_alerts(c.earlier, c.later, {own}, now)) {
            // Only the competitor kind here: a lone row moves no recommended slot of a day away.
            if (alert.item_id == own.item_id) continue;
            alerted.push_back(alert.item_id);
            EXPECT_EQ(alert.own_item, 1);
            // The alert's weekday and hour come from the competitor's later delist time.
            EXPECT_EQ(alert.weekday, weekday_of(parse_time(c.later.front().delist_time)));
            EXPECT_EQ(alert.hour, parse_time(c.later.front().delist_time).hour);
            EXPECT_EQ(alert.nick, "n" + alert.item_id);
            EXPECT_FALSE(alert.text.empty());
        }
        EXPECT_EQ(alerted, c.alerted) << c.what;
    }
}

TEST(WatchAlerts, TheRecommendedSlotChanging) {
    const DateTime now{2026, 12, 13, 8, 0, 0};
    // This own item has no id, nick or time, only sales of 50 and own item number 2, so the only
    // alert it can get is a change of its recommended slot.
    const std::vector<OwnItemSales> own{OwnItemSales(50, {}, {}, {}, 2)};
    // With no competitor the best slot is the busiest hour; a strong competitor there moves it.
    const Recommendation empty = recommend({}, own, RecommendOptions{}, now);
    const SlotScore& best = empty.table[static_cast<std::size_t>(empty.ranking.front())];
    const Text in_best = format_date_time(add_to_time(best.start, kMinuteUnit, 10));
    // A competitor with sales of 5000 placed 10 minutes into the best slot, strong enough to move
    // the recommendation away.
    const ItemRows strong{row("1", in_best, "5000")};

    // Alerts come from a change between reads: two empty reads, or the same competitor in both,
    // give none.
    EXPECT_TRUE(watch_alerts({}, {}, own, now).empty());
    EXPECT_TRUE(watch_alerts(strong, strong, own, now).empty());
    const auto alerts = watch_alerts({}, strong, own, now);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].own_item, 2);
    EXPECT_TRUE(alerts[0].item_id.empty());
    EXPECT_FALSE(alerts[0].weekday == best.weekday && alerts[0].hour == best.hour);
    EXPECT_EQ(alerts[0].sales, std::optional<std::int64_t>(50));
    // And back when the competitor leaves.
    EXPECT_EQ(watch_alerts(strong, {}, own, now).size(), 1u);
}

// A hostile listing in the digest: a text that reads like a picture's reference stays text, a
// flood of a nick is cut, control characters are shown in the text report, and sales past 2^31
// subtract in 64 bits.
TEST(WatchDigestTest, HostileTextsAndLargeCountsInTheDigest) {
    const Text flood(100000, 'n');
    // Sales of 3000000000 do not fit in 32 bits. Going down to 1 must give -2999999999.
    ItemRow before = row("1", "2026-12-14 10:00:00", "3000000000");
    before.nick = flood;
    before.title = "url(#a)title";
    ItemRow after = before;
    after.delist_time = "2026-12-16 10:00:00";
    after.sales = "1";
    WatchDigest digest;
    digest.id = 1;
    digest.entry = "url(#a)nick6";
    digest.read_id = 2;
    digest.previous_read_id = 1;
    digest.rows = 1;
    digest.comparison = compare_reads({before}, {after});
    digest.read_rows = {after};
    digest.problem = "the gateway said \x1B[31mno\r\nforged";
    digest.alerts.push_back({"1", 1, 2, 10, flood, 1, "alert \x1B]0;x\a"});

    // The user texts "url(#a)..." stay as written. Only the page's own ids get the "w1-" prefix
    // from digest id 1, as in "url(#w1-scale)".
    const std::string page = digest_html({digest}, {2026, 12, 13, 8, 0, 0});
    EXPECT_NE(page.find("url(#a)nick6"), std::string::npos);
    EXPECT_NE(page.find("url(#a)title"), std::string::npos);
    EXPECT_EQ(page.find("url(#w1-a)"), std::string::npos);
    EXPECT_NE(page.find("url(#w1-scale)"), std::string::npos);
    EXPECT_NE(page.find("id=\"w1-scale\""), std::string::npos);
    // The nick is cut in every cell it fills: the page stays small.
    EXPECT_LT(page.size(), 200000u);
    EXPECT_NE(page.find("\xE2\x80\xA6"), std::string::npos);
    EXPECT_NE(page.find("-2999999999"), std::string::npos);

    // The text report writes ESC as \e, CR as \r, LF as \n and BEL as \a, so no raw ESC or CR byte
    // reaches a terminal.
    const std::string text = digest_text({digest});
    EXPECT_NE(text.find("sales -2999999999"), std::string::npos) << text;
    EXPECT_NE(text.find("alert \\e]0;x\\a"), std::string::npos) << text;
    EXPECT_NE(text.find("\\e[31mno\\r\\nforged"), std::string::npos) << text;
    EXPECT_EQ(text.find('\x1B'), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);
}

}  // namespace
}  // namespace delist
