// delist-cli rank and effect: ranks from the result pages alone against market-sim, and the
// effect of a done relisting job measured on samples kept in a data folder of the test's own.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "act/relist_jobs.hpp"
#include "cli_process.hpp"
#include "sim_environment.hpp"
#include "store/rank_samples.hpp"
#include "store/rank_watch.hpp"
#include "store/watch_claim.hpp"
#include "temp_dir.hpp"
#include "text/time.hpp"

namespace delist {
namespace {

using json = nlohmann::ordered_json;

// An ASCII keyword is the same bytes in GBK.
constexpr const char* kKeyword = "rankdress";

class DataDir : public test::TempDir {
  public:
    std::map<std::string, std::string> env() const {
        return {{"DELIST_DATA_DIR", path().string()}, {"DELIST_PAGE_SPACING_MS", "0"}};
    }
    CliResult run(const std::vector<std::string>& args) const { return run_cli(args, env()); }
    std::filesystem::path store() const { return path() / "reads.sqlite"; }
};

std::vector<std::string> keys_of(const json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

TEST(CliRankTest, RankReadsThePagesAloneAndKeepsEveryPlace) {
    DataDir dir;
    const auto ids = test_sim().catalog().keyword_ids(kKeyword);
    test_sim().reset_requests();
    const CliResult ranked =
        dir.run({"rank", "--keyword", kKeyword, "--pages", "3", "--own", ids[45], "--own",
                 "https://item.taobao.com/item.htm?id=" + ids[200], "--save", "--now",
                 "2026-12-13 20:00", "--format", "json"});
    ASSERT_EQ(ranked.status, 0) << ranked.err;
    EXPECT_EQ(test_sim().requests(), 3) << "3 pages, no item look-ups";
    const json document = json::parse(ranked.out);
    EXPECT_EQ(document["keyword"], kKeyword);
    EXPECT_EQ(document["read_at"], "2026-12-13 20:00:00");
    EXPECT_EQ(document["pages"], 3);
    ASSERT_EQ(document["ranks"].size(), 2u);
    EXPECT_EQ(keys_of(document["ranks"][0]),
              (std::vector<std::string>{"item_id", "rank", "page", "position"}));
    EXPECT_EQ(document["ranks"][0],
              json({{"item_id", ids[45]}, {"rank", 46}, {"page", 2}, {"position", 6}}));
    EXPECT_EQ(
        document["ranks"][1],
        json({{"item_id", ids[200]}, {"rank", nullptr}, {"page", nullptr}, {"position", nullptr}}));

    // Every item on the pages was kept with the read's time.
    RankStore store(dir.store());
    EXPECT_EQ(store.keyword_of(ids[100], DateTime{2026, 12, 13, 20, 0, 0}, 1), kKeyword);
    EXPECT_FALSE(store.keyword_of(ids[200], DateTime{2026, 12, 13, 20, 0, 0}, 1));

    const CliResult table = dir.run(
        {"rank", "--keyword", kKeyword, "--pages", "1", "--own", ids[45], "--format", "table"});
    EXPECT_EQ(table.status, 0) << table.err;
    EXPECT_NE(table.out.find("not in the first 1 pages"), std::string::npos) << table.out;
}

// A rank watch reads just the pages when its rank read is due and keeps every place; its own
// item is sampled once a day.
TEST(CliRankTest, RankWatchReadsThePagesWhenDue) {
    DataDir dir;
    const auto ids = test_sim().catalog().keyword_ids(kKeyword);
    const CliResult added = dir.run({"watch", "add", "--keyword", kKeyword, "--every", "24",
                                     "--rank-every", "2", "--own-link", ids[3]});
    ASSERT_EQ(added.status, 0) << added.err;
    const CliResult listed = dir.run({"watch", "list", "--format", "json"});
    EXPECT_EQ(json::parse(listed.out)["watches"][0]["rank_every_hours"], 2) << listed.out;

    const CliResult first =
        dir.run({"watch", "run", "--now", "2026-12-13 20:00", "--format", "json"});
    ASSERT_EQ(first.status, 0) << first.err;
    const json ranks = json::parse(first.out)["ranks"];
    ASSERT_EQ(ranks.size(), 1u) << first.out;
    EXPECT_EQ(ranks[0]["pages_read"], 2);
    EXPECT_EQ(ranks[0]["kept"], true);
    RankStore store(dir.store());
    EXPECT_EQ(store.keyword_of(ids[50], marketplace_now(), 1), kKeyword);
    EXPECT_EQ(store.has_item_sample(ids[3], marketplace_now()), true);

    // An hour later nothing is due; two hours later only the rank read, the pages alone.
    for (const auto& [now, search_requests] : std::vector<std::pair<std::string, long>>{
             {"2026-12-13 21:00", 0}, {"2026-12-13 22:00", 2}}) {
        test_sim().reset_requests();
        const CliResult later = dir.run({"watch", "run", "--now", now, "--format", "json"});
        EXPECT_EQ(later.status, 0) << later.err;
        EXPECT_EQ(json::parse(later.out)["watches"].size(), 0u) << now;
        EXPECT_EQ(test_sim().requests(sim::SimCounter::kSearch), search_requests) << now;
    }
    EXPECT_EQ(
        dir.run({"watch", "add", "--link", "http://s.taobao.com/search?q=x", "--rank-every", "1"})
            .status,
        2);
}

// The window's minute loop and the hourly timer meet: a rank read another runner holds is not
// made again, and a runner that lists a watch another has sampled meanwhile leaves it too. A
// watch's read and its rank read may run at once.
TEST(CliRankTest, ARankWatchClaimedByAnotherRunnerIsNotSampledTwice) {
    DataDir dir;
    for (const char* keyword : {kKeyword, "rankcoat"})
        ASSERT_EQ(
            dir.run({"watch", "add", "--keyword", keyword, "--pages", "2", "--rank-every", "1"})
                .status,
            0);
    auto sampled = [](const std::vector<RankWatchResult>& results) {
        std::vector<long> ids;
        for (const RankWatchResult& result : results) {
            EXPECT_TRUE(result.saved) << result.problem;
            ids.push_back(result.id);
        }
        return ids;
    };
    WatchRunOptions options;
    options.now = DateTime{2030, 1, 1, 8, 0, 0};
    std::string error;
    {
        const WatchClaim other(dir.store(), 1, WatchWork::ranks);
        ASSERT_TRUE(other.held()) << other.error();
        const WatchClaim reading(dir.store(), 1, WatchWork::read);
        ASSERT_TRUE(reading.held()) << reading.error();
        std::vector<RankWatchResult> results;
        ASSERT_TRUE(run_rank_watches(dir.store(), options, results, error)) << error;
        EXPECT_EQ(sampled(results), std::vector<long>{2});
    }
    std::vector<RankWatchResult> results;
    ASSERT_TRUE(run_rank_watches(dir.store(), options, results, error)) << error;
    EXPECT_EQ(sampled(results), std::vector<long>{1});

    // In one process: a second runner started while the first samples a watch finds it taken.
    std::vector<RankWatchResult> inner;
    options.all = true;
    options.now = DateTime{2030, 1, 1, 9, 0, 0};
    options.sampling_ranks = [&](const Watch& watch) {
        if (watch.id != 1) return;
        WatchRunOptions second = options;
        second.sampling_ranks = nullptr;
        std::string second_error;
        ASSERT_TRUE(run_rank_watches(dir.store(), second, inner, second_error)) << second_error;
    };
    std::vector<RankWatchResult> outer;
    ASSERT_TRUE(run_rank_watches(dir.store(), options, outer, error)) << error;
    // The inner runner found watch 1 taken and sampled watch 2; the outer then found watch 2
    // sampled since its list and left it.
    EXPECT_EQ(sampled(inner), std::vector<long>{2});
    EXPECT_EQ(sampled(outer), std::vector<long>{1});
}

TEST(CliRankTest, UsageErrorsNameWhatIsWrong) {
    expect_failures({
        {{"rank", "--keyword", kKeyword}, 2, "--own"},
        {{"rank", "--keyword", kKeyword, "--own", "abc"}, 2, "not an item id"},
        {{"rank", "--keyword", kKeyword, "--own", "123456789012", "--pages", "0"}, 2, "1"},
        {{"effect"}, 2, "--job"},
        {{"effect", "--job", "x"}, 2, "not a job id"},
    });
}

// A week before and after a move, sampled hourly: the item stands 20th in the 6 hours before
// its old delisting and 4th before its new one; five items of the keyword stay 10th near theirs.
class MovedItem : public DataDir {
  public:
    static constexpr const char* kItem = "7000000000101";
    const DateTime moved{2026, 12, 13, 20, 0, 0};  // Sunday
    const int old_slot = 2 * 1440 + 10 * 60;       // Wednesday 10:00

    MovedItem() {
        JobStore jobs(store());
        job_ = *jobs.add(kItem, "t", moved);
        auto job = *jobs.get(job_);
        const std::string runner = new_runner_name();
        EXPECT_EQ(jobs.claim(job_, runner, 120), ClaimResult::claimed);
        job.state = JobState::done;
        EXPECT_TRUE(jobs.record(job, runner, 120, ""));
        planned_ = *jobs.add(kItem, "t", add_to_time(moved, kDayUnit, 14));

        RankStore ranks(store());
        EXPECT_TRUE(ranks.save_item_sample(kItem, add_to_time(moved, kDayUnit, -8), 50,
                                           DateTime{2026, 12, 9, 10, 0, 0}));
        SavedRead read;
        read.entry = kKeyword;
        read.started_at = read.ended_at = add_to_time(moved, kDayUnit, -8);
        for (int i = 0; i < 5; ++i) {
            ItemRow row;
            row.item_id = std::to_string(100000000000 + i);
            row.delist_time = format_date_time(add_to_time(moved, kHourUnit, 30 * i + 3));
            read.rows.push_back(row);
        }
        ReadStore reads(store());
        EXPECT_TRUE(reads.save(read));
        const int new_slot = week_minute(epoch_minute(moved));
        for (int h = -7 * 24; h < 7 * 24; ++h) {
            const DateTime at = add_to_time(moved, kHourUnit, h);
            const long long minute = epoch_minute(at);
            RankRead sample;
            sample.keyword = kKeyword;
            sample.pages = 2;
            const double own_hours = hours_before(minute, h < 0 ? old_slot : new_slot);
            sample.places.push_back({kItem, own_hours < 6 ? (h < 0 ? 20 : 4) : 30, 1, 1});
            for (const ItemRow& row : read.rows) {
                const int slot = week_minute(epoch_minute(*parse_minute_time(row.delist_time)));
                sample.places.push_back(
                    {row.item_id, hours_before(minute, slot) < 6 ? 10 : 35, 1, 1});
            }
            EXPECT_TRUE(ranks.save(sample, at));
        }
    }
    JobId job() const { return job_; }
    JobId planned() const { return planned_; }

  private:
    JobId job_ = 0;
    JobId planned_ = 0;
};

TEST(CliRankTest, EffectOfADoneJobWithItsFiguresAndVerdict) {
    MovedItem dir;
    const CliResult measured =
        dir.run({"effect", "--job", std::to_string(dir.job()), "--format", "json"});
    ASSERT_EQ(measured.status, 0) << measured.err;
    const json document = json::parse(measured.out);
    for (const char* key : {"job_id", "item_id", "moved_from", "moved_to", "before", "after",
                            "control", "verdict", "reason"})
        EXPECT_TRUE(document.contains(key)) << key;
    EXPECT_EQ(document["job_id"], dir.job());
    EXPECT_EQ(document["item_id"], MovedItem::kItem);
    EXPECT_EQ(document["keyword"], kKeyword);
    EXPECT_EQ(document["moved_from"], "Wed 10:00");
    EXPECT_EQ(document["moved_to"], "Sun 20:00");
    EXPECT_EQ(document["before"]["rank"]["0-6h"], json({{"value", 20.0}, {"count", 6}}));
    EXPECT_EQ(document["after"]["rank"]["0-6h"], json({{"value", 4.0}, {"count", 6}}));
    EXPECT_EQ(document["control"]["items"], 5);
    EXPECT_EQ(document["control"]["before"]["rank"]["0-6h"]["value"], 10.0);
    EXPECT_EQ(document["verdict"], "better") << document["reason"];

    // By item: its latest done job, not the planned one after it.
    const CliResult by_item = dir.run({"effect", "--item", MovedItem::kItem, "--format", "table"});
    ASSERT_EQ(by_item.status, 0) << by_item.err;
    EXPECT_NE(by_item.out.find("better: "), std::string::npos) << by_item.out;
    EXPECT_NE(by_item.out.find("rank 0-6h before delisting"), std::string::npos) << by_item.out;

    const CliResult picture =
        dir.run({"effect", "--job", std::to_string(dir.job()), "--format", "svg"});
    ASSERT_EQ(picture.status, 0) << picture.err;
    for (const char* part : {"<polyline class=\"before\"", "<polyline class=\"after\"",
                             "class=\"mark old\"", "class=\"mark new\"", "</svg>"})
        EXPECT_NE(picture.out.find(part), std::string::npos) << part;

    const CliResult planned = dir.run({"effect", "--job", std::to_string(dir.planned())});
    EXPECT_EQ(planned.status, 1);
    EXPECT_NE(planned.err.find("only a done job"), std::string::npos) << planned.err;
}

}  // namespace
}  // namespace delist
