#include "store/saved_reads.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
// Clocks and durations; <chrono> itself holds a literal that the GBK execution charset cannot take.
#include <thread>

#include "postgres_server.hpp"
#include "store/watches.hpp"
#include "store_sql.hpp"
#include "temp_dir.hpp"

namespace delist {
namespace {

using test::TempDir;

ItemRow row(int n, const Text& sales) {
    const Text id = "60" + std::to_string(1000 + n);
    return {std::to_string(n),
            "连衣裙 夏季 " + id,
            "店主" + std::to_string(n),
            "3钻",
            "2026-12-05 10:00:00",
            "2026-12-12 10:00:00",
            "0天3小时",
            "129.00",
            sales,
            id};
}

SavedRead sample_read(const Text& entry, int rows, int day) {
    SavedRead read;
    read.entry = entry;
    read.caption = entry + " 搜索结果";
    read.page_count = 3;
    read.gzip = true;
    read.started_at = {2026, 12, day, 9, 0, 0};
    read.ended_at = {2026, 12, day, 9, 1, 30};
    read.status_json = R"({"complete":false,"failures":[{"item_id":"601001","reason":"timeout"}]})";
    read.failures = 1;
    for (int i = 1; i <= rows; ++i) read.rows.push_back(row(i, std::to_string(i * 10)));
    return read;
}

// Runs one SQL text on the store outside it; the first column of the last row, if any.
std::string sql(const std::filesystem::path& path, const std::string& text) {
    return test::store_sql(path, text);
}

TEST(SavedReads, SaveListLoadAndDeleteSurviveReopening) {
    TempDir dir;
    const auto path = dir / "data" / "reads.sqlite";  // the folder is made on first use
    ReadId first = 0;
    ReadId second = 0;
    {
        ReadStore store(path);
        ASSERT_TRUE(store.ok()) << store.error();
        first = store.save(sample_read("连衣裙", 3, 5)).value();
        second = store.save(sample_read("http://s.taobao.com/search?q=x", 0, 12)).value();
    }

    ReadStore store(path);  // as after a restart
    ASSERT_TRUE(store.ok()) << store.error();
    const auto list = store.list();
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].id, second);  // newest first
    EXPECT_EQ((*list)[0].rows, 0);
    EXPECT_EQ((*list)[1].id, first);
    EXPECT_EQ((*list)[1].entry, "连衣裙");
    EXPECT_EQ((*list)[1].caption, "连衣裙 搜索结果");
    EXPECT_EQ((*list)[1].rows, 3);
    EXPECT_EQ((*list)[1].failures, 1);
    EXPECT_EQ((*list)[1].saved_at, (DateTime{2026, 12, 5, 9, 1, 30}));

    const SavedRead expected = sample_read("连衣裙", 3, 5);
    const auto loaded = store.load(first);
    ASSERT_TRUE(loaded.has_value()) << store.error();
    EXPECT_EQ(loaded->id, first);
    EXPECT_EQ(loaded->entry, expected.entry);
    EXPECT_EQ(loaded->caption, expected.caption);
    EXPECT_EQ(loaded->page_count, 3);
    EXPECT_TRUE(loaded->gzip);
    EXPECT_EQ(loaded->started_at, expected.started_at);
    EXPECT_EQ(loaded->ended_at, expected.ended_at);
    EXPECT_EQ(loaded->status_json, expected.status_json);
    EXPECT_EQ(loaded->failures, 1);
    EXPECT_EQ(loaded->rows, expected.rows);

    // Texts are kept as UTF-8, so other tools read the file as it is.
    EXPECT_EQ(sql(path, "SELECT entry FROM reads WHERE id = " + std::to_string(first)),
              "\xE8\xBF\x9E\xE8\xA1\xA3\xE8\xA3\x99");

    EXPECT_TRUE(store.remove(first));
    EXPECT_FALSE(store.load(first).has_value());
    EXPECT_TRUE(store.error().empty());  // unknown, not failed
    EXPECT_FALSE(store.remove(first));
    EXPECT_EQ(store.list()->size(), 1u);
    EXPECT_EQ(sql(path, "SELECT count(*) FROM read_rows"), "0");
    if (!test::on_postgresql()) {
        EXPECT_EQ(sql(path, "PRAGMA journal_mode"), "wal");
    }
}

