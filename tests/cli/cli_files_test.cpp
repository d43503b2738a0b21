// Files under faults: what the commands leave of an old output when they fail, run out of room or
// are killed while writing; the same file as input and output; standard output by name; text a
// spreadsheet would run; option errors in the user's terms.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "cli_process.hpp"
#include "sim_environment.hpp"
#include "temp_dir.hpp"

namespace delist {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Every case writes this text to its output file before the run, and every case expects to find it
// there unchanged afterwards, byte for byte.
const std::string kOldOutput = "the old output, kept\n";

// Rows with every field, titles and nicks as sellers may write them.
std::string rows_jsonl(int count) {
    // One JSON object per line, in the order the row fields are read back elsewhere; row i has
    // sales 100+i and item_id 600000+i, so rows_jsonl(3) gives item ids 600001 to 600003 and sales
    // 101 to 103.
    std::string jsonl;
    for (int i = 1; i <= count; ++i) {
        const std::string n = std::to_string(i);
        jsonl += json{{"row_no", n},
                      {"title", u8s(u8"连衣裙 ") + n},
                      {"nick", "shop" + n},
                      {"level", u8s(u8"三心")},
                      {"list_time", "2026-02-23 10:15:00"},
                      {"delist_time", "2026-03-02 10:15:00"},
                      {"time_left", "1"},
                      {"price", "9.90"},
                      {"sales", std::to_string(100 + i)},
                      {"item_id", std::to_string(600000 + i)}}
                     .dump() +
                 "\n";
    }
    return jsonl;
}

// Only the folder's direct entries are listed, by bare file name; the tests compare the set
// against the one name they expect, so any extra file beside the output shows up as a failure.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Children started meanwhile may write files of at most limit bytes. With kill_at_limit the
// write past it kills them (SIGXFSZ), as a kill in the middle of writing would; otherwise it fails
// with EFBIG, as a full disk makes writes fail.
class FileSizeLimit {
  public:
    // The limit is set in this process and is inherited by each child started while the object
    // lives, so it must go out of scope before this process writes anything large itself.
    FileSizeLimit(rlim_t limit, bool kill_at_limit) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        // An ignored signal stays ignored across exec, so the child's write past the limit fails
        // with EFBIG instead; SIG_DFL lets that write kill the child.
        saved_action_ = signal(SIGXFSZ, kill_at_limit ? SIG_DFL : SIG_IGN);
        // Only the soft limit drops; the hard limit is kept as it was, so the destructor may raise
        // the soft limit back again.
        const rlimit lower = {limit, saved_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &lower);
    }
    // Restores the limit first and then the signal action, so both are back as they were before
    // the next child starts.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, saved_action_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit saved_{};
    sighandler_t saved_action_;
};

// full_disk runs the child under a 1024-byte limit with SIGXFSZ ignored, killed under the same
// limit with the default action.
enum class Fault { none, full_disk, killed };

