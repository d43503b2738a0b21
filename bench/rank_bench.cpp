// Rank reads and rank samples: a read of N result pages makes exactly N requests (against
// market-sim with 50 ms latency and its ranking model on); a year of hourly samples of a
// keyword's 2 pages, 5 own items among them sampled daily, stays under 50 MB in the store, and
// gathering and measuring a move's samples on it takes under a second.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/rank_effect.hpp"
#include "market/rank_read.hpp"
#include "market_sim.hpp"
#include "sim_catalog.hpp"
#include "store/rank_samples.hpp"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kKeyword = "rankbench";

// Returns true only when, for each of 1, 2 and 6 pages, the sim counted exactly as many requests
// as pages and the read reports that many pages read; every size is still printed after a failing
// one.
bool requests_equal_pages() {
    delist::sim::MarketSimOptions options;
    options.latency_ms = 50;
    delist::sim::MarketSim sim(options);
    sim.export_environment();
    sim.set_ranking(3.0);
    bool ok = true;
    std::printf("%6s  %8s  %8s  %7s\n", "pages", "requests", "places", "seconds");
    for (const int pages : {1, 2, 6}) {
        // Zeroed before each read, so the printed and checked count belongs to that read alone.
        sim.reset_requests();
        const auto start = Clock::now();
        // The sim is not passed to read_ranks; the check depends only on the sim's own request
        // counter.
        const delist::RankRead read = delist::read_ranks(kKeyword, pages);
        const std::chrono::duration<double> took = Clock::now() - start;
        std::printf("%6d  %8ld  %8zu  %7.2f\n", pages, sim.requests(), read.places.size(),
                    took.count());
        ok = ok && sim.requests() == pages && read.pages_read == pages;
    }
    std::printf("target: requests equal to the pages\n\n");
    return ok;
}

// Adds the SQLite database file and its -wal and -shm companions; a file that cannot be sized
// (error code set) adds nothing, so the total is what the store takes on disk in whatever state
// its log is in.
long long file_bytes(const std::filesystem::path& path) {
    long long total = 0;
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(path.string() + suffix, ec);
        if (!ec) total += static_cast<long long>(size);
    }
    return total;
}

bool year_of_samples() {
    // Emptied first so that a store left by an earlier run adds neither rows nor bytes.
    const auto dir = std::filesystem::temp_directory_path() / "delist-rank-bench";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const auto path = dir / "reads.sqlite";
    delist::sim::SimCatalog catalog(1, 0);
    const std::vector<std::string> ids = catalog.keyword_ids(kKeyword);
    const std::vector<std::string> own = {"7000000000101", "7000000000102", "7000000000103",
                                          "7000000000104", "7000000000105"};
    const delist::DateTime first{2026, 1, 1, 0, 0, 0};
    // 8760 hourly reads, one year.
    constexpr int kHours = 365 * 24;
    const auto start = Clock::now();
    {
        // Both stores open the same file; they are closed at the end of this block, before the
        // file is sized and reopened for measuring.
        delist::RankStore store(path);
        delist::ReadStore reads(path);
        if (!store.ok() || !reads.ok()) {
            std::printf("the store cannot be used: %s\n", store.error().c_str());
            return false;
        }
        for (int h = 0; h < kHours; ++h) {
            const delist::DateTime at = delist::add_to_time(first, delist::kHourUnit, h);
            delist::RankRead read;
            read.keyword = kKeyword;
            read.pages = 2;
            read.pages_read = 2;
            // The order shifts every hour; the own items keep places among the others.
            for (int p = 0; p < 2 * delist::kRankPageSize; ++p) {
                // Places 0, 16, 32, 48 and 64 hold own[0] to own[4], so 2 * kRankPageSize may not
                // exceed 80. Every other place p takes ids[(p + h) % size]: at h = 3, place 5
                // holds ids[8 % size], one step further along each hour.
                const std::string& id =
                    p % 16 == 0
                        ? own[static_cast<std::size_t>(p / 16)]
                        : ids[static_cast<std::size_t>((p + h) % static_cast<int>(ids.size()))];
                // Overall place, page and place on the page, all from 1: p = kRankPageSize gives
                // place kRankPageSize + 1, page 2, position 1.
                read.places.push_back(
                    {id, p + 1, p / delist::kRankPageSize + 1, p % delist::kRankPageSize + 1});
            }
            if (!store.save(read, at)) {
                std::printf("not kept: %s\n", store.error().c_str());
                return false;
            }
            // Hours 0, 24, 48 and so on: one item sample a day for each own item, given the hour
            // number and a time three days later.
            if (h % 24 == 0) {
                for (const std::string& id : own)
                    store.save_item_sample(id, at, h, delist::add_to_time(at, delist::kDayUnit, 3));
            }
            // Every 168 hours a saved read of every catalog item, so the store also carries read
            // rows of the kind kept beside the samples.
            if (h % (24 * 7) == 0) {
                delist::SavedRead saved;
                saved.entry = kKeyword;
                saved.started_at = saved.ended_at = at;
                for (const std::string& id : ids) {
                    const auto item = catalog.item(id);
                    delist::ItemRow row;
                    row.item_id = id;
                    row.delist_time = item->delist_time;
                    row.sales = std::to_string(item->sales);
                    saved.rows.push_back(row);
                }
                reads.save(saved);
            }
        }
    }
    const std::chrono::duration<double> filling = Clock::now() - start;
    const double megabytes = static_cast<double>(file_bytes(path)) / 1e6;

    // Eight days before the last hour: hour 8760 - 192 = 8568, leaving days of samples after the
    // move.
    const delist::DateTime moved = delist::add_to_time(first, delist::kHourUnit, kHours - 8 * 24);
    const auto measure_start = Clock::now();
    delist::RankStore store(path, true);
    // The move's minute of the week, taken from its epoch minute.
    const auto input = store.effect_input(kKeyword, own[0], moved,
                                          delist::week_minute(delist::epoch_minute(moved)));
    if (!input) {
        std::printf("no samples: %s\n", store.error().c_str());
        return false;
    }
    const delist::EffectReport report = delist::measure_effect(*input);
    const std::chrono::duration<double> measuring = Clock::now() - measure_start;
    std::printf("a year of hourly samples: %d rank reads of %d places kept in %.1f s\n", kHours,
                2 * delist::kRankPageSize, filling.count());
    std::printf("store: %.1f MB (samples kept %d days)\n", megabytes, delist::kRankKeepDays);
    std::printf("effect: %zu item samples, %zu control items, %s, in %.3f s\n",
                input->item.ranks.size(), input->control.size(),
                delist::effect_verdict_name(report.verdict), measuring.count());
    std::printf("target: under 50 MB, effect under 1 s\n");
    std::filesystem::remove_all(dir);
    // Passes only when both the size and the measuring time are within their limits.
    return megabytes < 50 && measuring.count() < 1.0;
}

}  // namespace

int main() {
    const bool requests = requests_equal_pages();
    const bool samples = year_of_samples();
    return requests && samples ? 0 : 1;
}
