/*
 * Keeps finished reads in a SQLite or PostgreSQL database: one head row per read in reads, and its
 * item rows in read_rows keyed by read id and position. ReadStore opens or creates the database
 * and brings its schema up to date once, when it is built. After that, save, list, load and remove
 * each clear error_, do their work in a transaction or query, and on a throw set error_ through
 * fail. Times are stored as text and parsed back by time_of, and text columns pass through UTF-8
 * both ways.
 */
#include "store/saved_reads.hpp"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "store/database.hpp"
#include "store/schema.hpp"
#include "text/encoding.hpp"

namespace delist {

// The store's version constant and the schema's step count must agree, or the build fails.
static_assert(ReadStore::kSchemaVersion == kStoreSchemaVersion);

namespace {

Text from_utf8(const std::string& column) {
    return utf8_to_text(column);
}

DateTime time_of(const std::string& column) {
    // Reads the six numbers of the stored text form; text that does not yield all six comes back
    // as a default DateTime rather than a half-filled one.
    DateTime t;
    if (std::sscanf(column.c_str(), "%d-%d-%d %d:%d:%d", &t.year, &t.month, &t.day, &t.hour,
                    &t.minute, &t.second) != 6)
        return DateTime{};
    return t;
}

}  // namespace

std::filesystem::path default_reads_path() {
    std::filesystem::path dir;
    // An empty DELIST_DATA_DIR counts as unset, and XDG_DATA_HOME counts only when it is an
    // absolute path; with nothing usable the file goes in the working folder.
    if (const char* data = std::getenv("DELIST_DATA_DIR"); data != nullptr && *data != '\0') {
        dir = data;
    } else if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/') {
        dir = std::filesystem::path(xdg) / "delist";
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        dir = std::filesystem::path(home) / ".local" / "share" / "delist";
    } else {
        dir = ".";
    }
    return dir / "reads.sqlite";
}

std::unique_ptr<Database> open_beside_reads(const StoreLocation& where, std::string& error,
                                            bool read_only) {
    {
        // A ReadStore built and destroyed first creates the file or migrates its schema, so this
        // connection finds the tables ready; if that fails, its error becomes the caller's.
        const ReadStore reads(where);
        if (!reads.ok()) {
            error = reads.error();
            return nullptr;
        }
    }
    std::unique_ptr<Database> db =
        Database::open(where, read_only ? Database::Mode::read_only : Database::Mode::write, error);
    if (db == nullptr || db->engine() != Engine::sqlite) return db;
    try {
        // SQLite keeps this setting per connection and starts with it off, so each new connection
        // needs it for the cascading deletes of the tables kept beside the reads.
        db->sql() << "PRAGMA foreign_keys=ON";
    } catch (const std::exception& e) {
        error = "cannot open " + location_words(where) + ": " + db->words(e);
        return nullptr;
    }
    return db;
}

ReadStore::ReadStore(const std::filesystem::path& path) : ReadStore(store_location(path)) {}

ReadStore::ReadStore(const StoreLocation& where) {
    if (where.url.empty()) {
        std::error_code ec;
        // Only a file location needs its folder made; a URL names a server database, and a bare
        // file name is used as given.
        if (where.file.has_parent_path())
            std::filesystem::create_directories(where.file.parent_path(), ec);
        if (ec) {
            error_ = "cannot create the folder " + where.file.parent_path().string() + ": " +
                     ec.message();
            return;
        }
    }
    db_ = Database::open(where, Database::Mode::create, error_);
    if (db_ == nullptr) return;
    // When the database cannot be used, db_ is dropped, so ok() turns false and every later call
    // fails without touching it.
    if (!bring_schema_up_to_date(*db_, error_)) {
        error_ = "cannot use " + location_words(where) + ": " + error_;
        db_.reset();
    }
}

ReadStore::~ReadStore() = default;

bool ReadStore::fail(const std::string& what, const std::exception& failure) {
    // Returns false so remove can end with it; the other callers ignore the value.
    error_ = what + ": " + db_->words(failure);
    return false;
}

std::optional<ReadId> ReadStore::save(const SavedRead& read) {
    if (!ok()) return std::nullopt;
    error_.clear();
    // doing names the step under way, so the error from any throw says which part of saving
    // failed.
    std::string doing = "cannot start saving the read";
    try {
        Transaction transaction(*db_, Transaction::Kind::write);
        doing = "cannot save the read";
        ReadId id = 0;
        const std::string entry = utf8_of(read.entry), caption = utf8_of(read.caption);
        const std::string started_at = format_date_time(read.started_at);
        const std::string ended_at = format_date_time(read.ended_at);
        const int gzip = read.gzip ? 1 : 0;
        const auto rows = static_cast<long long>(read.rows.size());
        // RETURNING id hands back the id the database gave the new head row, and every row insert
        // below refers to it.
        db_->sql() << "INSERT INTO reads (entry, caption, page_count, gzip, started_at, "
                      "ended_at, row_count, failure_count, status) "
                      "VALUES (:entry, :caption, :pages, :gzip, :started, :ended, :rows, "
                      ":failures, :status) RETURNING id",
            soci::use(entry), soci::use(caption), soci::use(read.page_count), soci::use(gzip),
            soci::use(started_at), soci::use(ended_at), soci::use(rows), soci::use(read.failures),
            soci::use(read.status_json), soci::into(id);
        doing = "cannot save the rows";
        long long position = 0;
        std::vector<std::string> cells(10);
        // Prepared once, with cells and position bound by reference: each pass of the loop refills
        // them and executes again. The ten cells must stay in item_row_cell's column order, from
        // row_no to item_id.
        soci::statement row =
            (db_->sql().prepare << "INSERT INTO read_rows (read_id, position, row_no, title, "
                                   "nick, level, list_time, delist_time, time_left, price, "
                                   "sales, item_id) VALUES (:read, :position, :c0, :c1, :c2, "
                                   ":c3, :c4, :c5, :c6, :c7, :c8, :c9)",
             soci::use(id), soci::use(position), soci::use(cells[0]), soci::use(cells[1]),
             soci::use(cells[2]), soci::use(cells[3]), soci::use(cells[4]), soci::use(cells[5]),
             soci::use(cells[6]), soci::use(cells[7]), soci::use(cells[8]), soci::use(cells[9]));
        for (std::size_t i = 0; i < read.rows.size(); ++i) {
            doing = "cannot save row " + std::to_string(i + 1);
            // position is the row's zero-based place in read.rows; load orders by it to give the
            // rows back in the order they were saved.
            position = static_cast<long long>(i);
            for (int c = 0; c < 10; ++c) cells[c] = utf8_of(item_row_cell(read.rows[i], c));
            row.execute(true);
        }
        doing = "cannot finish saving the read";
        // Nothing is kept until this commit, so a throw before it leaves neither the head row nor
        // any rows.
        transaction.commit();
        return id;
    } catch (const std::exception& e) {
        fail(doing, e);
        return std::nullopt;
    }
}

