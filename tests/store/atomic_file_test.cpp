/*
 * Tests AtomicFile, which takes a target path, writes through stream() into write_path(), and
 * changes the target only when commit() succeeds. The checks cover the target keeping its old text
 * and permissions until commit, no leftover files either way, a commit through a symbolic link,
 * device paths written in place, and the error text when the folder does not exist.
 */
#include "store/atomic_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "temp_dir.hpp"

namespace delist {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Reads the whole file as raw bytes; a missing file yields an empty string.
std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// The target holds the old text until the commit, and the new one only after a commit; nothing
// else is left in the folder either way.
TEST(AtomicFile, TheTargetChangesOnlyByTheCommit) {
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "committed" : "abandoned");
        TempDir dir;
        const fs::path target = dir / "week.csv";
        std::ofstream(target) << "old week";
        ::chmod(target.c_str(), 0640);
        {
            AtomicFile file(target);
            ASSERT_TRUE(file.ok()) << file.error();
            // Writes go to a separate file in the target's own folder, so the old text stays
            // readable until commit.
            EXPECT_NE(file.write_path(), target);
            EXPECT_EQ(file.write_path().parent_path(), target.parent_path());
            file.stream() << "new week, longer than the old";
            file.stream().flush();
            // Even after a flush the target still holds the old text, so nothing was written to it
            // directly.
            EXPECT_EQ(file_text(target), "old week");
            if (commit) {
                EXPECT_TRUE(file.commit()) << file.error();
            }
        }
        EXPECT_EQ(file_text(target), commit ? "new week, longer than the old" : "old week");
        // Whether committed or abandoned when the object goes out of scope, no temporary file is
        // left beside the target.
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"week.csv"});
        // The 0640 mode set above, owner read-write and group read, holds in both cases, so a
        // committed replacement keeps the old file's permissions.
        EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    }
}

TEST(AtomicFile, ALinkKeepsPointingAtTheReplacedFile) {
    TempDir dir;
    std::ofstream(dir / "real.csv") << "old";
    fs::create_symlink(dir / "real.csv", dir / "link.csv");
    AtomicFile file(dir / "link.csv");
    file.stream() << "new";
    ASSERT_TRUE(file.commit()) << file.error();
    // The link itself stays a link, and the file it points to receives the new text.
    EXPECT_TRUE(fs::is_symlink(dir / "link.csv"));
    EXPECT_EQ(file_text(dir / "real.csv"), "new");
}

TEST(AtomicFile, ADeviceIsWrittenInPlaceAndAMissingFolderIsNamed) {
    AtomicFile device("/dev/null");
    EXPECT_EQ(device.write_path(), fs::path("/dev/null"));
    device.stream() << "gone";
    EXPECT_TRUE(device.commit()) << device.error();

    TempDir dir;
    AtomicFile missing(dir / "no" / "such.csv");
    EXPECT_FALSE(missing.ok());
    EXPECT_FALSE(missing.commit());
    EXPECT_EQ(missing.error(),
              "cannot write " + (dir / "no" / "such.csv").string() + ": No such file or directory");
    // Failing to open does not create the missing folder.
    EXPECT_FALSE(fs::exists(dir / "no"));
}

}  // namespace
}  // namespace delist