TEST(SavedReads, MigratesAVersionOneFile) {
    DELIST_SQLITE_ONLY();
    TempDir dir;
    const auto path = dir / "reads.sqlite";
    sql(path, R"sql(
        CREATE TABLE reads (id INTEGER PRIMARY KEY, entry TEXT NOT NULL, caption TEXT NOT NULL,
            page_count INTEGER NOT NULL, gzip INTEGER NOT NULL, started_at TEXT NOT NULL,
            ended_at TEXT NOT NULL);
        CREATE TABLE read_rows (read_id INTEGER NOT NULL REFERENCES reads(id) ON DELETE CASCADE,
            position INTEGER NOT NULL, row_no TEXT NOT NULL, title TEXT NOT NULL,
            nick TEXT NOT NULL, level TEXT NOT NULL, list_time TEXT NOT NULL,
            delist_time TEXT NOT NULL, time_left TEXT NOT NULL, price TEXT NOT NULL,
            sales TEXT NOT NULL, item_id TEXT NOT NULL, PRIMARY KEY (read_id, position))
            WITHOUT ROWID;
        CREATE INDEX reads_by_entry ON reads(entry, ended_at);
        INSERT INTO reads VALUES (7, 'dress', 'dress', 2, 0, '2026-11-28 08:00:00',
            '2026-11-28 08:02:00');
        INSERT INTO read_rows VALUES (7, 0, '1', 't1', 'n1', 'l1', '2026-12-01 10:00:00',
            '2026-12-08 10:00:00', 'x', '9.90', '120', '111');
        INSERT INTO read_rows VALUES (7, 1, '2', 't2', 'n2', 'l2', '2026-12-01 11:00:00',
            '2026-12-08 11:00:00', 'x', '19.90', '5', '222');
        PRAGMA user_version = 1;
    )sql");

    ReadStore store(path);
    ASSERT_TRUE(store.ok()) << store.error();
    EXPECT_EQ(sql(path, "PRAGMA user_version"), std::to_string(ReadStore::kSchemaVersion));
    EXPECT_EQ(sql(path, "SELECT count(*) FROM relist_jobs"), "0");
    const auto list = store.list();
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0].id, 7);
    EXPECT_EQ((*list)[0].rows, 2);
    EXPECT_EQ((*list)[0].failures, 0);
    const auto read = store.load(7);
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->rows.size(), 2u);
    EXPECT_EQ(read->rows[1].item_id, "222");
    EXPECT_EQ(read->rows[1].sales, "5");
    EXPECT_EQ(read->status_json, "{}");
    // The highest id, deleted, is not given again.
    ASSERT_TRUE(store.remove(7));
    EXPECT_EQ(store.save(sample_read("dress", 2, 5)), ReadId{8}) << store.error();
    EXPECT_EQ(sql(path, "PRAGMA foreign_key_check"), "");
}

TEST(SavedReads, IdsAreNeverGivenTwice) {
    TempDir dir;
    ReadStore store(dir / "reads.sqlite");
    ASSERT_TRUE(store.ok()) << store.error();
    const ReadId first = store.save(sample_read("kw", 1, 1)).value();
    const ReadId second = store.save(sample_read("kw", 1, 8)).value();
    ASSERT_TRUE(store.remove(second));
    const ReadId third = store.save(sample_read("kw", 2, 15)).value();
    EXPECT_GT(third, second);
    EXPECT_FALSE(store.load(second).has_value());
    EXPECT_EQ(store.load(first)->rows.size(), 1u);
    EXPECT_EQ(store.load(third)->rows.size(), 2u);
}

