// The secret store: the file only its owner may read, the choice between it and the Secret
// Service, and a real Secret Service (gnome-keyring in a private D-Bus session) when this machine
// has one to start.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "act/secret_store.hpp"
#include "temp_dir.hpp"

namespace delist {
namespace {

int mode_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0);
    return static_cast<int>(info.st_mode & 0777);
}

// Sets or unsets an environment variable for one test.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

void round_trip(SecretStore& store) {
    EXPECT_FALSE(store.load("seller-session"));
    EXPECT_TRUE(store.error().empty()) << store.error();
    ASSERT_TRUE(store.save("seller-session", "token-1")) << store.error();
    ASSERT_TRUE(store.save("seller-session", "token-2")) << store.error();
    EXPECT_EQ(store.load("seller-session").value_or(""), "token-2");
    EXPECT_TRUE(store.remove("seller-session")) << store.error();
    EXPECT_FALSE(store.load("seller-session"));
    EXPECT_TRUE(store.remove("seller-session"));
}

TEST(SecretStoreTest, FileIsReadableOnlyByItsOwner) {
    test::TempDir dir;
    const auto path = dir / "data" / "secrets.json";
    auto store = file_secret_store(path);
    const mode_t old_mask = umask(0);  // the file's mode must not depend on the umask
    round_trip(*store);
    ASSERT_TRUE(store->save("other", "kept"));
    umask(old_mask);
    EXPECT_EQ(mode_of(path), 0600);
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".new"));

    // Opened up to others, it is no longer trusted and says why without the secret.
    std::filesystem::permissions(path, std::filesystem::perms::group_read,
                                 std::filesystem::perm_options::add);
    EXPECT_FALSE(store->load("other"));
    EXPECT_NE(store->error().find("chmod 600"), std::string::npos) << store->error();
    EXPECT_EQ(store->error().find("kept"), std::string::npos);
    EXPECT_FALSE(store->save("other", "new"));

    std::ofstream(dir / "damaged.json") << "{not json";
    std::filesystem::permissions(dir / "damaged.json", std::filesystem::perms::owner_read |
                                                           std::filesystem::perms::owner_write);
    auto damaged = file_secret_store(dir / "damaged.json");
    EXPECT_FALSE(damaged->load("x"));
    EXPECT_NE(damaged->error().find("damaged"), std::string::npos);
}

TEST(SecretStoreTest, WithoutASessionBusTheFileIsUsedAndSaidSo) {
    test::TempDir dir;
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    ScopedEnv runtime("XDG_RUNTIME_DIR", dir.file("no-runtime").c_str());
    const OpenedSecrets opened = open_secret_store(dir.path());
    ASSERT_TRUE(opened.store);
    EXPECT_NE(opened.notice.find("no Secret Service"), std::string::npos) << opened.notice;
    EXPECT_NE(opened.notice.find("secrets.json"), std::string::npos) << opened.notice;
    EXPECT_NE(opened.notice.find("0600"), std::string::npos) << opened.notice;
    round_trip(*opened.store);
}

// Runs inside the private session that RealSecretService starts.
TEST(SecretStoreTest, KeyringInsidePrivateSession) {
    if (std::getenv("DELIST_KEYRING_TEST") == nullptr)
        GTEST_SKIP() << "runs only inside the private D-Bus session of RealSecretService";
    test::TempDir dir;
    const OpenedSecrets opened = open_secret_store(dir.path());
    ASSERT_TRUE(opened.store);
    EXPECT_TRUE(opened.notice.empty()) << opened.notice;
    EXPECT_NE(opened.store->where().find("Secret Service"), std::string::npos);
    round_trip(*opened.store);
    EXPECT_FALSE(std::filesystem::exists(dir / "secrets.json"));
}

TEST(SecretStoreTest, RealSecretService) {
    if (std::system("command -v dbus-run-session >/dev/null && "
                    "command -v gnome-keyring-daemon >/dev/null") != 0)
        GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon is not installed";
    test::TempDir home;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // A fresh home for the keyring, created and unlocked with a password, in a bus of its own.
    const std::string command =
        "HOME='" + home.path().string() + "' XDG_DATA_HOME='" + home.file("data") +
        "' XDG_RUNTIME_DIR='" + home.path().string() +
        "' DELIST_KEYRING_TEST=1 dbus-run-session -- sh -c \"printf 'test' | "
        "gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 && exec '" +
        self + "' --gtest_filter=SecretStoreTest.KeyringInsidePrivateSession\" > '" +
        home.file("log") + "' 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream log(home.path() / "log");
    const std::string output((std::istreambuf_iterator<char>(log)), {});
    ASSERT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

}  // namespace
}  // namespace delist
