#include "store/rank_samples.hpp"

#include <sqlite3.h>

#include <charconv>
#include <map>
#include <set>

#include "store/sqlite_statement.hpp"
#include "text/encoding.hpp"

namespace delist {

namespace {

constexpr long long kMinutesPerDay = 24 * 60;

std::optional<std::int64_t> number_of(const std::string& text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A time as the saved reads keep it; nothing when it is none.
std::optional<long long> minute_of_text(const std::string& text) {
    const auto t = parse_minute_time(text_of_utf8(text));
    if (!t) return std::nullopt;
    return epoch_minute(*t);
}

}  // namespace

RankStore::RankStore(const std::filesystem::path& path, bool read_only) {
    db_ = open_beside_reads(path, error_, read_only);
    if (db_ != nullptr) sqlite3_exec(db_, "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr);
}

RankStore::~RankStore() {
    sqlite3_close(db_);
}

bool RankStore::fail(const std::string& what) {
    error_ = what + ": " + sqlite3_errmsg(db_);
    return false;
}

std::optional<std::int64_t> RankStore::save(const RankRead& read, const DateTime& at) {
    if (!ok()) return std::nullopt;
    error_.clear();
    const long long minute = epoch_minute(at);
    Transaction transaction(db_, Transaction::Kind::write);
    if (!transaction.begun()) {
        fail("cannot start saving the ranks");
        return std::nullopt;
    }
    std::int64_t id = 0;
    {
        Statement insert(db_, "INSERT INTO rank_reads (keyword, at, pages) VALUES (?, ?, ?)");
        if (!insert.ready()) {
            fail("cannot save the ranks");
            return std::nullopt;
        }
        insert.bind(1, utf8_of(read.keyword));
        insert.bind(2, std::int64_t{minute});
        insert.bind(3, std::int64_t{read.pages});
        if (insert.step() != SQLITE_DONE) {
            fail("cannot save the ranks");
            return std::nullopt;
        }
        id = sqlite3_last_insert_rowid(db_);
    }
    Statement place(db_,
                    "INSERT OR IGNORE INTO rank_places (read_id, item_id, rank) "
                    "VALUES (?, ?, ?)");
    if (!place.ready()) {
        fail("cannot save the ranks");
        return std::nullopt;
    }
    for (const RankPlace& p : read.places) {
        const auto item = number_of(p.item_id);
        if (!item) continue;  // an item id is digits; anything else was never one
        place.bind(1, id);
        place.bind(2, *item);
        place.bind(3, std::int64_t{p.rank});
        if (place.step() != SQLITE_DONE) {
            fail("cannot save the ranks");
            return std::nullopt;
        }
        place.reset();
    }
    const std::int64_t cutoff = minute - kRankKeepDays * kMinutesPerDay;
    Statement old_places(db_,
                         "DELETE FROM rank_places WHERE read_id IN "
                         "(SELECT id FROM rank_reads WHERE at < ?)");
    Statement old_reads(db_, "DELETE FROM rank_reads WHERE at < ?");
    Statement old_samples(db_, "DELETE FROM item_samples WHERE at < ?");
    for (Statement* old : {&old_places, &old_reads, &old_samples}) {
        if (!old->ready()) {
            fail("cannot remove old ranks");
            return std::nullopt;
        }
        old->bind(1, cutoff);
        if (old->step() != SQLITE_DONE) {
            fail("cannot remove old ranks");
            return std::nullopt;
        }
    }
    if (!transaction.commit()) {
        fail("cannot finish saving the ranks");
        return std::nullopt;
    }
    return id;
}

bool RankStore::save_item_sample(const Text& item_id, const DateTime& at,
                                 std::optional<std::int64_t> sales,
                                 std::optional<DateTime> delist_at) {
    if (!ok()) return false;
    error_.clear();
    const auto item = number_of(item_id);
    if (!item) {
        error_ = "not an item id: " + utf8_of(item_id);
        return false;
    }
    Statement insert(db_,
                     "INSERT OR REPLACE INTO item_samples (item_id, day, at, sales, "
                     "delist_at) VALUES (?, ?, ?, ?, ?)");
    if (!insert.ready()) return fail("cannot save the item's sample");
    const long long minute = epoch_minute(at);
    insert.bind(1, *item);
    insert.bind(2, std::int64_t{minute / kMinutesPerDay});
    insert.bind(3, std::int64_t{minute});
    if (sales) insert.bind(4, *sales);
    if (delist_at) insert.bind(5, std::int64_t{epoch_minute(*delist_at)});
    if (insert.step() != SQLITE_DONE) return fail("cannot save the item's sample");
    return true;
}

std::optional<bool> RankStore::has_item_sample(const Text& item_id, const DateTime& at) {
    if (!ok()) return std::nullopt;
    error_.clear();
    const auto item = number_of(item_id);
    if (!item) return false;
    Statement query(db_, "SELECT count(*) FROM item_samples WHERE item_id = ? AND day = ?");
    if (!query.ready()) {
        fail("cannot read the item's samples");
        return std::nullopt;
    }
    query.bind(1, *item);
    query.bind(2, std::int64_t{epoch_minute(at) / kMinutesPerDay});
    if (query.step() != SQLITE_ROW) {
        fail("cannot read the item's samples");
        return std::nullopt;
    }
    return query.integer(0) > 0;
}

std::optional<RankTally> RankStore::tally(const Text& keyword) {
    if (!ok()) return std::nullopt;
    error_.clear();
    Statement query(db_, "SELECT count(*), max(at) FROM rank_reads WHERE keyword = ?");
    if (!query.ready()) {
        fail("cannot count the rank reads");
        return std::nullopt;
    }
    query.bind(1, utf8_of(keyword));
    if (query.step() != SQLITE_ROW) {
        fail("cannot count the rank reads");
        return std::nullopt;
    }
    RankTally tally;
    tally.reads = static_cast<int>(query.integer(0));
    if (tally.reads > 0) tally.latest = time_of_epoch_minute(query.integer(1));
    return tally;
}

std::optional<Text> RankStore::keyword_of(const Text& item_id, const DateTime& at, int days) {
    if (!ok()) return std::nullopt;
    error_.clear();
    const auto item = number_of(item_id);
    if (!item) return std::nullopt;
    Statement query(db_,
                    "SELECT r.keyword, count(*) AS n FROM rank_places p "
                    "JOIN rank_reads r ON r.id = p.read_id "
                    "WHERE p.item_id = ? AND r.at >= ? AND r.at < ? "
                    "GROUP BY r.keyword ORDER BY n DESC, r.keyword LIMIT 1");
    if (!query.ready()) {
        fail("cannot read the ranks");
        return std::nullopt;
    }
    const long long minute = epoch_minute(at);
    query.bind(1, *item);
    query.bind(2, std::int64_t{minute - days * kMinutesPerDay});
    query.bind(3, std::int64_t{minute + days * kMinutesPerDay});
    const int rc = query.step();
    if (rc == SQLITE_ROW) return text_of_utf8(query.string(0));
    if (rc != SQLITE_DONE) fail("cannot read the ranks");
    return std::nullopt;
}

std::optional<EffectInput> RankStore::effect_input(const Text& keyword, const Text& item_id,
                                                   const DateTime& moved_at, int moved_to) {
    if (!ok()) return std::nullopt;
    error_.clear();
    const auto item = number_of(item_id);
    if (!item) {
        error_ = "not an item id: " + utf8_of(item_id);
        return std::nullopt;
    }
    EffectInput input;
    input.moved_at = epoch_minute(moved_at);
    input.moved_to = moved_to;
    const long long from = input.moved_at - kEffectDays * kMinutesPerDay;
    const long long to = input.moved_at + kEffectDays * kMinutesPerDay;
    const std::string entry = utf8_of(keyword);
    // One snapshot for every query.
    Transaction snapshot(db_, Transaction::Kind::read);
    if (!snapshot.begun()) {
        fail("cannot read the ranks");
        return std::nullopt;
    }

    // The keyword's saved reads from a week before the window on: the items' delisting hours
    // and their sales.
    std::map<std::int64_t, std::set<int>> slots;
    std::map<std::int64_t, std::vector<SalesReading>> sales;
    std::optional<std::pair<long long, int>> item_slot_seen;  // at, week minute
    {
        Statement rows(db_,
                       "SELECT r.ended_at, w.item_id, w.delist_time, w.sales FROM reads r "
                       "JOIN read_rows w ON w.read_id = r.id "
                       "WHERE r.entry = ? AND r.ended_at >= ? AND r.ended_at < ?");
        if (!rows.ready()) {
            fail("cannot read the saved reads");
            return std::nullopt;
        }
        rows.bind(1, entry);
        rows.bind(
            2,
            utf8_of(format_date_time(time_of_epoch_minute(from - kEffectDays * kMinutesPerDay))));
        rows.bind(3, utf8_of(format_date_time(time_of_epoch_minute(to))));
        int rc = SQLITE_ROW;
        while ((rc = rows.step()) == SQLITE_ROW) {
            const auto read_at = minute_of_text(rows.string(0));
            const auto id = number_of(rows.string(1));
            if (!read_at || !id) continue;
            if (const auto delist = minute_of_text(rows.string(2))) {
                const int slot = week_minute(*delist);
                if (*id == *item) {
                    if (*read_at < input.moved_at &&
                        (!item_slot_seen || item_slot_seen->first < *read_at))
                        item_slot_seen = {{*read_at, slot}};
                } else {
                    slots[*id].insert(slot);
                }
            }
            if (const auto count = number_of(rows.string(3)))
                sales[*id].push_back({*read_at, *count});
        }
        if (rc != SQLITE_DONE) {
            fail("cannot read the saved reads");
            return std::nullopt;
        }
    }
    if (item_slot_seen) input.moved_from = item_slot_seen->second;

    // The item's own daily samples: its sales, and its delisting before the move.
    {
        Statement samples(db_,
                          "SELECT at, sales, delist_at FROM item_samples "
                          "WHERE item_id = ? AND at >= ? AND at < ? ORDER BY at");
        if (!samples.ready()) {
            fail("cannot read the item's samples");
            return std::nullopt;
        }
        samples.bind(1, *item);
        samples.bind(2, std::int64_t{from - kEffectDays * kMinutesPerDay});
        samples.bind(3, std::int64_t{to});
        int rc = SQLITE_ROW;
        while ((rc = samples.step()) == SQLITE_ROW) {
            const long long at = samples.integer(0);
            if (samples.text(1) != nullptr) sales[*item].push_back({at, samples.integer(1)});
            if (samples.text(2) != nullptr && at < input.moved_at &&
                (!item_slot_seen || at >= item_slot_seen->first)) {
                input.moved_from = week_minute(samples.integer(2));
            }
        }
        if (rc != SQLITE_DONE) {
            fail("cannot read the item's samples");
            return std::nullopt;
        }
    }
    input.item.sales = std::move(sales[*item]);

    // The control: one delisting hour through the 14 days.
    std::map<std::int64_t, ControlItem> control;
    for (const auto& [id, seen] : slots) {
        if (seen.size() != 1) continue;
        control[id].slot = *seen.begin();
        control[id].samples.sales = std::move(sales[id]);
    }

    // The rank reads: every read counts for the item and the control items, whether they were
    // on its pages or not.
    std::map<std::int64_t, std::pair<long long, int>> reads;  // id: at, pages
    {
        Statement query(db_,
                        "SELECT id, at, pages FROM rank_reads "
                        "WHERE keyword = ? AND at >= ? AND at < ? ORDER BY at");
        if (!query.ready()) {
            fail("cannot read the ranks");
            return std::nullopt;
        }
        query.bind(1, entry);
        query.bind(2, std::int64_t{from});
        query.bind(3, std::int64_t{to});
        int rc = SQLITE_ROW;
        while ((rc = query.step()) == SQLITE_ROW)
            reads[query.integer(0)] = {query.integer(1), static_cast<int>(query.integer(2))};
        if (rc != SQLITE_DONE) {
            fail("cannot read the ranks");
            return std::nullopt;
        }
    }
    Statement places(db_, "SELECT item_id, rank FROM rank_places WHERE read_id = ?");
    if (!places.ready()) {
        fail("cannot read the ranks");
        return std::nullopt;
    }
    std::set<std::int64_t> ever_found;
    for (const auto& [read_id, read] : reads) {
        const auto [at, pages] = read;
        std::map<std::int64_t, int> found;
        places.bind(1, read_id);
        int rc = SQLITE_ROW;
        while ((rc = places.step()) == SQLITE_ROW) {
            found[places.integer(0)] = static_cast<int>(places.integer(1));
            ever_found.insert(places.integer(0));
        }
        places.reset();
        if (rc != SQLITE_DONE) {
            fail("cannot read the ranks");
            return std::nullopt;
        }
        // An item not found ranks beyond the pages read (a value: clang captures no structured
        // binding).
        auto rank_of = [&found, beyond = rank_beyond(pages)](std::int64_t id) {
            const auto it = found.find(id);
            return it != found.end() ? it->second : beyond;
        };
        input.item.ranks.push_back({at, rank_of(*item)});
        for (auto& [id, member] : control) member.samples.ranks.push_back({at, rank_of(id)});
    }
    // An item never on the pages read tells nothing about them.
    for (auto& [id, member] : control)
        if (ever_found.contains(id)) input.control.push_back(std::move(member));
    return input;
}

}  // namespace delist