TEST(SavedReads, UnusableFilesGiveAClearErrorAndAreLeftAlone) {
    DELIST_SQLITE_ONLY();
    TempDir dir;
    struct Case {
        const char* name;
        std::function<std::filesystem::path()> make;
        const char* says;
    };
    const Case cases[] = {
        {"not a database",
         [&] {
             std::ofstream(dir / "garbage.sqlite") << std::string(5000, 'x');
             return dir / "garbage.sqlite";
         },
         "not a database"},
        {"a newer schema",
         [&] {
             sql(dir / "newer.sqlite", "CREATE TABLE reads (id); PRAGMA user_version = 99");
             return dir / "newer.sqlite";
         },
         "newer version"},
        {"another program's database",
         [&] {
             sql(dir / "notes.sqlite", "CREATE TABLE notes (id, body)");
             return dir / "notes.sqlite";
         },
         "not a file of saved reads"},
        {"a folder in the way of the file",
         [&] {
             std::ofstream(dir / "plain-file") << "x";
             return dir / "plain-file" / "reads.sqlite";
         },
         "cannot create the folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = c.make();
        const auto before = std::filesystem::exists(path) ? std::filesystem::file_size(path) : 0;
        ReadStore store(path);
        EXPECT_FALSE(store.ok());
        EXPECT_NE(store.error().find(c.says), std::string::npos) << store.error();
        EXPECT_NE(store.error().find(path.parent_path().string()), std::string::npos)
            << store.error();
        EXPECT_FALSE(store.save(sample_read("x", 1, 1)).has_value());
        EXPECT_FALSE(store.list().has_value());
        EXPECT_FALSE(store.load(1).has_value());
        EXPECT_FALSE(store.remove(1));
        if (before > 0) {
            EXPECT_EQ(std::filesystem::file_size(path), before);
            // Not switched to the write-ahead log either.
            EXPECT_FALSE(std::filesystem::exists(path.string() + "-wal"));
            if (std::string(c.name) != "not a database") {
                EXPECT_EQ(sql(path, "PRAGMA journal_mode"), "delete");
            }
        }
    }
}

TEST(SavedReads, ARowThatCannotBeWrittenLeavesNoPartOfTheRead) {
    DELIST_SQLITE_ONLY();
    TempDir dir;
    const auto path = dir / "reads.sqlite";
    ReadStore store(path);
    ASSERT_TRUE(store.ok()) << store.error();
    ASSERT_TRUE(store.save(sample_read("kept", 2, 1)).has_value());
    sql(path,
        "CREATE TRIGGER refuse_third AFTER INSERT ON read_rows WHEN NEW.position = 2 "
        "BEGIN SELECT RAISE(ABORT, 'disk says no'); END");

    EXPECT_FALSE(store.save(sample_read("broken", 5, 2)).has_value());
    EXPECT_NE(store.error().find("row 3"), std::string::npos) << store.error();
    EXPECT_EQ(store.list()->size(), 1u);
    EXPECT_EQ(sql(path, "SELECT count(*) FROM read_rows"), "2");
    // The store stays usable after the failure.
    EXPECT_TRUE(store.save(sample_read("small", 2, 3)).has_value()) << store.error();
}

// Every saved read holds exactly the rows it declares, and the file passes its own check.
void expect_whole_reads(const std::filesystem::path& path) {
    if (!test::on_postgresql()) {
        EXPECT_EQ(sql(path, "PRAGMA integrity_check"), "ok");
    }
    EXPECT_EQ(sql(path,
                  "SELECT count(*) FROM reads WHERE row_count != "
                  "(SELECT count(*) FROM read_rows WHERE read_id = reads.id)"),
              "0");
    EXPECT_EQ(
        sql(path, "SELECT count(*) FROM read_rows WHERE read_id NOT IN (SELECT id FROM reads)"),
        "0");
}

TEST(SavedReads, AProcessKilledWhileSavingLeavesNoHalfRead) {
    TempDir dir;
    const auto path = dir / "reads.sqlite";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ReadStore store(path);
        const SavedRead big = sample_read("big", 20000, 1);
        for (;;) store.save(big);
    }
    // Let it finish a read or two, then kill it somewhere inside the next one.
    const std::time_t deadline = std::time(nullptr) + 60;
    while (std::atoi(sql(path, "SELECT count(*) FROM reads").c_str()) < 2 &&
           std::time(nullptr) < deadline)
        usleep(20000);
    usleep(150000);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    expect_whole_reads(path);
    ReadStore store(path);
    ASSERT_TRUE(store.ok()) << store.error();
    const auto list = store.list();
    ASSERT_GE(list->size(), 2u);
    for (const auto& summary : *list) EXPECT_EQ(summary.rows, 20000);
    EXPECT_TRUE(store.save(sample_read("after", 1, 2)).has_value()) << store.error();
}

