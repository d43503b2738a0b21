// The README's walk-through of the effect of a move, as a newcomer runs it against a marketplace
// with its ranking model on: where the shop's items rank, a week of hourly rank reads with the
// marketplace's clock moved on by `market-sim clock`, one item moved, a week more, the verdict.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "act/oauth.hpp"
#include "cli_process.hpp"
#include "sim_environment.hpp"
#include "temp_dir.hpp"
#include "web/http_request.hpp"

namespace delist {
namespace {

using nlohmann::json;

const std::string kOwn = "7000000000101";

std::string new_session() {
    const std::string shown = http_request_text(
        authorize_address(own_application(), kPastedCodeRedirect, random_state()));
    const std::string code =
        shown.substr(shown.find("code=") + 5, shown.find('\n') - shown.find("code=") - 5);
    const TokenAnswer answer = exchange_code(own_application(), code, kPastedCodeRedirect);
    EXPECT_TRUE(answer.session) << answer.error;
    return answer.session ? answer.session->access_token : std::string();
}

class Newcomer : public test::TempDir {
  public:
    explicit Newcomer(std::string session) : session_(std::move(session)) {}

    std::map<std::string, std::string> env(const std::string& now = {}) const {
        std::map<std::string, std::string> values = {{"DELIST_DATA_DIR", path().string()},
                                                     {"DELIST_PAGE_SPACING_MS", "0"},
                                                     {"DELIST_SESSION", session_},
                                                     {"DBUS_SESSION_BUS_ADDRESS", ""}};
        if (!now.empty()) values["DELIST_NOW"] = now;
        return values;
    }
    CliResult cli(const std::vector<std::string>& args, const std::string& now = {}) const {
        return run_cli(args, env(now));
    }
    // market-sim clock against the test's sim, with the arguments after --port.
    CliResult clock(const std::vector<std::string>& args) const {
        std::vector<std::string> all = {"clock", "--port", std::to_string(test_sim().port())};
        all.insert(all.end(), args.begin(), args.end());
        CliProcess process(DELIST_MARKET_SIM, all, env());
        return process.wait(1800);
    }
    // A week of hourly rank reads (and the watch's daily read), the clock following the sim's.
    void sample_a_week() const {
        const CliResult week =
            clock({"--advance", "7d", "--step", "1h", "--", DELIST_CLI, "watch", "run"});
        ASSERT_EQ(week.status, 0) << week.err.substr(week.err.size() > 3000 ? week.err.size() - 3000
                                                                            : 0);
    }

  private:
    std::string session_;
};

TEST(CliWalkthroughTest, ANewcomerMovesAnItemAndReadsAVerdictAfterASimulatedWeek) {
    test_sim().set_ranking(3.0);
    const Newcomer newcomer(new_session());
    const std::string keyword = u8s(u8"连衣裙");

    const CliResult ranked = newcomer.cli(
        {"rank", "--keyword", keyword, "--pages", "2", "--own-shop", "--format", "json"});
    ASSERT_EQ(ranked.status, 0) << ranked.err;
    int found = 0;
    const json ranks = json::parse(ranked.out)["ranks"];
    EXPECT_EQ(ranks.size(), 12u);
    for (const json& rank : ranks) found += rank["rank"].is_number();
    EXPECT_GT(found, 0) << ranked.out;

    ASSERT_EQ(newcomer
                  .cli({"watch", "add", "--keyword", keyword, "--pages", "2", "--every", "24",
                        "--rank-every", "1", "--own-link", kOwn})
                  .status,
              0);
    newcomer.sample_a_week();

    // The move, at the marketplace's time.
    const CliResult now = newcomer.clock({});
    ASSERT_EQ(now.status, 0) << now.err;
    const std::string at = now.out.substr(0, now.out.find('\n'));
    const CliResult added = newcomer.cli({"schedule", "add", "--item", kOwn, "--at", "now"}, at);
    ASSERT_EQ(added.status, 0) << added.err;
    const CliResult moved = newcomer.cli({"schedule", "run"}, at);
    ASSERT_EQ(moved.status, 0) << moved.err;
    newcomer.sample_a_week();

    const CliResult effect = newcomer.cli({"effect", "--item", kOwn, "--format", "json"});
    ASSERT_EQ(effect.status, 0) << effect.err;
    const json report = json::parse(effect.out);
    EXPECT_NE(report["verdict"], "too_little_data") << report.dump(2);
    for (const char* side : {"before", "after"})
        EXPECT_GE(report[side]["rank"]["0-6h"]["count"].get<int>(), 5) << side;
    EXPECT_FALSE(report["moved_from"].is_null());
}

}  // namespace
}  // namespace delist
