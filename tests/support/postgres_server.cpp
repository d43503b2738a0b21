#include "postgres_server.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace delist::test {

namespace {

// Debian's versions, newest first.
constexpr const char* kBinFolders[] = {"/usr/lib/postgresql/17/bin", "/usr/lib/postgresql/16/bin",
                                       "/usr/lib/postgresql/15/bin", "/usr/lib/postgresql/14/bin",
                                       "/usr/lib/postgresql/13/bin"};

std::string database_of(const std::string& url) {
    const std::size_t key = url.find("dbname=");
    if (key == std::string::npos) return {};
    const std::size_t end = url.find(' ', key);
    return url.substr(key + 7, end == std::string::npos ? std::string::npos : end - key - 7);
}

}  // namespace

PostgresServer& PostgresServer::instance() {
    static PostgresServer server;
    return server;
}

PostgresServer::PostgresServer() : owner_(getpid()) {
    for (const char* folder : kBinFolders) {
        std::error_code ec;
        if (std::filesystem::exists(std::string(folder) + "/pg_ctl", ec)) {
            bin_ = folder;
            break;
        }
    }
    if (bin_.empty()) {
        error_ =
            "PostgreSQL's programs (initdb, pg_ctl) are not installed under /usr/lib/postgresql; "
            "`make test` installs the postgresql package";
        return;
    }
    // Not under the test's own temporary folder: the postgres user must reach the socket.
    std::string pattern = (std::filesystem::temp_directory_path() / "delist-pg-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        error_ = "cannot make a folder for PostgreSQL";
        return;
    }
    folder_ = pattern;
    if (geteuid() == 0) {
        const passwd* user = getpwnam("postgres");
        if (user == nullptr || chown(folder_.c_str(), user->pw_uid, user->pw_gid) != 0) {
            error_ = "running as root, and there is no postgres user to run the server as";
            return;
        }
    }
    std::string output;
    if (!run("initdb", "-D " + folder_ + "/data -U postgres -A trust -E UTF8 --locale=C --no-sync",
             output)) {
        error_ = "initdb failed: " + output;
        return;
    }
    ok_ = start();
    if (ok_) watch_owner();
}

// A test process killed (by a time-out, say) runs no destructor: a watcher process stops the
// server and removes its folder once the test process and every child it started are gone,
// which it learns from the end of a pipe they hold open. The watcher is a shell, started at once
// after the fork: the test process may have threads by now.
void PostgresServer::watch_owner() {
    const std::string as_postgres = geteuid() == 0 ? "runuser -u postgres -- " : "";
    const std::string script = "cat >/dev/null; if [ -f " + folder_ +
                               "/data/postmaster.pid ]; then " + as_postgres + bin_ +
                               "/pg_ctl -D " + folder_ +
                               "/data -m immediate -w stop >/dev/null 2>&1; fi; rm -rf " + folder_;
    int ends[2];
    if (pipe(ends) != 0) return;
    const pid_t watcher = fork();
    if (watcher < 0) return;
    if (watcher == 0) {
        // Its own process group: a signal to the test's group does not end it first.
        setpgid(0, 0);
        // Nothing of the test's but the pipe: ctest waits for the test's output to close.
        dup2(ends[0], 0);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        for (int fd = 3; fd < 1024; ++fd) close(fd);
        execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ends[0]);
    watch_pipe_ = ends[1];
}

PostgresServer::~PostgresServer() {
    if (getpid() != owner_ || folder_.empty()) return;
    std::string output;
    if (ok_) run("pg_ctl", "-D " + folder_ + "/data -m immediate -w stop", output);
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
    if (watch_pipe_ >= 0) close(watch_pipe_);
}

bool PostgresServer::run(const std::string& program, const std::string& arguments,
                         std::string& output) {
    std::string command = bin_ + "/" + program + " " + arguments;
    if (geteuid() == 0) command = "runuser -u postgres -- " + command;
    // From a folder the postgres user may enter, else its programs complain.
    command = "cd / && " + command + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return false;
    std::array<char, 512> buffer{};
    output.clear();
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) output += buffer.data();
    return pclose(pipe) == 0;
}

bool PostgresServer::start() {
    std::string output;
    // Only the socket in the folder, no TCP; no waiting on the disk.
    if (!run("pg_ctl",
             "-D " + folder_ + "/data -l " + folder_ + "/log -w -t 120 -o \"-h '' -k " + folder_ +
                 " -F -c max_connections=60\" start",
             output)) {
        error_ = "the server did not start: " + output;
        return false;
    }
    return true;
}

std::string PostgresServer::fresh_database() {
    if (!ok_) return {};
    const std::string name = "test_" + std::to_string(++databases_);
    std::string output;
    if (!run("createdb", "-h " + folder_ + " -U postgres " + name, output)) {
        error_ = "createdb failed: " + output;
        return {};
    }
    return "host=" + folder_ + " user=postgres dbname=" + name;
}

bool PostgresServer::cut_connections(const std::string& url) {
    std::string output;
    return run("psql",
               "-h " + folder_ +
                   " -U postgres -d postgres -qAt -c \"SELECT "
                   "pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" +
                   database_of(url) + "' AND pid <> pg_backend_pid()\"",
               output);
}

bool PostgresServer::restart() {
    std::string output;
    if (!run("pg_ctl", "-D " + folder_ + "/data -m fast -w stop", output)) {
        error_ = "the server did not stop: " + output;
        return false;
    }
    return start();
}

bool on_postgresql() {
    const char* url = std::getenv("DELIST_DATABASE_URL");
    return url != nullptr && *url != '\0';
}

}  // namespace delist::test