std::optional<std::vector<SavedReadSummary>> ReadStore::list() {
    if (!ok()) return std::nullopt;
    error_.clear();
    try {
        SavedReadSummary line;
        std::string entry, caption, saved_at;
        // The targets are bound once and each fetch overwrites them, so line is copied into reads
        // after its text and time fields are filled. id DESC puts the newest id first among reads
        // with the same end time.
        soci::statement query =
            (db_->sql().prepare << "SELECT id, entry, caption, ended_at, row_count, "
                                   "failure_count FROM reads ORDER BY ended_at DESC, id DESC",
             soci::into(line.id), soci::into(entry), soci::into(caption), soci::into(saved_at),
             soci::into(line.rows), soci::into(line.failures));
        query.execute();
        std::vector<SavedReadSummary> reads;
        while (query.fetch()) {
            line.entry = from_utf8(entry);
            line.caption = from_utf8(caption);
            line.saved_at = time_of(saved_at);
            reads.push_back(line);
        }
        return reads;
    } catch (const std::exception& e) {
        fail("cannot list the saved reads", e);
        return std::nullopt;
    }
}

std::optional<SavedRead> ReadStore::load(ReadId id) {
    if (!ok()) return std::nullopt;
    error_.clear();
    std::string doing = "cannot read the saved read";
    try {
        // One snapshot for the read and its rows, even while another program deletes it.
        Transaction snapshot(*db_, Transaction::Kind::read);
        SavedRead read;
        std::string entry, caption, started_at, ended_at;
        int gzip = 0;
        db_->sql() << "SELECT entry, caption, page_count, gzip, started_at, ended_at, "
                      "failure_count, status FROM reads WHERE id = :id",
            soci::use(id), soci::into(entry), soci::into(caption), soci::into(read.page_count),
            soci::into(gzip), soci::into(started_at), soci::into(ended_at),
            soci::into(read.failures), soci::into(read.status_json);
        // An unknown id returns nothing with error_ still empty, which is how callers tell it from
        // a failure.
        if (!db_->sql().got_data()) return std::nullopt;
        read.id = id;
        read.entry = from_utf8(entry);
        read.caption = from_utf8(caption);
        read.gzip = gzip != 0;
        read.started_at = time_of(started_at);
        read.ended_at = time_of(ended_at);
        doing = "cannot read the rows of the saved read";
        std::vector<std::string> cells(10);
        soci::statement rows =
            (db_->sql().prepare << "SELECT row_no, title, nick, level, list_time, delist_time, "
                                   "time_left, price, sales, item_id FROM read_rows "
                                   "WHERE read_id = :id ORDER BY position",
             soci::use(id), soci::into(cells[0]), soci::into(cells[1]), soci::into(cells[2]),
             soci::into(cells[3]), soci::into(cells[4]), soci::into(cells[5]), soci::into(cells[6]),
             soci::into(cells[7]), soci::into(cells[8]), soci::into(cells[9]));
        rows.execute();
        while (rows.fetch()) {
            ItemRow row;
            // The pointers follow the SELECT's column order, so cells[c] lands in the matching
            // field.
            Text* fields[] = {&row.row_no,    &row.title,       &row.nick,      &row.level,
                              &row.list_time, &row.delist_time, &row.time_left, &row.price,
                              &row.sales,     &row.item_id};
            for (int c = 0; c < 10; ++c) *fields[c] = from_utf8(cells[c]);
            read.rows.push_back(std::move(row));
        }
        return read;
    } catch (const std::exception& e) {
        fail(doing, e);
        return std::nullopt;
    }
}

bool ReadStore::remove(ReadId id) {
    if (!ok()) return false;
    error_.clear();
    std::string doing = "cannot delete the read";
    try {
        Transaction transaction(*db_, Transaction::Kind::write);
        // The rows are deleted directly, so they go whether or not foreign keys cascade on this
        // connection.
        db_->sql() << "DELETE FROM read_rows WHERE read_id = :id", soci::use(id);
        soci::statement head =
            (db_->sql().prepare << "DELETE FROM reads WHERE id = :id", soci::use(id));
        head.execute(true);
        // An unknown id returns false with error_ empty and before the commit, so the row delete
        // above is not kept.
        if (head.get_affected_rows() == 0) return false;
        doing = "cannot finish deleting the read";
        transaction.commit();
        return true;
    } catch (const std::exception& e) {
        return fail(doing, e);
    }
}

}  // namespace delist
