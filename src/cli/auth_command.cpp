/*
 * Implements the auth subcommands. login obtains an authorization code, either pasted by the user
 * or caught by a loopback redirect the browser is sent to, trades it for a seller session and
 * keeps that session in the secret store. status lists each kept shop with its session's end, and
 * logout forgets a named shop's session or, without --shop, the kept one. add_auth_command
 * registers the three under auth and gives them one AuthOptions through a shared_ptr the callbacks
 * hold, so parsing fills it before any callback reads it. login and logout end with a thrown
 * CliError, while status sets run.exit_status and goes on through the shops.
 */
#include "cli/auth_command.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <iostream>

#include "act/loopback_redirect.hpp"
#include "cli/seller_access.hpp"
#include "store/saved_reads.hpp"
#include "text/display_text.hpp"

namespace delist::cli {

namespace {

struct AuthOptions {
    std::string shop;
    bool paste = false;
    bool no_browser = false;
    int wait_seconds = 300;
};

// Beijing time of a Unix time (the machine's clock, as sessions keep it), as the store writes
// times.
std::string market_time_of(std::int64_t unix_seconds) {
    // shift is how far the given moment lies from the machine's clock now; applying it to the
    // current Beijing time gives that moment in Beijing time. A session ending 3600 s from now
    // prints as one hour after the present Beijing time.
    const std::int64_t shift = unix_seconds - std::time(nullptr);
    return format_date_time(add_to_time(beijing_clock_time(), 8, static_cast<int>(shift)));
}

// xdg-open in the background; the address is printed whatever becomes of it.
void open_browser(const std::string& address) {
    // Double fork: the child starts the grandchild that runs xdg-open and exits at once, so the
    // parent waits only on that short-lived child and never on the browser, and the grandchild
    // leaves no zombie behind.
    const pid_t child = fork();
    if (child == 0) {
        const pid_t grandchild = fork();
        if (grandchild == 0) {
            execlp("xdg-open", "xdg-open", address.c_str(), static_cast<char*>(nullptr));
            // Reached only when exec fails; _exit skips the atexit handlers and flushing of stdio
            // buffers copied from the parent.
            _exit(127);
        }
        _exit(0);
    }
    // When fork fails, no browser is opened, and the address printed before still lets the user go
    // on.
    if (child > 0) waitpid(child, nullptr, 0);
}

void keep(SecretStore& secrets, const OAuthClient& client, const SellerSession& session) {
    SellerSessions sessions(secrets, client);
    std::string why;
    if (!sessions.keep(session, why))
        throw CliError(kExitFailure, "cannot keep the session: " + why);
    std::cout << "authorized as " << visible_text(shop_words(session.nick)) << " until "
              << market_time_of(session.expires_at) << " (Beijing time); the session is kept in "
              << secrets.where() << '\n';
}

void run_login(const AuthOptions& options) {
    const std::unique_ptr<SecretStore> secrets = open_secrets();
    const OAuthClient client = own_application(secrets.get());
    if (options.paste) {
        std::cerr << "Open this address, authorize, and paste the code shown:\n"
                  << authorize_address(client, kPastedCodeRedirect, random_state()) << '\n'
                  << "code: " << std::flush;
        std::string code;
        std::getline(std::cin, code);
        while (!code.empty() && (code.back() == '\r' || code.back() == ' ')) code.pop_back();
        if (code.empty()) throw CliError(kExitFailure, "no code was pasted");
        // The same fixed redirect is used in the address and in the exchange, because the exchange
        // must name the redirect the code was issued for.
        const TokenAnswer answer = exchange_code(client, code, kPastedCodeRedirect);
        if (!answer.session) throw CliError(kExitFailure, "authorization failed: " + answer.error);
        return keep(*secrets, client, *answer.session);
    }
    // The listener is opened first, because its redirect_uri goes into the address the user is
    // sent to.
    LoopbackRedirect redirect;
    if (!redirect.ok())
        throw CliError(kExitFailure, "cannot listen on 127.0.0.1 for the answer; use --paste");
    // The state put in the address is passed to wait, so the answer can be matched to this
    // request.
    const std::string state = random_state();
    const std::string address = authorize_address(client, redirect.redirect_uri(), state);
    std::cerr << "Authorize Delist Planner in the browser at:\n" << address << '\n';
    if (!options.no_browser) open_browser(address);
    // --wait is limited to 1..3600 s, so the milliseconds (at most 3,600,000) fit in an int.
    const LoopbackRedirect::Result result = redirect.wait(state, options.wait_seconds * 1000);
    if (result.code.empty()) throw CliError(kExitFailure, "authorization failed: " + result.error);
    const TokenAnswer answer = exchange_code(client, result.code, redirect.redirect_uri());
    if (!answer.session) throw CliError(kExitFailure, "authorization failed: " + answer.error);
    keep(*secrets, client, *answer.session);
}

void run_status(CliRun& run) {
    // A session given in the environment takes precedence, and no store is opened.
    if (SellerSessions::from_environment()) {
        std::cout << "the session comes from DELIST_SESSION\n";
        return;
    }
    const std::unique_ptr<SecretStore> secrets = open_secrets();
    SellerSessions sessions(*secrets, own_application(secrets.get()));
    std::string why;
    const std::optional<std::vector<std::string>> shops = sessions.shops(why);
    // An empty list gets a hint to log in; when shops is nullopt, why keeps the reason shops gave.
    if (shops && shops->empty()) why = "not authorized (run: delist-cli auth login)";
    if (!shops || shops->empty()) {
        std::cout << visible_text(why) << '\n';
        run.exit_status = kExitFailure;
        return;
    }
    // One line a shop: its nick, its session's end and whether it still holds.
    for (const std::string& shop : *shops) {
        std::cout << visible_text(shop_words(shop)) << ": ";
        const std::optional<SellerSession> session = sessions.kept(shop, why);
        if (!session) {
            std::cout << visible_text(why) << '\n';
            run.exit_status = kExitFailure;
            continue;
        }
        // A session ending at this very second already counts as expired.
        const bool expired = session->expires_at <= std::time(nullptr);
        std::cout << (expired ? "expired " : "expires ") << market_time_of(session->expires_at)
                  << " (Beijing time)";
        if (!session->refresh_token.empty())
            std::cout << ", renewable until " << market_time_of(session->refresh_expires_at);
        std::cout << '\n';
        // An expired session makes the exit status 1, but the remaining shops are still listed.
        if (expired) run.exit_status = kExitFailure;
    }
    std::cout << "the sessions are kept in " << secrets->where() << '\n';
}

void run_logout(const AuthOptions& options) {
    const std::unique_ptr<SecretStore> secrets = open_secrets();
    SellerSessions sessions(*secrets, own_application(secrets.get()));
    std::string why;
    if (options.shop.empty()) {
        if (!sessions.forget(why)) {
            // Several shops and none named is the user's to choose.
            const std::optional<std::vector<std::string>> shops = sessions.shops(why);
            throw CliError(shops && shops->size() > 1 ? kExitUsage : kExitFailure,
                           "cannot forget the session: " + why);
        }
        std::cout << "logged out: the session is forgotten\n";
        return;
    }
    if (!sessions.forget(options.shop, why)) {
        const std::optional<std::vector<std::string>> shops = sessions.shops(why);
        // A shop not among the kept ones is a usage error (exit 2); a known shop, or a list that
        // cannot be read, gives exit 1.
        const bool unknown =
            shops && std::find(shops->begin(), shops->end(), options.shop) == shops->end();
        throw CliError(unknown ? kExitUsage : kExitFailure, "cannot forget the session: " + why);
    }
    std::cout << "logged out of " << visible_text(options.shop) << ": its session is forgotten\n";
}

}  // namespace

void add_auth_command(CLI::App& app, CliRun& run) {
    // Shared by the callbacks below, which outlive this function; each holds a copy of the
    // pointer.
    auto options = std::make_shared<AuthOptions>();
    CLI::App* auth =
        app.add_subcommand("auth", "The seller's authorization for acting on the shop");
    // Exactly one of login, status or logout must follow auth.
    auth->require_subcommand(1);
    CLI::App* login = auth->add_subcommand(
        "login",
        "Add a shop (or renew its session): authorize in the browser (a loopback "
        "redirect) or by pasting the code shown");
    login->add_flag("--paste", options->paste, "Paste the code the platform shows instead");
    login->add_flag("--no-browser", options->no_browser, "Print the address only");
    login->add_option("--wait", options->wait_seconds, "Seconds to wait for the browser")
        ->check(CLI::Range(1, 3600));
    login->callback([options] { run_login(*options); });
    auth->add_subcommand("status", "The authorized shops, each with its session's end")
        ->callback([&run] { run_status(run); });
    CLI::App* logout = auth->add_subcommand("logout", "Forget a shop's kept session");
    logout->add_option("--shop", options->shop, "The shop's nick; needed when several are kept");
    logout->callback([options] { run_logout(*options); });
}

}  // namespace delist::cli
