#include "store/store_copy.hpp"

#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>

#include "store/database.hpp"
#include "store/saved_reads.hpp"

namespace delist {

namespace {

// Every table of the store, parents before the rows that belong to them. A table with a key has
// rows of its own identity; one without belongs to a parent's row and goes with it.
struct CopiedTableShape {
    const char* table;
    const char* key;            // SQL of the row's identity, or nullptr
    const char* parent;         // the table whose rows these belong to, or nullptr
    const char* parent_column;  // the column naming the parent row's id
    const char* order;          // the order rows are copied in, or nullptr: as written
};

constexpr CopiedTableShape kTables[] = {
    {"reads", "id", nullptr, nullptr, "id"},
    {"read_rows", nullptr, "reads", "read_id", "read_id, position"},
    {"relist_jobs", "id", nullptr, nullptr, "id"},
    {"relist_steps", nullptr, "relist_jobs", "job_id", nullptr},
    {"relist_calls", "id", nullptr, nullptr, "id"},
    {"watches", "id", nullptr, nullptr, "id"},
    {"rank_reads", "id", nullptr, nullptr, "id"},
    {"rank_places", nullptr, "rank_reads", "read_id", "read_id, item_id"},
    {"item_samples", "CAST(item_id AS TEXT) || ':' || CAST(day AS TEXT)", nullptr, nullptr,
     "item_id, day"},
};

// Tables whose id the database gives.
bool has_id(const CopiedTableShape& shape) {
    return shape.key != nullptr && std::string_view(shape.key) == "id";
}

// The columns both stores have, but not the order a table was written in, which the target
// keeps by itself.
std::vector<std::string> shared_columns(Database& from, Database& to, const std::string& table) {
    const std::vector<std::string> source = from.columns(table);
    const std::set<std::string> known(source.begin(), source.end());
    std::vector<std::string> columns;
    for (const std::string& column : to.columns(table))
        if (known.contains(column) && column != from.written_order() &&
            column != to.written_order())
            columns.push_back(column);
    return columns;
}

std::string joined(const std::vector<std::string>& parts, const std::string& before,
                   const std::string& after, const std::string& between) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i)
        text += (i > 0 ? between : std::string()) + before + parts[i] + after;
    return text;
}

// Each row's key with the row's values as one text, to tell a row copied before from another.
std::map<std::string, std::string> fingerprints(Database& db, const CopiedTableShape& shape,
                                                const std::vector<std::string>& columns) {
    const std::string sql = "SELECT CAST(" + std::string(shape.key) + " AS TEXT), " +
                            joined(columns, "COALESCE(CAST(", " AS TEXT), '-')", " || '|' || ") +
                            " FROM " + shape.table;
    std::string key, values;
    soci::statement query = (db.sql().prepare << sql, soci::into(key), soci::into(values));
    query.execute();
    std::map<std::string, std::string> rows;
    while (query.fetch()) rows[key] = values;
    return rows;
}

}  // namespace

CopyResult copy_store(const StoreLocation& from, const StoreLocation& to) {
    CopyResult result;
    std::error_code ec;
    if (from.url.empty() && !std::filesystem::exists(from.file, ec)) {
        result.error = "there is no store at " + from.file.string();
        return result;
    }
    // Both brought up to date first: the copy is of one schema.
    for (const StoreLocation* where : {&from, &to}) {
        const ReadStore store(*where);
        if (!store.ok()) {
            result.error = store.error();
            return result;
        }
    }
    std::unique_ptr<Database> source = Database::open(from, Database::Mode::write, result.error);
    if (source == nullptr) return result;
    std::unique_ptr<Database> target = Database::open(to, Database::Mode::write, result.error);
    if (target == nullptr) return result;

    Database* failed = source.get();
    std::string doing = "cannot read " + location_words(from);
    try {
        Transaction snapshot(*source, Transaction::Kind::read);
        failed = target.get();
        doing = "cannot write " + location_words(to);
        Transaction transaction(*target, Transaction::Kind::write);
        // The ids each table with a key has in the target already: rows copied before.
        std::map<std::string, std::set<std::string>> present;
        for (const CopiedTableShape& shape : kTables) {
            target->lock_table(shape.table);
            if (shape.key == nullptr) continue;
            const std::vector<std::string> columns = shared_columns(*source, *target, shape.table);
            failed = source.get();
            const auto source_rows = fingerprints(*source, shape, columns);
            failed = target.get();
            for (const auto& [key, values] : fingerprints(*target, shape, columns)) {
                const auto it = source_rows.find(key);
                if (it == source_rows.end() || it->second != values) {
                    result.refused = true;
                    result.error = location_words(to) + " holds other data (" + shape.table + " " +
                                   key + " is not the same in " + location_words(from) +
                                   "); nothing was copied";
                    return result;
                }
                present[shape.table].insert(key);
            }
        }
        for (const CopiedTableShape& shape : kTables) {
            const std::vector<std::string> columns = shared_columns(*source, *target, shape.table);
            const std::string key = shape.key != nullptr ? shape.key : shape.parent_column;
            const std::set<std::string>& copied_before =
                present[shape.key != nullptr ? shape.table : shape.parent];
            const std::string order =
                shape.order != nullptr ? shape.order : source->written_order();
            std::string row_key;
            std::vector<std::string> values(columns.size());
            std::vector<soci::indicator> known(columns.size(), soci::i_ok);
            soci::statement read(source->sql());
            read.exchange(soci::into(row_key));
            for (std::size_t i = 0; i < columns.size(); ++i)
                read.exchange(soci::into(values[i], known[i]));
            read.alloc();
            read.prepare("SELECT CAST(" + key + " AS TEXT), " +
                         joined(columns, "CAST(", " AS TEXT)", ", ") + " FROM " + shape.table +
                         " ORDER BY " + order);
            read.define_and_bind();
            soci::statement write(target->sql());
            for (std::size_t i = 0; i < columns.size(); ++i)
                write.exchange(soci::use(values[i], known[i]));
            write.alloc();
            std::vector<std::string> places;
            for (std::size_t i = 0; i < columns.size(); ++i)
                places.push_back(":v" + std::to_string(i));
            write.prepare("INSERT INTO " + std::string(shape.table) + " (" +
                          joined(columns, "", "", ", ") + ") VALUES (" +
                          joined(places, "", "", ", ") + ")");
            write.define_and_bind();
            failed = source.get();
            read.execute();
            long long rows = 0;
            while (read.fetch()) {
                if (copied_before.contains(row_key)) continue;
                failed = target.get();
                write.execute(true);
                failed = source.get();
                ++rows;
            }
            result.tables.push_back({shape.table, rows});
        }
        failed = target.get();
        for (const CopiedTableShape& shape : kTables)
            if (has_id(shape)) target->follow_ids(shape.table);
        transaction.commit();
    } catch (const std::exception& e) {
        result.tables.clear();
        result.error = doing + ": " + failed->words(e);
    }
    return result;
}

}  // namespace delist
