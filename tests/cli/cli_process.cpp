/*
 * Runs a program as a child process whose standard input, output and error are files in a fresh
 * temporary folder, so tests can feed it text and read back what it wrote. The constructor writes
 * the input file, merges the requested variables into a copy of this process's environment and
 * spawns the child with its three streams redirected. wait polls for the child's end, kills it
 * after the timeout, and reads both output files. The destructor kills a child that was never
 * waited for and removes the folder. run_cli and expect_failures run the program DELIST_CLI names.
 */
#include "cli_process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace delist {

// Reads in binary mode so bytes pass unchanged. A path that cannot be opened yields an empty
// string, because the stream iterators then meet end of input at once.
std::string read_whole_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_whole_file(const std::string& path, const std::string& content) {
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete when the function returns.
    std::ofstream(path, std::ios::binary) << content;
}

CliProcess::CliProcess(const std::string& program, const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env,
                       const std::string* stdin_text) {
    // mkdtemp rewrites the trailing XXXXXX in place, so the template must be a writable array.
    char dir_template[] = "/tmp/delist-cli-test-XXXXXX";
    if (mkdtemp(dir_template) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = dir_template;
    // The input file always exists, empty when no text is given, because the spawn opens it
    // read-only as descriptor 0.
    write_whole_file(dir_ + "/in", stdin_text != nullptr ? *stdin_text : std::string{});

    std::vector<std::string> env_entries;
    // An inherited variable whose name is in env is dropped, so each name appears once, with the
    // given value. An entry without '=' counts as a whole name, since find gives npos and substr
    // then takes everything.
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (!env.contains(entry.substr(0, entry.find('=')))) env_entries.push_back(entry);
    }
    for (const auto& [name, value] : env) env_entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    // These pointers point into env_entries, which must stay unchanged until posix_spawn has
    // copied them; both live until the constructor returns.
    for (std::string& entry : env_entries) envp.push_back(entry.data());
    envp.push_back(nullptr);

    // argv[0] is the program path itself, followed by args.
    std::vector<std::string> argv_strings = {program};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argv_strings) argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptors 0, 1 and 2 become the in, out and err files. Output files are created or
    // truncated with mode 0600.
    posix_spawn_file_actions_addopen(&actions, 0, (dir_ + "/in").c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (dir_ + "/out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (dir_ + "/err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // posix_spawn takes a path and does no PATH search, so program must name the file itself.
    const int failed =
        posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns an error number instead of setting errno; any non-zero value throws.
    if (failed != 0) throw std::runtime_error("cannot start " + program);
}

CliProcess::~CliProcess() {
    // wait sets pid_ to -1, so only a child that was never waited for is killed and reaped here.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    std::filesystem::remove_all(dir_);
}

// The child may still be writing, so the text can stop mid-line.
std::string CliProcess::out_so_far() const {
    return read_whole_file(dir_ + "/out");
}

CliResult CliProcess::wait(int timeout_s) {
    CliResult result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child still runs; the loop checks every 20 ms
    // until the deadline.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        // Past the deadline the child is killed and reaped; its status then reports a signal, so
        // result.status becomes -1.
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Marks the child as reaped so the destructor does not signal a pid that may since belong to
    // another process.
    pid_ = -1;
    // For example, exit(3) gives 3, and death by SIGKILL gives -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = read_whole_file(dir_ + "/out");
    result.err = read_whole_file(dir_ + "/err");
    return result;
}

CliResult run_cli(const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env, const std::string* stdin_text) {
    CliProcess process(DELIST_CLI, args, env, stdin_text);
    return process.wait();
}

void expect_failures(const std::vector<CliFailure>& cases,
                     const std::map<std::string, std::string>& env) {
    for (const CliFailure& c : cases) {
        const CliResult result = run_cli(c.args, env);
        std::string line;
        // Joins the arguments into one line that names the failing case in each expectation
        // message.
        for (const auto& arg : c.args) line += arg + " ";
        EXPECT_EQ(result.status, c.status) << line << result.err;
        // The message need only appear somewhere in standard error.
        EXPECT_NE(result.err.find(c.message), std::string::npos) << line << "\n" << result.err;
        EXPECT_TRUE(result.out.empty()) << line;
    }
}

}  // namespace delist