TEST(CliFilesTest, AFailedOrKilledRunLeavesTheOldOutputAsItWas) {
    test::TempDir dir;
    const std::string rows = dir.file("rows.jsonl");
    write_whole_file(rows, rows_jsonl(300));
    const std::string bad_rows = dir.file("bad.jsonl");
    write_whole_file(bad_rows, "{\"sales\": \"1\"}\n{\"sales\": \n");
    const std::string missing = dir.file("missing.jsonl");
    // Used as both hosts in the own-item case, which expects exit status 4 and a message about the
    // own item.
    const std::string dead = "127.0.0.1:1";
    const std::string link = "http://item.taobao.com/item.htm?id=600001";

    struct Case {
        std::string what;
        std::vector<std::string> args;  // the output is added
        std::string output_name;
        // An empty message always matches, since find("") returns 0, so the killed cases check
        // only status and file content.
        int status;  // -1: killed
        std::string message;
        Fault fault = Fault::none;
        std::map<std::string, std::string> env = {};
    };
    const std::vector<Case> cases = {
        {"grid, missing rows", {"grid", "--rows", missing}, "grid.json", 1, "cannot read"},
        {"grid, bad rows", {"grid", "--rows", bad_rows}, "grid.csv", 1, "line 2"},
        {"grid, rows without end",
         {"grid", "--rows", "/dev/zero"},
         "zero.json",
         1,
         "/dev/zero: more than 512 MiB, too large for a rows file"},
        {"grid workbook, missing rows",
         {"grid", "--rows", missing, "--format", "xlsx"},
         "grid.xlsx",
         1,
         "cannot read"},
        {"mark, missing rows",
         {"mark", "--rows", missing, "--own-sales", "5"},
         "mark.json",
         1,
         "cannot read"},
        {"mark, own item not found",
         {"mark", "--rows", rows, "--own-link", link},
         "mark.csv",
         4,
         "delist-cli: the own item",
         Fault::none,
         {{"DELIST_GATEWAY_HOST", dead}, {"DELIST_ITEM_HOST", dead}}},
        {"recommend, missing rows",
         {"recommend", "--rows", missing, "--own-sales", "5"},
         "slots.json",
         1,
         "cannot read"},
        {"recommend, missing traffic",
         {"recommend", "--rows", rows, "--own-sales", "5", "--traffic", missing},
         "slots.csv",
         1,
         "cannot read"},
        {"export, missing rows",
         {"export", "--rows", missing, "--format", "csv"},
         "week.csv",
         1,
         "cannot read"},
        {"grid, full disk",
         {"grid", "--rows", rows, "--format", "json"},
         "grid.json",
         1,
         "grid.json: File too large",
         Fault::full_disk},
        {"export, full disk",
         {"export", "--rows", rows, "--format", "csv"},
         "week.csv",
         1,
         "week.csv: File too large",
         Fault::full_disk},
        {"export workbook, full disk",
         {"export", "--rows", rows, "--format", "xlsx"},
         "week.xlsx",
         1,
         "cannot write",
         Fault::full_disk},
        {"read, full disk",
         {"read", "--keyword", u8s(u8"连衣裙"), "--format", "json"},
         "rows.json",
         1,
         "rows.json: File too large",
         Fault::full_disk},
        {"export, killed while writing",
         {"export", "--rows", rows, "--format", "csv"},
         "week.csv",
         -1,
         "",
         Fault::killed},
        {"read, killed while writing",
         {"read", "--keyword", u8s(u8"连衣裙"), "--format", "jsonl"},
         "rows.jsonl",
         -1,
         "",
         Fault::killed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder per case, so names_in sees only what this case's run left behind.
        test::TempDir out_dir;
        const std::string output = out_dir.file(c.output_name);
        // The old output is written before any limit is set; at 21 bytes it would fit under the
        // 1024-byte limit in any case.
        write_whole_file(output, kOldOutput);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--output", output});
        // Held in an optional so the child is started inside the scope below and waited for after
        // the limit is gone.
        std::optional<CliProcess> process;
        {
            // Room for the old output and the messages, not for a new output.
            std::optional<FileSizeLimit> limit;
            // The limit is lifted when this scope ends, right after the child starts; the child
            // keeps the limit it inherited, while this process can again read whole outputs
            // without limit.
            if (c.fault != Fault::none) limit.emplace(1024, c.fault == Fault::killed);
            process.emplace(DELIST_CLI, args, c.env);
        }
        const CliResult result = process->wait();
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(read_whole_file(output), kOldOutput);
        // Nothing half-written is left beside it, unless the run was killed.
        if (c.fault != Fault::killed) {
            EXPECT_EQ(names_in(out_dir.path()), std::set<std::string>{c.output_name});
        }
    }
}

// A disk that is really full (a small tmpfs in a mount namespace of its own): the old file stays
// and the failure is told once, in the program's words, for CSV and workbooks alike.
TEST(CliFilesTest, AFullDiskIsToldOnceAndLeavesTheOldFile) {
    test::TempDir dir;
    const std::string rows = dir.file("rows.jsonl");
    // Many rows, so that the export outputs outgrow the 16k tmpfs mounted by the script.
    write_whole_file(rows, rows_jsonl(2000));
    const std::string disk = dir.file("disk");
    fs::create_directory(disk);
    const std::string script = dir.file("full.sh");
    // The script mounts a 16k tmpfs, and exits 77 if it can't; then, for csv and xlsx, it writes
    // the old output, runs export into the same file and prints the format, the exit status, the
    // file's content and the folder listing.
    write_whole_file(script, "mount -t tmpfs -o size=16k tmpfs '" + disk +
                                 "' || exit 77\n"
                                 "for format in csv xlsx; do\n"
                                 "  out='" +
                                 disk +
                                 "'/week.$format\n"
                                 "  printf '" +
                                 kOldOutput.substr(0, kOldOutput.size() - 1) +
                                 "\\n' > $out\n"
                                 "  '" DELIST_CLI "' export --rows '" +
                                 rows +
                                 "' --format $format --output $out\n"
                                 "  echo \"$format $?\"; cat $out; ls -A '" +
                                 disk +
                                 "'\n"
                                 "done\n");
    // unshare -m gives the script a mount namespace of its own, so the tmpfs is not seen outside
    // it; 77 again means this machine can't do it.
    CliProcess full("/bin/sh", {"-c", "unshare -m sh '" + script + "' || exit 77"});
    const CliResult result = full.wait();
    if (result.status == 77) GTEST_SKIP() << "no tmpfs in a mount namespace here: " << result.err;
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out,
              "csv 1\n" + kOldOutput + "week.csv\nxlsx 1\n" + kOldOutput + "week.csv\nweek.xlsx\n");
    // Exactly two lines on standard error, one per failed export, so neither failure is told
    // twice.
    EXPECT_EQ(result.err, "delist-cli: cannot write " + disk +
                              "/week.csv: No space left on device\n"
                              "delist-cli: cannot write " +
                              disk + "/week.xlsx: No space left on device\n");
}

