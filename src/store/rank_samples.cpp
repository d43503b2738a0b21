/*
 * RankStore keeps rank reads (each item's place on a keyword's result pages), one sales and
 * delisting sample per own item per day, and drops rows older than kRankKeepDays, all in the
 * database beside the saved reads. It also builds the input for measuring a move's effect by
 * joining four sources inside one read transaction: the saved reads, the item's daily samples, the
 * rank reads and their places. Times are stored as epoch minutes. A method clears error_ before it
 * runs and returns nothing or false on failure, with error_ naming the step that failed. Nothing
 * runs when the database could not be opened.
 */
#include "store/rank_samples.hpp"

#include <charconv>
#include <map>
#include <set>

#include "store/database.hpp"
#include "text/encoding.hpp"

namespace delist {

namespace {

// Days are derived from epoch minutes by integer division, so a day is the stored minute divided
// by 1440.
constexpr long long kMinutesPerDay = 24 * 60;

// The whole text must parse as one decimal integer that fits in 64 bits: "123abc", "" and an
// overflowing value all give nothing. A leading minus is accepted here.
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

RankStore::RankStore(const std::filesystem::path& path, bool read_only)
    : RankStore(store_location(path), read_only) {}

// error_ is passed in so that a failed open can fill it; db_ then stays null and ok() is false.
RankStore::RankStore(const StoreLocation& where, bool read_only) {
    db_ = open_beside_reads(where, error_, read_only);
}

RankStore::~RankStore() = default;

// Always returns false, so the bool methods can return its result directly.
bool RankStore::fail(const std::string& what, const std::exception& failure) {
    error_ = what + ": " + db_->words(failure);
    return false;
}

std::optional<std::int64_t> RankStore::save(const RankRead& read, const DateTime& at) {
    if (!ok()) return std::nullopt;
    error_.clear();
    const long long minute = epoch_minute(at);
    // doing is updated before each step, so the catch block reports the step that threw.
    std::string doing = "cannot start saving the ranks";
    try {
        Transaction transaction(*db_, Transaction::Kind::write);
        doing = "cannot save the ranks";
        std::int64_t id = 0;
        const std::string keyword = utf8_of(read.keyword);
        db_->sql() << "INSERT INTO rank_reads (keyword, at, pages) VALUES (:keyword, :at, "
                      ":pages) RETURNING id",
            soci::use(keyword), soci::use(minute), soci::use(read.pages), soci::into(id);
        std::int64_t item = 0;
        int rank = 0;
        // Prepared once. item and rank are bound by reference and set before each execute, so one
        // statement serves every place. A place that conflicts with a stored row is skipped rather
        // than failing the save.
        soci::statement place =
            (db_->sql().prepare << "INSERT INTO rank_places (read_id, item_id, rank) "
                                   "VALUES (:read, :item, :rank) ON CONFLICT DO NOTHING",
             soci::use(id), soci::use(item), soci::use(rank));
        for (const RankPlace& p : read.places) {
            const auto number = number_of(p.item_id);
            // For example, a place whose id is "abc" or "12a" is left out without an error.
            if (!number) continue;  // an item id is digits; anything else was never one
            item = *number;
            rank = p.rank;
            place.execute(true);
        }
        doing = "cannot remove old ranks";
        // Example: a read at minute M removes everything before M − 90·1440 = M − 129600.
        const long long cutoff = minute - kRankKeepDays * kMinutesPerDay;
        // The places go first, because they are found through rank_reads rows that the next
        // statement deletes.
        db_->sql() << "DELETE FROM rank_places WHERE read_id IN "
                      "(SELECT id FROM rank_reads WHERE at < :cutoff)",
            soci::use(cutoff);
        db_->sql() << "DELETE FROM rank_reads WHERE at < :cutoff", soci::use(cutoff);
        db_->sql() << "DELETE FROM item_samples WHERE at < :cutoff", soci::use(cutoff);
        doing = "cannot finish saving the ranks";
        transaction.commit();
        return id;
    } catch (const std::exception& e) {
        fail(doing, e);
        return std::nullopt;
    }
}

// Stores the sample under day = minute / 1440. For example, minute 29000000 falls on day 20138. A
// second sample on the same day overwrites the first, so the day keeps the latest one.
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
    try {
        const long long minute = epoch_minute(at);
        const long long day = minute / kMinutesPerDay;
        // The 0 values are placeholders only: when sales or delist_at is missing, its indicator
        // stores NULL.
        long long sold = sales.value_or(0);
        long long delist = delist_at ? epoch_minute(*delist_at) : 0;
        soci::indicator has_sales = sales ? soci::i_ok : soci::i_null;
        soci::indicator has_delist = delist_at ? soci::i_ok : soci::i_null;
        db_->sql() << "INSERT INTO item_samples (item_id, day, at, sales, delist_at) "
                      "VALUES (:item, :day, :at, :sales, :delist) "
                      "ON CONFLICT (item_id, day) DO UPDATE SET at = excluded.at, "
                      "sales = excluded.sales, delist_at = excluded.delist_at",
            soci::use(*item), soci::use(day), soci::use(minute), soci::use(sold, has_sales),
            soci::use(delist, has_delist);
        return true;
    } catch (const std::exception& e) {
        return fail("cannot save the item's sample", e);
    }
}

std::optional<bool> RankStore::has_item_sample(const Text& item_id, const DateTime& at) {
    if (!ok()) return std::nullopt;
    error_.clear();
    const auto item = number_of(item_id);
    // An id that is not a number has no samples, so this gives false and not an error.
    if (!item) return false;
    try {
        long long count = 0;
        const long long day = epoch_minute(at) / kMinutesPerDay;
        db_->sql() << "SELECT count(*) FROM item_samples WHERE item_id = :item AND day = :day",
            soci::use(*item), soci::use(day), soci::into(count);
        return count > 0;
    } catch (const std::exception& e) {
        fail("cannot read the item's samples", e);
        return std::nullopt;
    }
}

// max(at) is NULL when the keyword has no reads. The indicator catches that case, and latest is
// then left empty.
std::optional<RankTally> RankStore::tally(const Text& keyword) {
    if (!ok()) return std::nullopt;
    error_.clear();
    try {
        const std::string name = utf8_of(keyword);
        long long reads = 0;
        long long latest = 0;
        soci::indicator latest_given = soci::i_null;  // no read yet
        db_->sql() << "SELECT count(*), max(at) FROM rank_reads WHERE keyword = :keyword",
            soci::use(name), soci::into(reads), soci::into(latest, latest_given);
        RankTally tally;
        tally.reads = static_cast<int>(reads);
        if (tally.reads > 0 && latest_given == soci::i_ok)
            tally.latest = time_of_epoch_minute(latest);
        return tally;
    } catch (const std::exception& e) {
        fail("cannot count the rank reads", e);
        return std::nullopt;
    }
}

// Looks in the half-open window [at − days, at + days), in minutes; with days = 3 that is ±4320.
// The keyword with the most places of the item wins, and a tie goes to the keyword that sorts
// first.
std::optional<Text> RankStore::keyword_of(const Text& item_id, const DateTime& at, int days) {
    if (!ok()) return std::nullopt;
    error_.clear();
    const auto item = number_of(item_id);
    // An id that is not a number gives nothing with error_ left empty, the same result as "no
    // keyword found".
    if (!item) return std::nullopt;
    try {
        const long long minute = epoch_minute(at);
        const long long from = minute - days * kMinutesPerDay;
        const long long to = minute + days * kMinutesPerDay;
        std::string keyword;
        long long count = 0;
        db_->sql() << "SELECT r.keyword, count(*) AS n FROM rank_places p "
                      "JOIN rank_reads r ON r.id = p.read_id "
                      "WHERE p.item_id = :item AND r.at >= :from AND r.at < :to "
                      "GROUP BY r.keyword ORDER BY n DESC, r.keyword LIMIT 1",
            soci::use(*item), soci::use(from), soci::use(to), soci::into(keyword),
            soci::into(count);
        // No row means no rank read found the item in the window; error_ stays empty.
        if (!db_->sql().got_data()) return std::nullopt;
        return text_of_utf8(keyword);
    } catch (const std::exception& e) {
        fail("cannot read the ranks", e);
        return std::nullopt;
    }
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
    // The window is the kEffectDays before the move and the kEffectDays after it, in epoch
    // minutes.
    const long long from = input.moved_at - kEffectDays * kMinutesPerDay;
    const long long to = input.moved_at + kEffectDays * kMinutesPerDay;
    const std::string entry = utf8_of(keyword);
    std::string doing = "cannot read the ranks";
    try {
        // One snapshot for every query.
        Transaction snapshot(*db_, Transaction::Kind::read);

        // The keyword's saved reads from a week before the window on: the items' delisting
        // hours and their sales.
        doing = "cannot read the saved reads";
        std::map<std::int64_t, std::set<int>> slots;
        std::map<std::int64_t, std::vector<SalesReading>> sales;
        std::optional<std::pair<long long, int>> item_slot_seen;  // at, week minute
        {
            // The saved reads keep their times as formatted text, so the bounds are formatted the
            // same way. Reading starts kEffectDays before the window so the item's hour before the
            // move can still be found.
            const std::string since = utf8_of(
                format_date_time(time_of_epoch_minute(from - kEffectDays * kMinutesPerDay)));
            const std::string until = utf8_of(format_date_time(time_of_epoch_minute(to)));
            std::string ended_at, row_item, delist_time, row_sales;
            soci::statement rows =
                (db_->sql().prepare << "SELECT r.ended_at, w.item_id, w.delist_time, w.sales "
                                       "FROM reads r JOIN read_rows w ON w.read_id = r.id "
                                       "WHERE r.entry = :entry AND r.ended_at >= :since "
                                       "AND r.ended_at < :until",
                 soci::use(entry), soci::use(since), soci::use(until), soci::into(ended_at),
                 soci::into(row_item), soci::into(delist_time), soci::into(row_sales));
            rows.execute();
            // Rows whose read time or item id cannot be parsed are skipped. Sales are kept even
            // for a row whose delisting time is missing.
            while (rows.fetch()) {
                const auto read_at = minute_of_text(ended_at);
                const auto id = number_of(row_item);
                if (!read_at || !id) continue;
                if (const auto delist = minute_of_text(delist_time)) {
                    const int slot = week_minute(*delist);
                    if (*id == *item) {
                        // For the item itself, only the newest read before the move counts, giving
                        // the week minute it delisted at then.
                        if (*read_at < input.moved_at &&
                            (!item_slot_seen || item_slot_seen->first < *read_at))
                            item_slot_seen = {{*read_at, slot}};
                    } else {
                        // Every other item collects each distinct week minute it was seen at, so
                        // an item that moved ends up with more than one.
                        slots[*id].insert(slot);
                    }
                }
                if (const auto count = number_of(row_sales))
                    sales[*id].push_back({*read_at, *count});
            }
        }
        if (item_slot_seen) input.moved_from = item_slot_seen->second;

        // The item's own daily samples: its sales, and its delisting before the move.
        doing = "cannot read the item's samples";
        {
            long long at = 0, sold = 0, delist = 0;
            soci::indicator has_sales = soci::i_null, has_delist = soci::i_null;
            const long long since = from - kEffectDays * kMinutesPerDay;
            soci::statement samples =
                (db_->sql().prepare << "SELECT at, sales, delist_at FROM item_samples "
                                       "WHERE item_id = :item AND at >= :since AND at < :to "
                                       "ORDER BY at",
                 soci::use(*item), soci::use(since), soci::use(to), soci::into(at),
                 soci::into(sold, has_sales), soci::into(delist, has_delist));
            samples.execute();
            while (samples.fetch()) {
                if (has_sales == soci::i_ok) sales[*item].push_back({at, sold});
                // Rows come in time order, so the latest sample before the move wins. A sample
                // overrides the saved reads' hour only when it is no older than the newest saved
                // read that showed the item.
                if (has_delist == soci::i_ok && at < input.moved_at &&
                    (!item_slot_seen || at >= item_slot_seen->first)) {
                    input.moved_from = week_minute(delist);
                }
            }
        }
        // operator[] creates an empty entry when there were no sales, so the item then gets an
        // empty series. The series holds the saved reads' sales first, then the samples' sales.
        input.item.sales = std::move(sales[*item]);

        // The control: one delisting hour through the 14 days.
        std::map<std::int64_t, ControlItem> control;
        for (const auto& [id, seen] : slots) {
            // An item seen at two or more hours changed its slot in the span, so it cannot serve
            // as control.
            if (seen.size() != 1) continue;
            control[id].slot = *seen.begin();
            control[id].samples.sales = std::move(sales[id]);
        }

        // The rank reads: every read counts for the item and the control items, whether they
        // were on its pages or not.
        doing = "cannot read the ranks";
        // Keyed by read id, so the reads are walked in id order.
        std::map<std::int64_t, std::pair<long long, int>> reads;  // id: at, pages
        {
            std::int64_t read_id = 0;
            long long at = 0;
            int pages = 0;
            soci::statement query =
                (db_->sql().prepare << "SELECT id, at, pages FROM rank_reads "
                                       "WHERE keyword = :entry AND at >= :from AND at < :to "
                                       "ORDER BY at",
                 soci::use(entry), soci::use(from), soci::use(to), soci::into(read_id),
                 soci::into(at), soci::into(pages));
            query.execute();
            while (query.fetch()) reads[read_id] = {at, pages};
        }
        std::int64_t read_id = 0, found_id = 0;
        int found_rank = 0;
        // read_id is bound by reference, so setting it before each execute reruns the query for
        // that read.
        soci::statement places =
            (db_->sql().prepare << "SELECT item_id, rank FROM rank_places WHERE read_id = :read",
             soci::use(read_id), soci::into(found_id), soci::into(found_rank));
        std::set<std::int64_t> ever_found;
        for (const auto& [id_of_read, read] : reads) {
            const auto [at, pages] = read;
            std::map<std::int64_t, int> found;
            read_id = id_of_read;
            places.execute();
            while (places.fetch()) {
                found[found_id] = found_rank;
                ever_found.insert(found_id);
            }
            // An item not found ranks beyond the pages read (a value: clang captures no
            // structured binding).
            auto rank_of = [&found, beyond = rank_beyond(pages)](std::int64_t id) {
                const auto it = found.find(id);
                return it != found.end() ? it->second : beyond;
            };
            input.item.ranks.push_back({at, rank_of(*item)});
            // Each control item gets an entry for each read, so its series lines up with the
            // item's series.
            for (auto& [id, member] : control) member.samples.ranks.push_back({at, rank_of(id)});
        }
        // An item never on the pages read tells nothing about them.
        for (auto& [id, member] : control)
            if (ever_found.contains(id)) input.control.push_back(std::move(member));
        return input;
    } catch (const std::exception& e) {
        fail(doing, e);
        return std::nullopt;
    }
}

}  // namespace delist
