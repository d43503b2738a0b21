// delist-cli acting on the seller's shop against market-sim: authorization kept in the file
// fallback, the shop, and relisting jobs added, listed, cancelled and run.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "act/oauth.hpp"
#include "act/relist_jobs.hpp"
#include "cli_process.hpp"
#include "sim_environment.hpp"
#include "sim_shop.hpp"
#include "temp_dir.hpp"
#include "web/http_request.hpp"

namespace delist {
namespace {

using nlohmann::json;

// The code the platform shows a seller who has no redirect address.
std::string pasted_code() {
    // Asks the sim for the authorization page of the pasted-code redirect, with a new random
    // state. It then cuts out the text between the first "code=" and the first newline: a page
    // holding "code=abc" followed by a newline gives "abc". Each call yields a fresh code.
    const std::string shown = http_request_text(
        authorize_address(own_application(), kPastedCodeRedirect, random_state()));
    return shown.substr(shown.find("code=") + 5, shown.find('\n') - shown.find("code=") - 5);
}

std::string new_session() {
    // Exchanges a fresh code for a session. On failure the expectation fails, and the empty token
    // returned leaves DELIST_SESSION unset in env.
    const TokenAnswer answer = exchange_code(own_application(), pasted_code(), kPastedCodeRedirect);
    EXPECT_TRUE(answer.session) << answer.error;
    return answer.session ? answer.session->access_token : std::string();
}

// A data folder of the test's own and no Secret Service: secrets go to the file.
class Seller : public test::TempDir {
  public:
    std::map<std::string, std::string> env(const std::string& session = {}) const {
        // An empty DBUS_SESSION_BUS_ADDRESS and an XDG_RUNTIME_DIR inside the test's folder keep
        // the program from any Secret Service. Secrets therefore go to secrets.json in the data
        // folder, as the login test reads them.
        std::map<std::string, std::string> values = {{"DELIST_DATA_DIR", path().string()},
                                                     {"DBUS_SESSION_BUS_ADDRESS", ""},
                                                     {"XDG_RUNTIME_DIR", file("none")}};
        // DELIST_SESSION is set only when a session is given; otherwise the child relies on
        // whatever the data folder keeps.
        if (!session.empty()) values["DELIST_SESSION"] = session;
        return values;
    }
};

// Lists the jobs through the program itself. Callers index the array by order of addition, so
// jobs(seller)[0] is the first job added.
json jobs(const Seller& seller) {
    const CliResult list = run_cli({"schedule", "list", "--format", "json"}, seller.env());
    EXPECT_EQ(list.status, 0) << list.err;
    return json::parse(list.out)["jobs"];
}

TEST(CliScheduleTest, AuthLoginKeepsTheSessionInTheOwnersFileAndNeverShowsIt) {
    Seller seller;
    // The code goes in on standard input with a trailing newline, as a pasted line would end.
    const std::string code = pasted_code() + "\n";
    const CliResult login = run_cli({"auth", "login", "--paste"}, seller.env(), &code);
    ASSERT_EQ(login.status, 0) << login.err;
    EXPECT_NE(login.out.find(sim::SimShop::kSellerNick), std::string::npos) << login.out;
    EXPECT_NE(login.err.find("no Secret Service"), std::string::npos) << login.err;
    // secrets.json maps "seller-session/<nick>" to a JSON text rather than an object, so reaching
    // the token takes two parses.
    const std::string secrets = read_whole_file(seller.file("secrets.json"));
    const std::string token =
        json::parse(json::parse(secrets)[std::string("seller-session/") + sim::SimShop::kSellerNick]
                        .get<std::string>())["access_token"];
    ASSERT_FALSE(token.empty());

    const CliResult status = run_cli({"auth", "status"}, seller.env());
    EXPECT_EQ(status.status, 0) << status.err;
    EXPECT_NE(status.out.find("expires"), std::string::npos) << status.out;
    // The kept session works for the shop.
    const CliResult shop = run_cli({"shop", "--format", "json"}, seller.env());
    ASSERT_EQ(shop.status, 0) << shop.err;
    // No run, whether login, status or shop, may print the token on either stream.
    for (const CliResult& result : {login, status, shop}) {
        EXPECT_EQ(result.out.find(token), std::string::npos);
        EXPECT_EQ(result.err.find(token), std::string::npos);
    }
    // After logout the kept session is gone, and status exits 1.
    EXPECT_EQ(run_cli({"auth", "logout"}, seller.env()).status, 0);
    EXPECT_EQ(run_cli({"auth", "status"}, seller.env()).status, 1);
}

// Logs the seller in to the sim's shop (0 the first, 1 the second) by the pasted code.
void log_in(const Seller& seller, int shop) {
    // The code is fetched while the chosen shop is logged in at the sim, so the session belongs to
    // that shop. The sim is then set back to shop 0 before the program exchanges the code.
    test_sim().shop().login_as(shop);
    const std::string code = pasted_code() + "\n";
    test_sim().shop().login_as(0);
    const CliResult login = run_cli({"auth", "login", "--paste"}, seller.env(), &code);
    ASSERT_EQ(login.status, 0) << login.err;
}

// The serial the sim gave the kept session of a shop, as its journal names it ("session=<n>").
std::string session_serial(const Seller& seller, const std::string& nick) {
    // The token reads "sim-access-", then the serial up to the next '-'. For "sim-access-12-x"
    // this returns "12".
    const json secrets = json::parse(read_whole_file(seller.file("secrets.json")));
    const std::string token =
        json::parse(secrets["seller-session/" + nick].get<std::string>())["access_token"];
    const std::size_t from = std::string("sim-access-").size();
    return token.substr(from, token.find('-', from) - from);
}

// An agency's two shops: a command acting on a shop needs --shop, one shop does not; each job
// names its shop and runs with its shop's session; a job of a shop this machine holds no
// session for is left alone, neither failed nor taken off sale.
TEST(CliScheduleTest, SeveralShopsAreChosenByNickAndEachJobRunsWithItsShopsSession) {
    Seller seller;
    const std::string first = sim::SimShop::kSellerNick, second = sim::SimShop::kSecondNick;
    const sim::ShopItem mine = test_sim().shop().items().at(2);
    const sim::ShopItem theirs = test_sim().shop().items(1).at(1);
    log_in(seller, 0);
    ASSERT_EQ(run_cli({"shop", "--format", "json"}, seller.env()).status, 0);
    // A job of the days of one shop names none: it runs with the only session.
    const sim::ShopItem old = test_sim().shop().items().at(6);
    // With a single session kept, the new job takes that shop's nick.
    ASSERT_EQ(run_cli({"schedule", "add", "--item", old.id, "--at", "now"}, seller.env()).status,
              0);
    EXPECT_EQ(jobs(seller)[0]["shop"], first);
    // Blanking the shop column directly in the store makes the job look like one that names no
    // shop. The run must then fall back to the only session, and must leave the blank as it is.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(seller.file("reads.sqlite").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "UPDATE relist_jobs SET shop = ''", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    const CliResult only = run_cli({"schedule", "run"}, seller.env());
    EXPECT_EQ(only.status, 0) << only.out << only.err;
    EXPECT_EQ(jobs(seller)[0]["state"], "done");
    EXPECT_EQ(jobs(seller)[0]["shop"], "");
    // Two sessions are now kept, and status lists each nick with its expiry.
    log_in(seller, 1);
    const CliResult status = run_cli({"auth", "status"}, seller.env());
    EXPECT_EQ(status.status, 0) << status.err;
    EXPECT_NE(status.out.find(first + ": expires"), std::string::npos) << status.out;
    EXPECT_NE(status.out.find(second + ": expires"), std::string::npos) << status.out;

    const std::string rows = seller.file("rows.jsonl");
    // A single row is enough for recommend to reach its choice of shop.
    write_whole_file(rows, "{\"delist_time\": \"2026-12-18 21:10:00\", \"sales\": \"50\"}\n");
    // While two sessions are kept, each of these names no shop or an unknown one. Each must exit 2
    // and name the second nick among the choices; logout also needs --shop.
    const std::vector<std::vector<std::string>> acting = {
        {"shop"},
        {"schedule", "add", "--item", mine.id, "--at", "now"},
        {"recommend", "--rows", rows, "--own-shop"},
        {"rank", "--keyword", "x", "--own-shop"},
        {"shop", "--shop", "nobody"},
        {"auth", "logout"},
    };
    for (const std::vector<std::string>& args : acting) {
        const CliResult refused = run_cli(args, seller.env());
        EXPECT_EQ(refused.status, 2) << args.front() << ": " << refused.err;
        EXPECT_NE(refused.err.find(second), std::string::npos) << refused.err;
    }
    // Chosen by nick, the second shop lists its own 4 items.
    const CliResult listed = run_cli({"shop", "--shop", second, "--format", "json"}, seller.env());
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(json::parse(listed.out)["items"].size(), 4u);

    for (const auto& [nick, item] : {std::pair{first, mine}, std::pair{second, theirs}}) {
        const CliResult add = run_cli(
            {"schedule", "add", "--item", item.id, "--at", "now", "--shop", nick}, seller.env());
        ASSERT_EQ(add.status, 0) << add.err;
    }
    // Jobs 1 and 2 record the nick given with --shop.
    EXPECT_EQ(jobs(seller)[1]["shop"], first);
    EXPECT_EQ(jobs(seller)[2]["shop"], second);
    const CliResult run = run_cli({"schedule", "run"}, seller.env());
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    for (const json& job : jobs(seller)) EXPECT_EQ(job["state"], "done") << job.dump();
    // The sim's journal records each delisting as "session=<serial> delisting <id>". One matching
    // entry per item shows that each item was delisted once, with the session of its own shop.
    const std::vector<std::string> journal = test_sim().shop().journal();
    const auto acted = [&journal](const std::string& serial, const std::string& id) {
        return std::count_if(journal.begin(), journal.end(), [&](const std::string& entry) {
            return entry.find("session=" + serial + " delisting " + id) != std::string::npos;
        });
    };
    EXPECT_EQ(acted(session_serial(seller, first), mine.id), 1);
    EXPECT_EQ(acted(session_serial(seller, second), theirs.id), 1);

    // The second shop logged out here: its job waits for the host that holds it.
    const sim::ShopItem later = test_sim().shop().items(1).at(2);
    // This job is added while the second shop still has a session; the logout that follows removes
    // that session before the run.
    ASSERT_EQ(run_cli({"schedule", "add", "--item", later.id, "--at", "now", "--shop", second},
                      seller.env())
                  .status,
              0);
    const CliResult logout = run_cli({"auth", "logout", "--shop", second}, seller.env());
    ASSERT_EQ(logout.status, 0) << logout.err;
    // With no session for the job's shop, the run exits 0 and says the job was left alone. The job
    // stays planned and the item is not delisted.
    const CliResult elsewhere = run_cli({"schedule", "run"}, seller.env());
    EXPECT_EQ(elsewhere.status, 0) << elsewhere.out << elsewhere.err;
    EXPECT_NE(elsewhere.out.find("left alone"), std::string::npos) << elsewhere.out;
    EXPECT_EQ(jobs(seller)[3]["state"], "planned");
    EXPECT_EQ(test_sim().shop().delistings(later.id), 0);
    // One shop again: no choice needed.
    EXPECT_EQ(run_cli({"shop", "--format", "json"}, seller.env()).status, 0);
}

TEST(CliScheduleTest, ShopListsEveryItemOnSaleWithItsSlot) {
    Seller seller;
    // Each run gets its own session, exchanged from a fresh code.
    const CliResult shop = run_cli({"shop", "--format", "json"}, seller.env(new_session()));
    ASSERT_EQ(shop.status, 0) << shop.err;
    const json items = json::parse(shop.out)["items"];
    const std::vector<sim::ShopItem> expected = test_sim().shop().items();
    ASSERT_EQ(items.size(), expected.size());
    EXPECT_EQ(items[0]["item_id"], expected[0].id);
    EXPECT_EQ(items[0]["delist_time"], sim::beijing_text(expected[0].delist_time));
    EXPECT_EQ(items[0]["num"], expected[0].num);
    const CliResult csv = run_cli({"shop", "--format", "csv"}, seller.env(new_session()));
    // The CSV begins with this header row, with weekday and hour after the two times.
    EXPECT_NE(csv.out.find("item_id,title,num,list_time,delist_time,weekday,hour"),
              std::string::npos);
    // No session: nothing could be read.
    const CliResult none = run_cli({"shop"}, seller.env());
    // Without a session the shop cannot be read: exit 4, and the message points to auth login.
    EXPECT_EQ(none.status, 4);
    EXPECT_NE(none.err.find("auth login"), std::string::npos) << none.err;
}

TEST(CliScheduleTest, DueJobRunsOnceAndDryRunChangesNothing) {
    Seller seller;
    const std::string session = new_session();
    const sim::ShopItem item = test_sim().shop().items().at(5);
    // The item is given by its page link; the done job shows the bare id.
    const CliResult add = run_cli({"schedule", "add", "--item",
                                   "http://item.taobao.com/item.htm?id=" + item.id, "--at", "now"},
                                  seller.env(session));
    ASSERT_EQ(add.status, 0) << add.err;

    // A snapshot of the journal lets the dry run and the failed runs be checked for leaving the
    // shop untouched.
    const std::vector<std::string> journal = test_sim().shop().journal();
    const CliResult dry = run_cli({"schedule", "run", "--dry-run"}, seller.env(session));
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_NE(dry.out.find("would"), std::string::npos) << dry.out;
    EXPECT_EQ(test_sim().shop().journal(), journal);
    EXPECT_EQ(jobs(seller)[0]["state"], "planned");

    // Without a session, or with the gateway down, none can run, and nothing changes.
    EXPECT_EQ(run_cli({"schedule", "run"}, seller.env()).status, 4);
    // The run without a session exits 4 and leaves the job planned.
    EXPECT_EQ(jobs(seller)[0]["state"], "planned");
    std::map<std::string, std::string> down = seller.env(session);
    // The gateway is pointed at an address where the test expects no answer; the run exits 4 and
    // neither the job nor the shop changes.
    down["DELIST_GATEWAY_HOST"] = "127.0.0.1:1";
    const CliResult unreachable = run_cli({"schedule", "run"}, down);
    EXPECT_EQ(unreachable.status, 4) << unreachable.out << unreachable.err;
    EXPECT_EQ(jobs(seller)[0]["state"], "planned");
    EXPECT_EQ(test_sim().shop().journal(), journal);

    // Only with a session and a reachable gateway does the job run: its state becomes done, and
    // its title is the shop item's.
    const CliResult run = run_cli({"schedule", "run"}, seller.env(session));
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const json done = jobs(seller)[0];
    EXPECT_EQ(done["state"], "done");
    EXPECT_EQ(done["item_id"], item.id);
    EXPECT_EQ(done["title"], item.title);
    EXPECT_EQ(test_sim().shop().delistings(item.id), 1);
    // A second run finds nothing due. The delisting count stays 1, so a done job is not carried
    // out again.
    EXPECT_EQ(run_cli({"schedule", "run"}, seller.env(session)).status, 0);
    EXPECT_EQ(test_sim().shop().delistings(item.id), 1);
}

// A refused session takes nothing off sale: the job waits for authorization (within its grace),
// and the run says to authorize again.
TEST(CliScheduleTest, RefusedSessionLeavesTheJobWaitingAndNoneCouldRun) {
    Seller seller;
    const sim::ShopItem item = test_sim().shop().items().at(6);
    // The sim does not know this token. Adding a job needs no session, but running it does.
    ASSERT_EQ(run_cli({"schedule", "add", "--item", item.id, "--at", "now"},
                      seller.env("expired-or-unknown"))
                  .status,
              0);
    const CliResult run = run_cli({"schedule", "run"}, seller.env("expired-or-unknown"));
    EXPECT_EQ(run.status, 4) << run.out << run.err;
    EXPECT_NE(run.err.find("authorize again (delist-cli auth login)"), std::string::npos)
        << run.err;
    const json job = jobs(seller)[0];
    // The refusal leaves the job planned, with the refusal text and the reason code
    // session_refused, and the item still on sale.
    EXPECT_EQ(job["state"], "planned");
    EXPECT_NE(job["last_error"].get<std::string>().find("27 Invalid session"), std::string::npos);
    EXPECT_EQ(job["reason_code"], "session_refused");
    EXPECT_EQ(test_sim().shop().delistings(item.id), 0);
}

TEST(CliScheduleTest, PlanBecomesOneJobPerPlacedItemAndPlannedJobsCancel) {
    Seller seller;
    // Item numbers are 1-based positions in the --own list. Items 1 and 3 get slots; item 2 has
    // none, and gives a reason.
    const json plan = {{"plan",
                        {{{"item", 1}, {"slot", {{"relist_at", "2026-12-18 21:00"}}}},
                         {{"item", 2}, {"slot", nullptr}, {"reason", "no room"}},
                         {{"item", 3}, {"slot", {{"relist_at", "2026-12-19 20:00"}}}}}}};
    write_whole_file(seller.file("plan.json"), plan.dump());
    // An --own entry may be a bare id or an item link; the third one is a link.
    const CliResult add =
        run_cli({"schedule", "add", "--plan", seller.file("plan.json"), "--own", "7000000000101",
                 "--own", "7000000000102", "--own",
                 "http://item.taobao.com/item.htm?id=7000000000103", "--now", "2026-12-13 12:00"},
                seller.env());
    ASSERT_EQ(add.status, 0) << add.err;
    // Item 2, which has no slot, is reported on standard error and gets no job, so the plan yields
    // 2 jobs.
    EXPECT_NE(add.err.find("own item 2 has no slot"), std::string::npos) << add.err;
    json list = jobs(seller);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["item_id"], "7000000000101");
    EXPECT_EQ(list[0]["at"], "2026-12-18 21:00");
    EXPECT_EQ(list[1]["item_id"], "7000000000103");

