// delist-cli: the search read, the distribution grids and the marks of the window, for scripts.

#include <CLI/CLI.hpp>
#include <iostream>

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
#include "cli/watch_command.hpp"

int main(int argc, char** argv) {
    using namespace delist::cli;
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

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help and version end well; every other parse error is a usage error.
        return app.exit(e) == 0 ? kExitOk : kExitUsage;
    } catch (const CliError& e) {
        std::cerr << "delist-cli: " << e.what() << '\n';
        return e.status();
    } catch (const std::exception& e) {
        std::cerr << "delist-cli: " << e.what() << '\n';
        return kExitFailure;
    }
    return run.exit_status;
}