// The input is read whole before the output is written: the same file serves as both.
TEST(CliFilesTest, TheSameFileForRowsAndOutputGetsTheResult) {
    test::TempDir dir;
    // The same 40 rows are written afresh for each command, so every command starts from an
    // unchanged input file.
    const std::string rows = rows_jsonl(40);
    const std::vector<std::vector<std::string>> commands = {
        {"grid", "--today", "2026-03-02", "--format", "json"},
        {"mark", "--own-sales", "120", "--today", "2026-03-02", "--format", "csv"},
        {"recommend", "--own-sales", "120", "--today", "2026-03-02", "--format", "json"},
        {"export", "--format", "csv"},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command.front());
        const std::string file = dir.file(command.front() + ".jsonl");
        write_whole_file(file, rows);
        std::vector<std::string> to_stdout = command;
        to_stdout.insert(to_stdout.end(), {"--rows", file, "--output", "-"});
        // The output "-" run leaves the file as it was, so its standard output is the result the
        // in-place run must leave in the file.
        const CliResult expected = run_cli(to_stdout);
        ASSERT_EQ(expected.status, 0) << expected.err;
        std::vector<std::string> in_place = command;
        in_place.insert(in_place.end(), {"--rows", file, "--output", file});
        const CliResult result = run_cli(in_place);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(read_whole_file(file), expected.out);
    }
}

