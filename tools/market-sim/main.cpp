// market-sim: the local marketplace. Prints its port on the first line, then serves until killed.
// `market-sim clock ...` moves a running one's clock instead.

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>

#include "market_sim.hpp"
#include "sim_clock_command.hpp"
#include "sim_encoding.hpp"
#include "sim_shop.hpp"

namespace {

// Lists the accepted flags on stderr and returns 2, the exit code main gives for any malformed
// argument.
int usage() {
    std::cerr
        << "usage: market-sim [--port N] [--latency-ms N] [--connect-latency-ms N] [--seed N]"
           " [--notice-status TEXT] [--no-gzip] [--gateway-error CODE:MSG]"
           " [--session-seconds N] [--fail-listing N] [--in-flight-limit N]"
           " [--unavailable-percent P] [--block login|slider] [--block-after N] [--moved]"
           " [--ranking STRENGTH]"
           " [--late-apply METHOD:MS] [--state FILE]\n"
           "       market-sim clock --port N [--advance TIME [--step TIME]] [-- COMMAND...]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // The clock subcommand runs entirely in run_clock_command and never starts a server.
    if (argc > 1 && std::strcmp(argv[1], "clock") == 0)
        return delist::sim::run_clock_command(argc, argv);
    delist::sim::MarketSimOptions options;
    std::string gateway_error;
    int session_seconds = 0;
    int fail_listing = 0;
    int in_flight_limit = 0;
    double unavailable_percent = 0;
    delist::sim::SimBlock block = delist::sim::SimBlock::kNone;
    int block_after = 0;
    bool moved = false;
    std::optional<double> ranking;
    std::string late_method;
    int late_ms = 0;
    std::string state_file;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Every flag except --no-gzip and --moved takes a value. A valued flag in last position
        // falls through to usage.
        const bool has_value = i + 1 < argc;
        if (arg == "--no-gzip") {
            options.gzip = false;
        } else if (arg == "--moved") {
            moved = true;
        } else if (!has_value) {
            return usage();
        } else if (arg == "--port") {
            // atoi reads non-numeric text as 0, and port 0 lets MarketSim pick any free port.
            options.port = std::atoi(argv[++i]);
        } else if (arg == "--latency-ms") {
            options.latency_ms = std::atoi(argv[++i]);
        } else if (arg == "--connect-latency-ms") {
            options.connect_latency_ms = std::atoi(argv[++i]);
        } else if (arg == "--ranking") {
            char* end = nullptr;
            const double value = std::strtod(argv[++i], &end);
            // The whole argument must parse as a number from 0 to 100. "!(value >= 0)" also turns
            // away NaN, so "50" is taken while "50x", "nan" and "101" are refused.
            if (*end != '\0' || !(value >= 0) || value > 100) return usage();
            ranking = value;
        } else if (arg == "--seed") {
            // There is no end check, so text that is not digits becomes seed 0.
            options.seed = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--session-seconds") {
            session_seconds = std::atoi(argv[++i]);
            // Unlike most numeric flags here, zero and negative values are refused.
            if (session_seconds <= 0) return usage();
        } else if (arg == "--fail-listing") {
            fail_listing = std::atoi(argv[++i]);
        } else if (arg == "--in-flight-limit") {
            in_flight_limit = std::atoi(argv[++i]);
        } else if (arg == "--unavailable-percent") {
            unavailable_percent = std::atof(argv[++i]);
            // Given as a percentage; it is divided by 100 into a share further down.
            if (unavailable_percent < 0 || unavailable_percent > 100) return usage();
        } else if (arg == "--block") {
            const std::string kind = argv[++i];
            if (kind == "login") {
                block = delist::sim::SimBlock::kLoginRedirect;
            } else if (kind == "slider") {
                block = delist::sim::SimBlock::kSlider;
            } else {
                return usage();
            }
        } else if (arg == "--block-after") {
            block_after = std::atoi(argv[++i]);
        } else if (arg == "--late-apply") {
            const std::string value = argv[++i];
            const std::size_t colon = value.find(':');
            if (colon == std::string::npos) return usage();
            late_method = value.substr(0, colon);
            // "m:250" gives method "m" and 250 ms. An empty method, a missing colon, or a number
            // that is not positive is refused.
            late_ms = std::atoi(value.c_str() + colon + 1);
            if (late_method.empty() || late_ms <= 0) return usage();
        } else if (arg == "--state") {
            state_file = argv[++i];
        } else if (arg == "--gateway-error") {
            gateway_error = argv[++i];
        } else if (arg == "--notice-status") {
            // Given in the terminal's UTF-8; the notice file is GBK.
            options.notice_status = delist::sim::gbk_from_utf8(argv[++i]);
        } else {
            return usage();
        }
    }

    // The signals are blocked before MarketSim starts any thread, so every server thread inherits
    // the mask. SIGINT and SIGTERM then only reach this thread's sigwait.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // the server threads inherit the mask

    try {
        delist::sim::MarketSim sim(options);
        if (!gateway_error.empty()) {
            // The code is the text before the first colon and the message is the rest. "500:busy"
            // gives 500 and "busy"; with no colon the message is empty.
            const std::size_t colon = gateway_error.find(':');
            const int code = std::atoi(gateway_error.substr(0, colon).c_str());
            const std::string msg =
                colon == std::string::npos ? "" : gateway_error.substr(colon + 1);
            // A code that is not positive, or a message containing a double quote or a backslash,
            // is refused.
            if (code <= 0 || msg.find_first_of("\"\\") != std::string::npos) return usage();
            // The empty method name makes the error apply to every gateway method.
            sim.set_gateway_error({}, code, msg);
        }
        if (session_seconds > 0) sim.shop().set_session_seconds(session_seconds);
        sim.shop().fail_listing(fail_listing);
        if (!late_method.empty()) sim.shop().apply_late(late_method, late_ms);
        // A state file that keep_state rejects ends the run with exit code 1 before the port is
        // printed.
        if (!state_file.empty() && !sim.shop().keep_state(state_file)) {
            std::cerr << "market-sim: " << state_file << " is not a state this sim wrote\n";
            return 1;
        }
        sim.set_in_flight_limit(in_flight_limit);
        // Percent becomes a share from 0 to 1, and refusals carry a Retry-After of one second.
        sim.set_unavailable_share(unavailable_percent / 100.0, 1);
        sim.set_block(block, block_after);
        sim.set_moved(moved);
        sim.set_ranking(ranking);
        // std::endl flushes, so a parent reading the first line of output learns the port at once.
        std::cout << sim.port() << std::endl;
        int received = 0;
        // Blocks until SIGINT or SIGTERM. Leaving the try block then destroys sim, which stops the
        // server.
        sigwait(&signals, &received);
    } catch (const std::exception& error) {
        // Construction errors, such as a failed bind, are reported and give exit code 1.
        std::cerr << error.what() << "\n";
        return 1;
    }
    return 0;
}
