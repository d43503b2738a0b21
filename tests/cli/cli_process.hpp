#pragma once
// Runs delist-cli as a child process with its output in files.

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace delist {

struct CliResult {
    int status = -1;  // exit status, or -1 when it did not exit
    std::string out;
    std::string err;
};

class CliProcess {
  public:
    // Starts program with args; env entries are set (or replaced) in the child's environment;
    // stdin_text, when given, is its standard input.
    CliProcess(const std::string& program, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env = {},
               const std::string* stdin_text = nullptr);
    ~CliProcess();
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    pid_t pid() const { return pid_; }
    // What standard output holds so far.
    std::string out_so_far() const;
    // Waits up to timeout_s for the end (killing the child after it) and collects its output.
    CliResult wait(int timeout_s = 120);

  private:
    pid_t pid_ = -1;
    std::string dir_;
};

// Runs delist-cli to its end.
CliResult run_cli(const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env = {},
                  const std::string* stdin_text = nullptr);

// The UTF-8 bytes of a u8 literal, as the program takes and writes them.
inline std::string u8s(const char8_t* text) {
    return std::string(reinterpret_cast<const char*>(text));
}

// A run that must fail: its exit status and a piece of what it says on standard error.
struct CliFailure {
    std::vector<std::string> args;
    int status;
    std::string message;
};
// Runs every case and checks its status, its message and that it wrote nothing as output.
void expect_failures(const std::vector<CliFailure>& cases,
                     const std::map<std::string, std::string>& env = {});

std::string read_whole_file(const std::string& path);
void write_whole_file(const std::string& path, const std::string& content);

}  // namespace delist
