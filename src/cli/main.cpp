// delist-cli: the search read, the distribution grids and the marks of the window, for scripts.

#include <CLI/CLI.hpp>
#include <csignal>
#include <iostream>
#include <nlohmann/json.hpp>

#include "act/core_dumps.hpp"
#include "cli/auth_command.hpp"
#include "cli/cli_run.hpp"
#include "cli/export_command.hpp"
#include "cli/grid_command.hpp"
#include "cli/history_command.hpp"
#include "cli/interrupt_watch.hpp"
#include "cli/mark_command.hpp"
#include "cli/rank_command.hpp"
#include "cli/read_command.hpp"
#include "cli/recommend_command.hpp"
#include "cli/schedule_command.hpp"
#include "cli/shop_command.hpp"
#include "cli/store_command.hpp"
#include "cli/watch_command.hpp"
#include "text/display_text.hpp"

int main(int argc, char** argv) {
    using namespace delist::cli;
    delist::forbid_core_dumps();
    // A reader that goes away (| head -n1) makes the output fail, and every command ends with
    // exit 1 for it instead of dying by the signal midway through a save.
    std::signal(SIGPIPE, SIG_IGN);
    InterruptWatch interrupt_watch;
    CliRun run;
    run.interrupt_watch = &interrupt_watch;

    CLI::App app(
        "Delist Planner on the command line: read a keyword's competitors, spread them "
        "over the week's hours, mark the hours against your own item.",
        "delist-cli");
    app.set_version_flag("--version", "delist-cli " DELIST_VERSION);
    app.require_subcommand(1);
    add_read_command(app, run);
    add_grid_command(app, run);
    add_mark_command(app, run);
    add_recommend_command(app, run);
    add_export_command(app, run);
    add_history_command(app, run);
    add_shop_command(app, run);
    add_schedule_command(app, run);
    add_auth_command(app, run);
    add_watch_command(app, run);
    add_rank_command(app, run);
    add_effect_command(app, run);
    add_store_command(app, run);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help and version end well; every other parse error is a usage error.
        return app.exit(e) == 0 ? kExitOk : kExitUsage;
    } catch (const CliError& e) {
        // Messages carry what the marketplace and files said: shown, never obeyed.
        std::cerr << "delist-cli: " << delist::visible_text(e.what()) << '\n';
        return e.status();
    } catch (const nlohmann::json::exception& e) {
        // A file whose JSON has another shape than the command reads: said in words, without the
        // library's own codes.
        const std::string what = e.what();
        const std::size_t end = what.find("] ");
        std::cerr << "delist-cli: the JSON read has an unexpected shape ("
                  << delist::visible_text(end == std::string::npos ? what : what.substr(end + 2))
                  << ")\n";
        return kExitFailure;
    } catch (const std::exception& e) {
        std::cerr << "delist-cli: " << delist::visible_text(e.what()) << '\n';
        return kExitFailure;
    }
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "delist-cli: could not write the output\n";
        return kExitFailure;
    }
    return run.exit_status;
}