TEST(SavedReads, TwoProcessesSaveAtOnce) {
    TempDir dir;
    const auto path = dir / "reads.sqlite";
    constexpr int kReadsEach = 15;
    pid_t children[2];
    for (pid_t& child : children) {
        child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ReadStore store(path);
            int saved = 0;
            for (int i = 0; i < kReadsEach; ++i)
                saved += store.save(sample_read("kw", 300, 1)).has_value();
            _exit(saved == kReadsEach ? 0 : 1);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    expect_whole_reads(path);
    ReadStore store(path);
    EXPECT_EQ(store.list()->size(), 2u * kReadsEach);
}

// Runs `check` in a child process and tells whether it returned true.
bool in_child(const std::function<bool()>& check) {
    const pid_t child = fork();
    if (child == 0) _exit(check() ? 0 : 1);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(SavedReads, TwoFirstSavesIntoAnEmptyFolderBothKeepTheirRead) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        TempDir dir;
        const auto path = dir / "data" / "reads.sqlite";
        // On the shared store: a new empty database each round.
        if (test::on_postgresql())
            setenv("DELIST_DATABASE_URL", test::PostgresServer::instance().fresh_database().c_str(),
                   1);
        // Both wait on the pipe, so they open the missing file at the same moment.
        int gate[2];
        ASSERT_EQ(pipe(gate), 0);
        pid_t children[2];
        for (pid_t& child : children) {
            child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                close(gate[1]);
                char go = 0;
                if (read(gate[0], &go, 1) != 0) _exit(2);
                ReadStore store(path);
                const bool saved = store.save(sample_read("first", 20, 1)).has_value();
                if (!saved) std::fprintf(stderr, "%s\n", store.error().c_str());
                _exit(saved ? 0 : 1);
            }
        }
        close(gate[0]);
        close(gate[1]);  // both start now
        for (pid_t child : children) {
            int status = 0;
            waitpid(child, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        EXPECT_EQ(sql(path, "SELECT count(*) FROM reads"), "2");
        if (!test::on_postgresql()) {
            EXPECT_EQ(sql(path, "PRAGMA journal_mode"), "wal");
        }
    }
}

TEST(SavedReads, ReadingTakesNoWriteLock) {
    DELIST_SQLITE_ONLY();
    TempDir dir;
    const auto path = dir / "reads.sqlite";
    ReadId id = 0;
    {
        ReadStore store(path);
        id = store.save(sample_read("kw", 5, 1)).value();
    }
    // Another program holds the write lock in the middle of a save.
    sqlite3* writer = nullptr;
    sqlite3_open(path.c_str(), &writer);
    ASSERT_EQ(sqlite3_exec(writer,
                           "BEGIN IMMEDIATE; INSERT INTO reads (entry, caption, page_count, gzip, "
                           "started_at, ended_at) VALUES ('w', 'w', 2, 0, '', '')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    const auto started = std::chrono::steady_clock::now();
    {
        ReadStore store(path);
        ASSERT_TRUE(store.ok()) << store.error();
        EXPECT_EQ(store.list()->size(), 1u) << store.error();
        EXPECT_EQ(store.load(id)->rows.size(), 5u) << store.error();
    }
    // The old store waited out its 10 s busy time-out here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
}

TEST(SavedReads, AFolderThatMayOnlyBeReadCanBeListedAndLoadedWithItsWatches) {
    DELIST_SQLITE_ONLY();
    namespace fs = std::filesystem;
    // Root writes anywhere: the files go to nobody, and the child runs as nobody.
    const bool root = geteuid() == 0;
    constexpr uid_t kNobody = 65534;
    const struct Case {
        const char* name;
        fs::perms file;
    } cases[] = {
        {"a file the program may not write",
         fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read},
        {"a file of its own", fs::perms::owner_read | fs::perms::owner_write |
                                  fs::perms::group_read | fs::perms::others_read},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto path = dir / "reads.sqlite";
        ReadId id = 0;
        {
            ReadStore store(path);
            id = store.save(sample_read("kw", 3, 1)).value();
            Watch watch;
            watch.entry = "kw";
            ASSERT_TRUE(WatchStore(path).add(watch)) << "the watch was not added";
        }
        fs::permissions(path, c.file);
        if (root) {
            ASSERT_EQ(chown(dir.path().c_str(), kNobody, kNobody), 0);
            ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
        }
        fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec |
                                        fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
        const bool listed = in_child([&] {
            if (root && (setresgid(kNobody, kNobody, kNobody) != 0 ||
                         setresuid(kNobody, kNobody, kNobody) != 0))
                return false;
            ReadStore store(path);
            const auto list = store.list();
            const auto read = store.load(id);
            if (!list || list->size() != 1 || !read || read->rows.size() != 3) {
                std::fprintf(stderr, "%s\n", store.error().c_str());
                return false;
            }
            // The watches beside them are listed as well.
            WatchStore watches(path);
            const auto watch_list = watches.list();
            if (!watch_list || watch_list->size() != 1 || watch_list->front().entry != "kw") {
                std::fprintf(stderr, "%s\n", watches.error().c_str());
                return false;
            }
            // Saving fails and says so.
            return !store.save(sample_read("kw", 1, 2)).has_value() && !store.error().empty() &&
                   !watches.add(watch_list->front()) &&
                   watches.error().find("readonly") != std::string::npos;
        });
        fs::permissions(dir.path(), fs::perms::owner_all);
        EXPECT_TRUE(listed);
    }
}

TEST(SavedReads, DefaultLocationFollowsTheEnvironment) {
    struct Case {
        const char* data_dir;
        const char* xdg;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/srv/delist", "/x/share", "/home/a", "/srv/delist/reads.sqlite"},
        {nullptr, "/x/share", "/home/a", "/x/share/delist/reads.sqlite"},
        {nullptr, "relative", "/home/a", "/home/a/.local/share/delist/reads.sqlite"},
        {"", nullptr, "/home/a", "/home/a/.local/share/delist/reads.sqlite"},
    };
    auto set = [](const char* name, const char* value) {
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    };
    for (const Case& c : cases) {
        set("DELIST_DATA_DIR", c.data_dir);
        set("XDG_DATA_HOME", c.xdg);
        set("HOME", c.home);
        EXPECT_EQ(default_reads_path(), std::filesystem::path(c.expected));
    }
}

}  // namespace
}  // namespace delist
