// Every test owns its state: before main, the process gets a folder of its own for HOME, the XDG
// folders and the runtime folder, and before each test a fresh DELIST_DATA_DIR inside it. No test
// then reads what another test, an earlier run or the user's home left (seller levels, saved reads,
// jobs, watches, secrets, settings). Children started by a test inherit the test's folders.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

std::filesystem::path& root() {
    static std::filesystem::path path;
    return path;
}

pid_t& owner() {
    static pid_t pid = 0;
    return pid;
}

void make_folder(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, ec);
}

void point(const char* name, const std::filesystem::path& path) {
    make_folder(path);
    setenv(name, path.c_str(), 1);
}

class FreshDataFolder : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override {
        point("DELIST_DATA_DIR", root() / ("data-" + std::to_string(++count_)));
    }
    int count_ = 0;
};

// Only by the process that made it: a forked child that exits leaves it to its parent.
void remove_root() {
    if (getpid() != owner()) return;
    std::error_code ec;
    std::filesystem::remove_all(root(), ec);
}

__attribute__((constructor)) void isolate_test_process() {
    std::string pattern = (std::filesystem::temp_directory_path() / "delist-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("delist tests: mkdtemp");
        std::abort();
    }
    root() = pattern;
    owner() = getpid();
    point("HOME", root() / "home");
    point("XDG_DATA_HOME", root() / "home" / ".local" / "share");
    point("XDG_CONFIG_HOME", root() / "home" / ".config");
    point("XDG_CACHE_HOME", root() / "home" / ".cache");
    point("XDG_STATE_HOME", root() / "home" / ".local" / "state");
    point("XDG_RUNTIME_DIR", root() / "run");
    // The user's session bus (and keyring) is out of reach; tests that need a bus start their own.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // No window of a test shows on the user's screen; set it to look at one under a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    point("DELIST_DATA_DIR", root() / "data-0");
    testing::UnitTest::GetInstance()->listeners().Append(new FreshDataFolder);
    std::atexit(remove_root);
}

}  // namespace