TEST(CliFilesTest, DashIsStandardOutputAndAnEmptyNameIsAUsageError) {
    test::TempDir dir;
    const std::string rows = dir.file("rows.jsonl");
    write_whole_file(rows, rows_jsonl(3));
    // The children write into the working folder when they take "-" for a name.
    fs::remove("-");
    const CliResult grid = run_cli({"grid", "--rows", rows, "--format", "json", "--output", "-"});
    ASSERT_EQ(grid.status, 0) << grid.err;
    EXPECT_EQ(json::parse(grid.out).at("cells").size(), 25u);
    const CliResult csv = run_cli({"export", "--rows", rows, "--format", "csv", "--output", "-"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    // rfind with position 0 is a starts-with test: the CSV must begin with the UTF-8 byte order
    // mark and then the header.
    EXPECT_EQ(csv.out.rfind("\xEF\xBB\xBFrow_no,title,", 0), 0u) << csv.out;
    EXPECT_FALSE(fs::exists("-"));

    // Status 2 is a usage error: an empty --output name, and xlsx sent to "-", are refused before
    // any work is done.
    expect_failures({
        {{"grid", "--rows", rows, "--output", ""}, 2, "--output: an empty name is no file"},
        {{"read", "--keyword", "x", "--output", ""}, 2, "--output: an empty name is no file"},
        {{"export", "--rows", rows, "--format", "csv", "--output", ""}, 2, "an empty name"},
        {{"grid", "--rows", rows, "--format", "xlsx", "--output", "-"}, 2, "needs --output FILE"},
        {{"mark", "--rows", rows, "--own-sales", "1", "--format", "xlsx", "--output", "-"},
         2,
         "needs --output FILE"},
        {{"recommend", "--rows", rows, "--own-sales", "1", "--format", "xlsx", "--output", "-"},
         2,
         "needs --output FILE"},
        {{"export", "--rows", rows, "--format", "xlsx", "--output", "-"}, 2, "needs --output FILE"},
    });
}

TEST(CliFilesTest, OptionErrorsTellTheRangeInWholeNumbers) {
    test::TempDir dir;
    const std::string rows = dir.file("rows.jsonl");
    write_whole_file(rows, rows_jsonl(3));
    // The top of the range has 18 digits; 1000000000000000000 below is one past it.
    const std::string sales_range = "must be a number from 0 to 999999999999999999";
    expect_failures({
        {{"read", "--keyword", "x", "--pages", "abc"},
         2,
         "--pages: must be a number from 2 to 6, not \"abc\""},
        {{"read", "--keyword", "x", "--pages", "7"}, 2, "--pages: must be a number from 2 to 6"},
        {{"read", "--keyword", "x", "--pages", "2.5"}, 2, "--pages: must be a number from 2 to 6"},
        {{"read", "--keyword", "x", "--in-flight", "0"}, 2, "must be a number from 1 to 64"},
        {{"mark", "--rows", rows, "--own-sales", "-1"}, 2, "--own-sales: " + sales_range},
        {{"mark", "--rows", rows, "--own-sales", "1e3"}, 2, "--own-sales: " + sales_range},
        {{"mark", "--rows", rows, "--own-sales", "1000000000000000000"}, 2, sales_range},
        {{"mark", "--rows", rows, "--own-sales", "5", "--percent", "5000"},
         2,
         "--percent: must be a number from -100 to 1000"},
        {{"mark", "--rows", rows, "--own-sales", "5", "--percent", "ten"},
         2,
         "--percent: must be a number from -100 to 1000"},
        {{"recommend", "--rows", rows, "--own-sales", "300,-1"}, 2, "--own-sales: " + sales_range},
        {{"recommend", "--rows", rows, "--own-sales", "3", "--top", "0"},
         2,
         "--top: must be a number from 1 to 168"},
    });
}

// Titles and nicks come from sellers: in CSV a spreadsheet must show them, not run them.
TEST(CliFilesTest, CsvCellsThatWouldRunAsFormulasStayText) {
    test::TempDir dir;
    const std::string rows = dir.file("rows.jsonl");
    // Title, nick, level and item_id begin with =, @, - and +; list_time and time_left are left
    // out, so their cells must come out empty.
    write_whole_file(rows, json{{"row_no", "1"},
                                {"title", "=HYPERLINK(\"http://x\",\"y\")"},
                                {"nick", "@evil"},
                                {"level", "-1"},
                                {"delist_time", "2026-03-02 10:15:00"},
                                {"price", "-5"},
                                {"sales", "300"},
                                {"item_id", "+86"}}
                                   .dump() +
                               "\n");
    const CliResult csv = run_cli({"export", "--rows", rows, "--format", "csv", "--output", "-"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    // Traced through the columns: the title gets a leading quote and, holding quotes and commas,
    // is wrapped in quotes with its inner quotes doubled; @evil, -1 and +86 get a leading quote;
    // price -5 stays as written; the line ends in CRLF.
    EXPECT_NE(csv.out.find("\r\n1,\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\",'@evil,'-1,,"
                           "2026-03-02 10:15:00,,-5,300,'+86\r\n"),
              std::string::npos)
        << csv.out;

    // The strongest competitor's nick in recommend's CSV.
    const CliResult slots = run_cli({"recommend", "--rows", rows, "--own-sales", "10", "--today",
                                     "2026-03-02", "--top", "168", "--format", "csv"});
    ASSERT_EQ(slots.status, 0) << slots.err;
    EXPECT_NE(slots.out.find(",'@evil,300,"), std::string::npos) << slots.out;
    // The nick must never appear without its leading quote anywhere in the output.
    EXPECT_EQ(slots.out.find(",@evil,"), std::string::npos);
}

// A reader that goes away after the first row (| head -n1) ends the output, not the read: the
// read runs to its end, is saved, and the failed output is told.
TEST(CliFilesTest, ReadSaveKeepsTheReadWhenItsReaderGoesAway) {
    test::TempDir data;
    const std::map<std::string, std::string> env = {{"DELIST_DATA_DIR", data.path().string()}};
    // With pipefail the pipeline's status is delist-cli's own, not that of head, which exits 0
    // after its one line.
    CliProcess pipeline(
        "/bin/bash",
        {"-c", "set -o pipefail; '" + std::string(DELIST_CLI) + "' read --keyword '" +
                   u8s(u8"连衣裙") + "' --format jsonl --save | head -n1"},
        env);
    const CliResult read = pipeline.wait();
    EXPECT_EQ(read.status, 1) << read.err;
    // head passes on one line and then closes the pipe; the read goes on after that.
    EXPECT_EQ(std::count(read.out.begin(), read.out.end(), '\n'), 1) << read.out;
    EXPECT_NE(read.err.find("saved as read 1"), std::string::npos) << read.err;
    EXPECT_NE(read.err.find("could not write the output"), std::string::npos) << read.err;

    const CliResult list = run_cli({"history", "list", "--format", "json"}, env);
    ASSERT_EQ(list.status, 0) << list.err;
    const json reads = json::parse(list.out);
    ASSERT_EQ(reads.size(), 1u) << list.out;
    // The saved read holds all 80 rows, not just the one that reached the reader.
    EXPECT_EQ(reads[0].at("rows"), 80);
}

// A reader that has gone before the command writes: every command ends with exit status 1 and a
// message, none by the signal.
TEST(CliFilesTest, EveryCommandEndsTheSameWayIntoAClosedPipe) {
    test::TempDir data;
    const std::map<std::string, std::string> env = {{"DELIST_DATA_DIR", data.path().string()}};
    // A JSON array file with one row, used as --rows for the export, grid and recommend commands
    // below.
    const std::string rows = (data / "rows.json").string();
    {
        std::ofstream out(rows);
        out << R"([{"item_id":"1","title":"t","delist_time":"2030-01-02 10:00:00","sales":"5"}])";
    }
    // A watch is added so that watch list has something to write into the closed pipe.
    ASSERT_EQ(run_cli({"watch", "add", "--keyword", "k"}, env).status, 0);
    const std::vector<std::vector<std::string>> commands = {
        {"history", "list", "--format", "table"},
        {"watch", "list", "--format", "json"},
        {"export", "--rows", rows, "--format", "csv", "--output", "-"},
        {"grid", "--rows", rows, "--now", "2030-01-01 08:00", "--format", "csv"},
        {"recommend", "--rows", rows, "--own-sales", "3", "--now", "2030-01-01 08:00", "--format",
         "svg"},
    };
    for (const auto& args : commands) {
        // Python runs the program with a standard output whose reading end is already closed,
        // and the default action for SIGPIPE.
        std::string argv = "['" + std::string(DELIST_CLI) + "'";
        // Each argument is put in single quotes to form a Python list literal; none of these
        // arguments holds a quote.
        for (const std::string& arg : args) argv += ", '" + arg + "'";
        argv += "]";
        CliProcess python(PYTHON3,
                          {"-c",
                           "import os, subprocess, sys\n"
                           "r, w = os.pipe(); os.close(r)\n"
                           "p = subprocess.run(" +
                               argv +
                               ", stdout=w, stderr=subprocess.PIPE)\n"
                               "sys.stderr.buffer.write(p.stderr)\n"
                               "print(p.returncode)"},
                          env);
        const CliResult ran = python.wait();
        // Python reports death by a signal as a negative returncode, so "1\n" shows the program
        // exited on its own with status 1.
        EXPECT_EQ(ran.out, "1\n") << args[0] << " " << args[1] << ": " << ran.err;
        EXPECT_NE(ran.err.find("could not write the output"), std::string::npos) << ran.err;
    }
}

}  // namespace
}  // namespace delist
