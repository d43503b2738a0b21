#pragma once
// What every command of delist-cli shares: its exit statuses, its error and the run's state.

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace delist::cli {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitPartial = 3;  // some ids did not become rows
constexpr int kExitNothing = 4;  // nothing could be read

// A store that cannot be opened: 4 for the shared database (most often it cannot be reached:
// nothing could be done), 1 for the local file as for any other file.
inline int store_failure_status() {
    const char* url = std::getenv("DELIST_DATABASE_URL");
    return url != nullptr && *url != '\0' ? kExitNothing : kExitFailure;
}

// Ends the command with a message on standard error and the given exit status.
class CliError : public std::runtime_error {
  public:
    CliError(int status, const std::string& message)
        : std::runtime_error(message), status_(status) {}
    int status() const { return status_; }

  private:
    int status_;
};

class InterruptWatch;

struct CliRun {
    InterruptWatch* interrupt_watch = nullptr;
    int exit_status = kExitOk;
};

}  // namespace delist::cli
