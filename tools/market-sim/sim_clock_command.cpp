/*
 * Drives a running sim's clock from the command line. The options give a total advance and an
 * optional step; the loop asks the sim's /control/clock endpoint to move on by one step at a time
 * and, when a command follows "--", spawns it after each step with DELIST_NOW set to the time the
 * sim returned. The remaining advance shrinks by each step until none is left, and the final time
 * goes to stdout. Failed runs are counted and reported through exit status 3.
 */
#include "sim_clock_command.hpp"

#include <httplib.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace delist::sim {

namespace {

// One leap year in seconds, the upper bound for --advance and --step.
constexpr long long kMaxAdvance = 366LL * 24 * 3600;

int usage() {
    std::cerr << "usage: market-sim clock --port N [--advance TIME [--step TIME]] [-- COMMAND...]\n"
                 "  TIME is seconds, or a number with s, m, h or d (\"7d\", \"1h\").\n"
                 "  Prints the marketplace's time (Beijing time) after the move; with a\n"
                 "  COMMAND, runs it after every step with DELIST_NOW set to that time.\n";
    return 2;
}

// "90", "90s", "15m", "1h", "7d": seconds from 1 to a year.
std::optional<long long> duration_of(const std::string& text) {
    if (text.empty()) return std::nullopt;
    long long unit = 1;
    std::string digits = text;
    switch (text.back()) {
        case 's':
            unit = 1;
            break;
        case 'm':
            unit = 60;
            break;
        case 'h':
            unit = 3600;
            break;
        case 'd':
            unit = 24 * 3600;
            break;
        default:
            break;
    }
    // A trailing unit letter is dropped before the digit check, while a bare number keeps all its
    // digits. "15m" gives 15 * 60 = 900 seconds, and "0" or a lone "s" is rejected.
    if (unit > 1 || text.back() == 's') digits.pop_back();
    // At most nine digits keep the product within long long even for days: 999999999 * 86400 is
    // about 8.6e13.
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const long long seconds = std::stoll(digits) * unit;
    if (seconds < 1 || seconds > kMaxAdvance) return std::nullopt;
    return seconds;
}

// The sim's clock after moving it on by seconds (0: as it is); nothing when it cannot be asked.
std::optional<std::string> move_clock(httplib::Client& sim, long long seconds) {
    // advance=0 leaves the clock as it is and only reads the time back.
    const auto answer = sim.Get("/control/clock?advance=" + std::to_string(seconds));
    if (!answer || answer->status != 200) return std::nullopt;
    std::string time = answer->body;
    while (!time.empty() && (time.back() == '\n' || time.back() == '\r')) time.pop_back();
    return time;
}

// The command's exit status, or -1 when it could not be started or did not exit.
int run_with_clock(const std::vector<char*>& command, const std::string& now) {
    // Set in this process's environment, which the child receives through environ.
    setenv("DELIST_NOW", now.c_str(), 1);
    pid_t child = 0;
    if (posix_spawnp(&child, command[0], nullptr, nullptr, command.data(), environ) != 0) return -1;
    int status = 0;
    // waitpid is retried when a signal interrupts it; any other failure gives -1.
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int run_clock_command(int argc, char** argv) {
    int port = 0;
    long long advance = 0;
    std::optional<long long> step;
    std::vector<char*> command;
    // Options start after argv[1]. Each option other than "--" consumes the next argument as its
    // value, and everything after "--" is the command.
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            command.assign(argv + i + 1, argv + argc);
            break;
        }
        if (i + 1 >= argc) return usage();
        const std::string value = argv[++i];
        if (arg == "--port") {
            port = std::atoi(value.c_str());
        } else if (arg == "--advance") {
            const auto seconds = duration_of(value);
            if (!seconds) return usage();
            advance = *seconds;
        } else if (arg == "--step") {
            step = duration_of(value);
            if (!step) return usage();
        } else {
            return usage();
        }
    }
    // A step needs a non-zero advance to split. An advance of 0 without a step only reads the time
    // once.
    if (port <= 0 || port > 65535 || (step && advance == 0)) return usage();
    const bool run_command = !command.empty();
    // posix_spawnp needs a null-terminated argument list.
    command.push_back(nullptr);

    httplib::Client sim("127.0.0.1", port);
    sim.set_connection_timeout(5);
    sim.set_read_timeout(30);
    int runs = 0;
    int failed = 0;
    long long left = advance;
    do {
        // With --advance 7d --step 2d the steps are 2, 2, 2 and 1 days; without a step the whole
        // advance is one request.
        const long long now_step = step ? std::min(*step, left) : left;
        const auto time = move_clock(sim, now_step);
        if (!time) {
            std::cerr << "market-sim clock: no market-sim answers on 127.0.0.1:" << port << "\n";
            return 1;
        }
        left -= now_step;
        if (run_command) {
            std::cerr << "market-sim clock: " << *time << "\n";
            ++runs;
            const int status = run_with_clock(command, *time);
            // A failing run does not stop the later steps.
            if (status != 0) {
                ++failed;
                std::cerr << "market-sim clock: " << command[0] << " exited "
                          << (status < 0 ? std::string("abnormally") : std::to_string(status))
                          << " at " << *time << "\n";
            }
        }
        if (left == 0) std::cout << *time << std::endl;
    } while (left > 0);
    if (failed > 0) {
        std::cerr << "market-sim clock: " << failed << " of " << runs << " runs failed\n";
        return 3;
    }
    return 0;
}

}  // namespace delist::sim
