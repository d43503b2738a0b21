// Where the store lives: the environment first, then the data folder's setting, then the local
// file; a setting that cannot be a database address is not used, and one with a password is
// never written.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>

#include "store/store_location.hpp"
#include "temp_dir.hpp"

namespace delist {
namespace {

class StoreLocationTest : public ::testing::Test {
  protected:
    StoreLocationTest() { unsetenv("DELIST_DATABASE_URL"); }
    ~StoreLocationTest() override { unsetenv("DELIST_DATABASE_URL"); }

    void write_setting(const std::string& text) {
        std::ofstream(database_setting_path(file_), std::ios::binary) << text;
    }

    test::TempDir dir_;
    std::filesystem::path file_ = dir_ / "reads.sqlite";
};

TEST_F(StoreLocationTest, TheEnvironmentGoesBeforeTheSettingAndTheSettingBeforeTheFile) {
    EXPECT_EQ(store_location(file_).url, "");
    EXPECT_EQ(store_location(file_).file, file_);

    std::string error;
    ASSERT_TRUE(save_database_url(file_, "postgresql://seller@db.example/shops", error)) << error;
    EXPECT_EQ(store_location(file_).url, "postgresql://seller@db.example/shops");
    struct stat info {};
    ASSERT_EQ(stat(database_setting_path(file_).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "readable by its owner only";

    setenv("DELIST_DATABASE_URL", "host=other dbname=shops", 1);
    EXPECT_EQ(store_location(file_).url, "host=other dbname=shops");
    unsetenv("DELIST_DATABASE_URL");

    ASSERT_TRUE(save_database_url(file_, "", error)) << error;
    EXPECT_EQ(store_location(file_).url, "");
    EXPECT_FALSE(std::filesystem::exists(database_setting_path(file_)));
}

TEST_F(StoreLocationTest, AnUnusableSettingIsTheLocalFile) {
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"two lines", "host=a dbname=b\nhost=c\n"},
        {"a control character", std::string("host=a\x1b[2Jdbname=b")},
        {"too long", "host=a dbname=" + std::string(5000, 'x')},
    };
    for (const auto& c : cases) {
        write_setting(c.text);
        EXPECT_EQ(store_location(file_).url, "") << c.what;
    }
    write_setting("host=a dbname=b\n");
    EXPECT_EQ(store_location(file_).url, "host=a dbname=b") << "one line, its end left off";
}

TEST_F(StoreLocationTest, AnAddressWithAPasswordIsNeverWritten) {
    for (const char* url : {"postgresql://seller:secret@db.example/shops",
                            "postgres://seller:secret@db.example:5432/shops",
                            "host=db.example password=secret dbname=shops",
                            "postgresql://seller@db.example/shops?password=secret"}) {
        std::string error;
        EXPECT_FALSE(save_database_url(file_, url, error)) << url;
        EXPECT_NE(error.find("password"), std::string::npos) << url;
        EXPECT_FALSE(std::filesystem::exists(database_setting_path(file_))) << url;
    }
    for (const char* url : {"postgresql://seller@db.example:5432/shops", "host=a dbname=b"})
        EXPECT_FALSE(names_password(url)) << url;
}

}  // namespace
}  // namespace delist
