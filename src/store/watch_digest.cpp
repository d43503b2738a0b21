/*
 * Builds the alerts between a watch's previous read and its latest one, and turns a run's result
 * into JSON and terminal text. watch_alerts places each own item's delisting time on the weekly
 * circle and looks for competitors that have newly come within the competition window. It then
 * compares the slot recommended from each of the two reads. watch_digest_json joins the read
 * comparison with the alerts. digest_text formats either a digest or the JSON the store keeps;
 * missing or mistyped members give empty texts and zeros.
 */
#include "store/watch_digest.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "analysis/distinct_items.hpp"
#include "store/store_words.hpp"
#include "text/display_text.hpp"
#include "text/encoding.hpp"

namespace delist {

namespace {

// Items a list names in the text report; the page and the JSON name them all.
constexpr std::size_t kTextItems = 10;

// Where a delisting time falls on the weekly circle, with its weekday and hour.
struct RowSlot {
    int slot = 0;
    int weekday = 0;
    int hour = 0;
};

std::optional<RowSlot> row_slot(const Text& delist_time, const DateTime& now) {
    // No slot when the time cannot be placed; such a row takes part in no alert.
    const auto slot = slot_of_time(delist_time, now);
    if (!slot) return std::nullopt;
    const DateTime t = parse_time(delist_time);
    return RowSlot{*slot, weekday_of(t), t.hour};
}

// The recommended slot of each own item, by its number: the ranking's best for one own item, the
// plan's for several.
std::unordered_map<int, const SlotScore*> recommended_slots(const Recommendation& r,
                                                            const std::vector<OwnItemSales>& own) {
    std::unordered_map<int, const SlotScore*> slots;
    // With one own item, the best-ranked slot of the table is used. With several, each plan
    // entry's item index (from 1) picks the own item, and that item's number keys the map. An
    // entry without a slot leaves its item out.
    if (own.size() == 1 && !r.ranking.empty())
        slots.emplace(own.front().number, &r.table[static_cast<std::size_t>(r.ranking.front())]);
    if (own.size() > 1) {
        for (const PlanEntry& entry : r.plan)
            if (entry.slot)
                slots.emplace(own[static_cast<std::size_t>(entry.item - 1)].number, &*entry.slot);
    }
    return slots;
}

Json id_or_null(std::int64_t id) {
    // Ids of 0 or below become null, following the digest's rule that 0 means no read.
    return id > 0 ? Json(id) : Json();
}

std::string plural(std::size_t n, const char* word) {
    std::string text = std::to_string(n);
    text += ' ';
    text += word;
    // Example: 1 gives "1 alert", while 0 and 3 give "0 alerts" and "3 alerts".
    if (n != 1) text += 's';
    return text;
}

// A member of a digest as the store keeps it: a text with its control characters shown, or
// empty when it is another kind. The lines are for a terminal and a notification.
std::string text_member(const Json& object, const char* name) {
    // A non-object, or a member that is missing or not a string, gives an empty text.
    const auto it = object.is_object() ? object.find(name) : object.end();
    return it != object.end() && it->is_string() ? visible_text(it->get<std::string>())
                                                 : std::string();
}

// A whole number of a digest (a count, an id, a change of sales), or 0.
std::int64_t count_member(const Json& object, const char* name) {
    const auto it = object.is_object() ? object.find(name) : object.end();
    if (it == object.end() || !it->is_number_integer()) return 0;
    // An unsigned value above INT64_MAX is clamped to it; a floating-point value is not an integer
    // and gives 0.
    return it->is_number_unsigned() ? static_cast<std::int64_t>(std::min<std::uint64_t>(
                                          it->get<std::uint64_t>(), INT64_MAX))
                                    : it->get<std::int64_t>();
}

// "  new 123 <title>: 2026-12-14 10:00:00, 5 sales" for the first few of a list.
void list_items(std::string& text, const Json& items, const char* what) {
    std::size_t told = 0;
    for (const Json& item : items) {
        // The check runs before each item, so the eleventh item writes the tail line instead: 13
        // items give ten lines and then "... 3 more new".
        if (told++ == kTextItems) {
            text += "  ... ";
            text += std::to_string(items.size() - kTextItems);
            text += " more ";
            text += what;
            text += '\n';
            break;
        }
        text += "  ";
        text += what;
        text += ' ';
        text += text_member(item, "item_id");
        // A moved item has old and new delisting times and a signed change of sales, shown with +
        // even for zero ("+0"). Other items have one time and a sales count.
        if (item.contains("old_delist_time")) {
            text += ": ";
            text += text_member(item, "old_delist_time");
            text += " -> ";
            text += text_member(item, "new_delist_time");
            const std::int64_t change = count_member(item, "sales_change");
            text += ", sales ";
            if (change >= 0) text += '+';
            text += std::to_string(change);
        } else {
            text += ": ";
            text += text_member(item, "delist_time");
            text += ", ";
            text += std::to_string(count_member(item, "sales"));
            text += " sales";
        }
        text += '\n';
    }
}

}  // namespace

std::vector<WatchAlert> watch_alerts(const ItemRows& earlier_rows, const ItemRows& later_rows,
                                     const std::vector<OwnItemSales>& own, const DateTime& now) {
    // An item in several rows of a read counts by its row read last.
    const ItemRows earlier = distinct_items(earlier_rows);
    const ItemRows later = distinct_items(later_rows);
    std::vector<WatchAlert> alerts;
    // The own items' ids are collected so that no own item is ever taken as a competitor.
    std::unordered_set<Text> own_ids;
    for (const OwnItemSales& item : own)
        if (!item.item_id.empty()) own_ids.insert(item.item_id);
    std::unordered_map<Text, const ItemRow*> before;
    // The earlier read's rows by id, used to tell whether a competitor was already near before.
    for (const ItemRow& row : earlier) before.emplace(row.item_id, &row);

    for (const OwnItemSales& item : own) {
        const auto own_slot = row_slot(item.delist_time, now);
        if (!own_slot) continue;
        // Near means the slot lies within kCompetitionWindowHours of the own item's slot on the
        // circle; a time with no slot is never near.
        const auto near = [&](const Text& delist_time) {
            const auto slot = row_slot(delist_time, now);
            return slot && slot_distance(slot->slot, own_slot->slot) <= kCompetitionWindowHours;
        };
        std::unordered_set<Text> seen;
        for (const ItemRow& row : later) {
            // seen keeps the alerts to one per competitor for each own item.
            if (own_ids.contains(row.item_id) || !seen.insert(row.item_id).second) continue;
            const auto sales = read_count(row.sales);
            // A competitor is skipped when its sales are unknown or lower than the own item's
            // sales; equal sales do raise an alert.
            if (!sales || *sales < item.sales || !near(row.delist_time)) continue;
            const auto earlier_row = before.find(row.item_id);
            // A competitor that was already near in the earlier read raises nothing; one absent
            // from the earlier read counts as newly near.
            if (earlier_row != before.end() && near(earlier_row->second->delist_time)) continue;
            // The dereference holds because near has just found a slot for this time.
            const RowSlot slot = *row_slot(row.delist_time, now);
            alerts.push_back(
                {row.item_id, item.number, slot.weekday, slot.hour, row.nick, *sales,
                 slot_taken_alert_text(row.nick, *sales, slot.weekday, slot.hour, item.number)});
        }
    }

    // Without own items there is nothing to recommend.
    if (own.empty()) return alerts;
    const RecommendOptions options;
    // Both reads are ranked with the same default options and the same clock, so only the rows
    // differ.
    const Recommendation was = recommend(earlier, own, options, now);
    const Recommendation is = recommend(later, own, options, now);
    const auto old_slots = recommended_slots(was, own);
    const auto new_slots = recommended_slots(is, own);
    for (const OwnItemSales& item : own) {
        const auto old_slot = old_slots.find(item.number);
        const auto new_slot = new_slots.find(item.number);
        // An own item needs a recommendation from both reads. A change of weekday or hour raises
        // the alert, which carries the new slot and the own item's id, nick and sales.
        if (old_slot == old_slots.end() || new_slot == new_slots.end()) continue;
        const SlotScore& a = *old_slot->second;
        const SlotScore& b = *new_slot->second;
        if (a.weekday == b.weekday && a.hour == b.hour) continue;
        alerts.push_back(
            {item.item_id, item.number, b.weekday, b.hour, item.nick, item.sales,
             recommended_slot_alert_text(item.number, a.weekday, a.hour, b.weekday, b.hour)});
    }
    return alerts;
}

Json watch_digest_json(const WatchDigest& digest) {
    // comparison_json supplies new, gone and moved, and these are moved into the result below.
    Json json = comparison_json(digest.comparison);
    Json alerts = Json::array();
    for (const WatchAlert& alert : digest.alerts)
        alerts.push_back({{"item_id", utf8_of(alert.item_id)},
                          {"own_item", alert.own_item},
                          {"weekday", utf8_of(weekday_text(alert.weekday))},
                          {"hour", alert.hour},
                          {"nick", utf8_of(alert.nick)},
                          {"sales", alert.sales ? Json(*alert.sales) : Json()},
                          {"text", utf8_of(alert.text)}});
    // Unknown sales and read ids of 0 are written as null.
    return Json{{"id", digest.id},
                {"keyword", utf8_of(digest.entry)},
                {"read_id", id_or_null(digest.read_id)},
                {"previous_read_id", id_or_null(digest.previous_read_id)},
                {"new", std::move(json["new"])},
                {"gone", std::move(json["gone"])},
                {"moved", std::move(json["moved"])},
                {"alerts", std::move(alerts)}};
}

Json digest_json(const std::vector<WatchDigest>& digests) {
    Json watches = Json::array();
    for (const WatchDigest& digest : digests) watches.push_back(watch_digest_json(digest));
    // The time zone is a fixed label for the times in every digest.
    return Json{{"time_zone", "+08:00"}, {"watches", std::move(watches)}};
}

std::string digest_text(const Json& watch) {
    std::string text = "watch ";
    text += std::to_string(count_member(watch, "id"));
    text += " \"";
    text += text_member(watch, "keyword");
    text += "\": ";
    // A missing member reads as null. A watch without read_id prints "not read", and one without
    // previous_read_id stops after its read id.
    const Json& read_id = watch.contains("read_id") ? watch["read_id"] : Json();
    const Json& previous = watch.contains("previous_read_id") ? watch["previous_read_id"] : Json();
    if (!read_id.is_number_integer()) {
        text += "not read\n";
        return text;
    }
    text += "read ";
    text += std::to_string(read_id.get<std::int64_t>());
    if (!previous.is_number_integer()) {
        text += ", the first read: nothing to compare yet\n";
        return text;
    }
    const auto count = [&](const char* key) {
        return watch.contains(key) && watch[key].is_array() ? watch[key].size() : 0;
    };
    // Example line: watch 3 "lamp": read 12 against read 9: 2 new, 0 gone, 1 moved, 1 alert.
    text += " against read ";
    text += std::to_string(previous.get<std::int64_t>());
    text += ": ";
    text += std::to_string(count("new"));
    text += " new, ";
    text += std::to_string(count("gone"));
    text += " gone, ";
    text += std::to_string(count("moved"));
    text += " moved, ";
    text += plural(count("alerts"), "alert");
    text += '\n';
    // After the counts come each alert's text, then the moved, new and gone lists, each cut off
    // after ten items.
    if (watch.contains("alerts") && watch["alerts"].is_array()) {
        for (const Json& alert : watch["alerts"]) {
            text += "  alert: ";
            text += text_member(alert, "text");
            text += '\n';
        }
    }
    if (watch.contains("moved") && watch["moved"].is_array())
        list_items(text, watch["moved"], "moved");
    if (watch.contains("new") && watch["new"].is_array()) list_items(text, watch["new"], "new");
    if (watch.contains("gone") && watch["gone"].is_array()) list_items(text, watch["gone"], "gone");
    return text;
}

std::string digest_text(const std::vector<WatchDigest>& digests) {
    // A run with no digests still gives one line.
    if (digests.empty()) return "no watch was due\n";
    std::string text;
    for (const WatchDigest& digest : digests) {
        text += digest_text(watch_digest_json(digest));
        // The row count is told only for a saved read. A problem is told for any watch, whether
        // the read failed or not, with its control characters shown.
        if (digest.read_id > 0) {
            text += "  ";
            text += plural(static_cast<std::size_t>(digest.rows), "row");
            text += " read\n";
        }
        if (!digest.problem.empty()) {
            text += "  ";
            text += visible_text(digest.problem);
            text += '\n';
        }
    }
    return text;
}

}  // namespace delist