    // In order: plan item 3 with only one --own given; a time not in YYYY-MM-DD HH:MM form; times
    // outside the allowed years at both ends; a time one minute before --now; an out-of-range
    // --now on list; a second planned job for an item; and a cancel of a job that does not exist,
    // which exits 1 rather than 2.
    const std::vector<CliFailure> failures = {
        {{"schedule", "add", "--plan", seller.file("plan.json"), "--own", "7000000000101"},
         2,
         "give it with --own"},
        {{"schedule", "add", "--item", "7000000000101", "--at", "Friday"}, 2, "YYYY-MM-DD HH:MM"},
        {{"schedule", "add", "--item", "7000000000109", "--at", "1999-01-01 00:00"},
         2,
         "not a time from 2000 to 2100"},
        {{"schedule", "add", "--item", "7000000000109", "--at", "2101-01-01 00:00"},
         2,
         "not a time from 2000 to 2100"},
        {{"schedule", "add", "--item", "7000000000109", "--at", "2026-12-13 11:59", "--now",
          "2026-12-13 12:00"},
         2,
         "has passed"},
        {{"schedule", "list", "--now", "9999-12-31 23:59"}, 2, "not a time from 2000 to 2100"},
        // One planned job per item.
        {{"schedule", "add", "--item", "7000000000101", "--at", "2026-12-20 10:00", "--now",
          "2026-12-13 12:00"},
         2,
         "item 7000000000101 has job 1 (planned, 2026-12-18 21:00)"},
        {{"schedule", "cancel", "99"}, 1, "there is no job 99"},
    };
    expect_failures(failures, seller.env());
    // Cancelling job 1 succeeds once. The second cancel exits 1, because the job is no longer
    // planned.
    ASSERT_EQ(
        run_cli({"schedule", "cancel", std::to_string(list[0]["id"].get<int>())}, seller.env())
            .status,
        0);
    EXPECT_EQ(jobs(seller)[0]["state"], "cancelled");
    EXPECT_EQ(
        run_cli({"schedule", "cancel", std::to_string(list[0]["id"].get<int>())}, seller.env())
            .status,
        1);
    // --replace cancels the planned job of the item; a plan whose time passed comes at the next
    // turn of its weekday and hour, and says so.
    const CliResult replaced =
        run_cli({"schedule", "add", "--item", "7000000000103", "--at", "2026-12-20 10:00",
                 "--replace", "--now", "2026-12-13 12:00"},
                seller.env());
    // --replace cancels the planned job of item 103 and adds one at the new time instead of
    // failing.
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    // This relist_at lies before --now. It is moved 7 days on to the same weekday and time, which
    // falls after --now here, and the message gives both times.
    write_whole_file(
        seller.file("past.json"),
        json({{"plan", {{{"item", 1}, {"slot", {{"relist_at", "2026-12-08 07:25"}}}}}}}).dump());
    const CliResult past = run_cli({"schedule", "add", "--plan", seller.file("past.json"), "--own",
                                    "7000000000104", "--now", "2026-12-13 12:00"},
                                   seller.env());
    EXPECT_EQ(past.status, 0) << past.err;
    EXPECT_NE(past.err.find("relist_at 2026-12-08 07:25 has passed; added at 2026-12-15 07:25"),
              std::string::npos)
        << past.err;
    // After these steps only two jobs stay planned: item 103 at its replaced time and item 104 a
    // week after its plan. Item 101's job was cancelled.
    list = jobs(seller);
    std::map<std::string, std::string> active;
    for (const json& job : list)
        if (job["state"] == "planned") active[job["item_id"]] = job["at"];
    EXPECT_EQ(active, (std::map<std::string, std::string>{{"7000000000103", "2026-12-20 10:00"},
                                                          {"7000000000104", "2026-12-15 07:25"}}));
}

// A job whose time passed while nothing ran is listed as missed, and the next run moves it to
// the same weekday and time next week instead of carrying it out at the wrong hour.
TEST(CliScheduleTest, MissedJobsAreListedAndMovedToNextWeek) {
    Seller seller;
    const sim::ShopItem item = test_sim().shop().items().at(8);
    // The job is written straight to the store, 200 minutes in the past, so no run could have
    // taken it in time. 200 minutes is shown as "3 h 20 min".
    const DateTime at = add_to_time(marketplace_now(), kMinuteUnit, -200);
    {
        JobStore store(seller.path() / "reads.sqlite");
        ASSERT_TRUE(store.add(item.id, "t", at));
    }
    const CliResult list = run_cli({"schedule", "list", "--format", "table"}, seller.env());
    EXPECT_EQ(list.status, 0) << list.err;
    // substr(0, 16) keeps the "YYYY-MM-DD HH:MM" part of the formatted time.
    EXPECT_NE(list.out.find("missed " + format_date_time(at).substr(0, 16) + " by 3 h 20 min"),
              std::string::npos)
        << list.out;
    const CliResult run = run_cli({"schedule", "run"}, seller.env(new_session()));
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // The run moves the job 7 days on instead of delisting it now. The delisting count stays 0,
    // and the job keeps the time it missed and by how many minutes.
    const std::string moved_to = format_date_time(add_to_time(at, kDayUnit, 7)).substr(0, 16);
    EXPECT_NE(run.out.find("moved to " + moved_to), std::string::npos) << run.out;
    const json job = jobs(seller)[0];
    EXPECT_EQ(job["at"], moved_to);
    EXPECT_EQ(job["missed_at"], format_date_time(at).substr(0, 16));
    EXPECT_EQ(job["missed_by_minutes"], 200);
    EXPECT_EQ(test_sim().shop().delistings(item.id), 0);
}

// Listing writes nothing (it works in a folder the program may only read): an empty data
// folder stays empty.
TEST(CliScheduleTest, ListingWritesNothing) {
    Seller seller;
    const CliResult list = run_cli({"schedule", "list", "--format", "json"}, seller.env());
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(json::parse(list.out)["jobs"].size(), 0u);
    // is_empty shows that not even the store file was created by the list.
    EXPECT_TRUE(std::filesystem::is_empty(seller.path()));
    const CliResult dry = run_cli({"schedule", "run", "--dry-run"}, seller.env());
    EXPECT_EQ(dry.status, 0) << dry.err;
    // A dry run with no jobs creates nothing either.
    EXPECT_TRUE(std::filesystem::is_empty(seller.path()));
}

// The shop's items are the own items: each one's sales are read from its page, one whose sales
// cannot be read is left out (never taken as 0), and the plan names the items by id, so it
// becomes jobs without repeating them.
TEST(CliScheduleTest, RecommendTakesTheOwnItemsFromTheShop) {
    Seller seller;
    const std::string rows = seller.file("rows.jsonl");
    // One rival row is given. With --own-shop, the own items come from the shop instead of from
    // --own.
    write_whole_file(rows,
                     "{\"delist_time\": \"2026-12-18 21:10:00\", \"sales\": \"5000\", "
                     "\"nick\": \"rival\"}\n");
    const std::vector<sim::ShopItem> shop = test_sim().shop().items();
    const sim::ShopItem unreadable = shop.at(4);
    // Hides the sales on one item's page only for this run, and restores them right after so later
    // tests read them again.
    test_sim().shop().hide_sales(unreadable.id, true);
    const CliResult result = run_cli(
        {"recommend", "--rows", rows, "--own-shop", "--format", "json"}, seller.env(new_session()));
    test_sim().shop().hide_sales(unreadable.id, false);
    // Exit 3 comes with a plan still written. The message names the item by its 1-based place in
    // the shop: at(4) is own item 5, followed by its link.
    EXPECT_EQ(result.status, 3) << result.err;
    EXPECT_NE(result.err.find("own item 5 (https://item.taobao.com/item.htm?id=" + unreadable.id +
                              ") is left out"),
              std::string::npos)
        << result.err;
    const json plan = json::parse(result.out)["plan"];
    // Every item except the hidden one is in the plan, each with the sales shown on its page.
    ASSERT_EQ(plan.size(), shop.size() - 1);
    std::map<std::string, int> sales;
    for (const json& entry : plan) sales[entry["item_id"]] = entry["own_sales"];
    for (std::size_t i = 0; i < shop.size(); ++i) {
        if (shop[i].id == unreadable.id) {
            EXPECT_EQ(sales.count(shop[i].id), 0u);
            continue;
        }
        EXPECT_EQ(sales[shop[i].id], shop[i].sales) << shop[i].id;
    }

    // The plan is fed back with no --own. It names items by id, so each of its entries becomes a
    // job for one of the read items.
    write_whole_file(seller.file("plan.json"), result.out);
    const CliResult add =
        run_cli({"schedule", "add", "--plan", seller.file("plan.json")}, seller.env());
    ASSERT_EQ(add.status, 0) << add.err;
    const json list = jobs(seller);
    ASSERT_EQ(list.size(), plan.size());
    for (const json& job : list) EXPECT_EQ(sales.count(job["item_id"]), 1u) << job;

    // No session: the shop cannot be read, and nothing is recommended.
    const CliResult unauthorized =
        run_cli({"recommend", "--rows", rows, "--own-shop"}, seller.env());
    // Without a session, recommend exits 4 and writes no plan at all.
    EXPECT_EQ(unauthorized.status, 4);
    EXPECT_NE(unauthorized.err.find("the shop cannot be read"), std::string::npos)
        << unauthorized.err;
    EXPECT_TRUE(unauthorized.out.empty());
}

// An item a job left off sale is said loudly by every list of the jobs until a run puts it
// back on sale.
TEST(CliScheduleTest, ListSaysLoudlyWhileAJobLeavesAnItemOffSale) {
    Seller seller;
    const sim::ShopItem item = test_sim().shop().items().at(7);
    {
        JobStore store(seller.path() / "reads.sqlite");
        const JobId id = *store.add(item.id, "t", add_to_time(marketplace_now(), 7, -1));
        const std::string runner = new_runner_name();
        // The job is recorded as stopped in state listing after 5 attempts, with the last error
        // kept. Meanwhile the sim takes the item off sale, as a run that never put it back would
        // leave it.
        ASSERT_EQ(store.claim(id, runner, -10), ClaimResult::claimed);
        RelistJob job = *store.get(id);
        job.state = JobState::listing;
        job.num = item.num;
        job.attempts = 5;
        job.last_error = "15 Remote service error";
        ASSERT_TRUE(store.record(job, runner, -10, ""));
    }
    test_sim().shop().take_off_sale(item.id);
    // Both formats exit 0 and give the warning on standard error, with the job, the number of
    // attempts and the last error.
    for (const char* format : {"table", "json"}) {
        const CliResult list = run_cli({"schedule", "list", "--format", format}, seller.env());
        EXPECT_EQ(list.status, 0) << list.err;
        EXPECT_NE(list.err.find("ITEM " + item.id +
                                " IS OFF SALE because of job 1 (put on sale "
                                "tried 5 times: 15 Remote service error)"),
                  std::string::npos)
            << format << list.err;
    }
    // A run with a session puts the item back on sale, and the next list no longer warns.
    const CliResult run = run_cli({"schedule", "run"}, seller.env(new_session()));
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(test_sim().shop().item(item.id)->on_sale);
    const CliResult list = run_cli({"schedule", "list"}, seller.env());
    EXPECT_EQ(list.err.find("OFF SALE"), std::string::npos) << list.err;
}

// An item a killed run left off sale, and the store locked by another program: the run puts the
// item back on sale all the same, says what it could not record and fails (never exit 0); a
// cancel of a job a runner holds says it is running.
TEST(CliScheduleTest, LockedStoreFailsLoudlyAfterPuttingTheItemBack) {
    Seller seller;
    const sim::ShopItem item = test_sim().shop().items().at(9);
    const std::string runner = new_runner_name();
    {
        JobStore store(seller.path() / "reads.sqlite");
        const JobId id = *store.add(item.id, "t", add_to_time(marketplace_now(), kMinuteUnit, -1));
        ASSERT_EQ(store.claim(id, runner, -10), ClaimResult::claimed);
        RelistJob job = *store.get(id);
        job.state = JobState::delisted;
        job.num = item.num;
        ASSERT_TRUE(store.record(job, runner, -10, ""));
        const JobId held = *store.add(test_sim().shop().items().at(10).id, "t",
                                      add_to_time(marketplace_now(), kDayUnit, 1));
        ASSERT_EQ(store.claim(held, runner, 600), ClaimResult::claimed);
    }
    test_sim().shop().take_off_sale(item.id);
    const CliResult cancel = run_cli({"schedule", "cancel", "2"}, seller.env());
    // Cancelling a held job exits 3 and says it is running.
    EXPECT_EQ(cancel.status, 3) << cancel.err;
    EXPECT_NE(cancel.err.find("job 2 is running"), std::string::npos) << cancel.err;

    // Without a session, nothing can run, and the item off sale is said.
    const CliResult none = run_cli({"schedule", "run"}, seller.env());
    // Without a session the run exits 4, yet it still names the item left off sale and its job.
    EXPECT_EQ(none.status, 4);
    EXPECT_NE(none.err.find("ITEM " + item.id + " IS OFF SALE because of job 1"), std::string::npos)
        << none.err;

    sqlite3* lock = nullptr;
    // BEGIN IMMEDIATE in a second connection takes SQLite's write lock, so the child cannot claim
    // job 1. The rollback releases the lock after the run has ended.
    ASSERT_EQ(sqlite3_open((seller.path() / "reads.sqlite").c_str(), &lock), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(lock, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const CliResult locked = run_cli({"schedule", "run"}, seller.env(new_session()));
    sqlite3_exec(lock, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(lock);
    // The run still puts the item back on sale, says what it could not record, and exits 3, never
    // 0.
    EXPECT_EQ(locked.status, 3) << locked.out << locked.err;
    EXPECT_NE(locked.err.find("not recorded: job 1: cannot claim it"), std::string::npos)
        << locked.err;
    EXPECT_NE(locked.out.find("put back on sale; this could not be recorded"), std::string::npos)
        << locked.out;
    EXPECT_TRUE(test_sim().shop().item(item.id)->on_sale);

    // Once the lock is released, a run records job 1 as done.
    const CliResult after = run_cli({"schedule", "run"}, seller.env(new_session()));
    EXPECT_EQ(after.status, 0) << after.out << after.err;
    EXPECT_EQ(jobs(seller)[0]["state"], "done");
}

}  // namespace
}  // namespace delist
