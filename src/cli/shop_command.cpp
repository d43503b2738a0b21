/*
 * Lists the seller's items on sale. Each item's facts are built twice, once as table cells and
 * once as JSON, and only the form the chosen format asks for is written. The shop client comes
 * from seller_access, and a client or item list that cannot be had ends the command with
 * kExitNothing. The options struct is shared with the CLI11 callback, so parsing fills it before
 * run_shop reads it.
 */
#include "cli/shop_command.hpp"

#include "cli/output.hpp"
#include "cli/seller_access.hpp"
#include "store/saved_reads.hpp"
#include "text/encoding.hpp"

namespace delist::cli {

namespace {

struct ShopOptions {
    std::string format;
    std::string output;
    std::string shop;
};

// Sunday comes first, so a weekday_of result of 0 gives Sun and 6 gives Sat.
constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// A default DateTime marks a time that could not be read, and it becomes an empty cell rather than
// a formatted zero date.
std::string time_text(const DateTime& t) {
    return t == DateTime{} ? std::string() : format_date_time(t);
}

void run_shop(const ShopOptions& options) {
    std::string why;
    std::optional<ShopClient> shop = shop_client(why, options.shop);
    if (!shop) throw CliError(kExitNothing, why);
    ShopFailure failure;
    const std::optional<std::vector<ShopItem>> items = shop->on_sale_items(failure);
    if (!items) throw CliError(kExitNothing, "the shop could not be read: " + failure.text());

    Table table;
    table.columns = {"item_id", "title", "num", "list_time", "delist_time", "weekday", "hour"};
    Json list = Json::array();
    for (const ShopItem& item : *items) {
        // A time the gateway wrote unreadably stays empty, and so do its weekday and hour.
        const bool delists = item.delist_time != DateTime{};
        const std::string weekday = delists ? kWeekdays[weekday_of(item.delist_time)] : "";
        const std::string hour = delists ? std::to_string(item.delist_time.hour) : "";
        // The second member of each cell is true only for the count and the hour, and false for
        // the text columns.
        table.rows.push_back({{item.id, false},
                              {utf8_of(item.title), false},
                              {std::to_string(item.num), true},
                              {time_text(item.list_time), false},
                              {time_text(item.delist_time), false},
                              {weekday, false},
                              {hour, true}});
        // In JSON a missing hour is null, while a missing weekday stays an empty string.
        list.push_back({{"item_id", item.id},
                        {"title", utf8_of(item.title)},
                        {"num", item.num},
                        {"list_time", time_text(item.list_time)},
                        {"delist_time", time_text(item.delist_time)},
                        {"weekday", weekday},
                        {"hour", delists ? Json(item.delist_time.hour) : Json()}});
    }
    Output output(options.output);
    // Any format result other than csv or table, JSON included, takes the default branch.
    switch (output.format(options.format)) {
        case OutputFormat::kCsv:
            write_csv(table, output.stream());
            break;
        case OutputFormat::kTable:
            write_aligned(table, output.stream());
            break;
        default:
            output.stream() << json_text(with_time_zone({{"items", list}}), 2) << '\n';
            break;
    }
    // finish is reached only after the whole document is written; an exception thrown earlier
    // skips it.
    output.finish();
}

}  // namespace

void add_shop_command(CLI::App& app, CliRun&) {
    // Shared ownership keeps the options alive inside the callback after add_shop_command returns.
    auto options = std::make_shared<ShopOptions>();
    CLI::App* shop = app.add_subcommand(
        "shop", "Your items on sale, with the weekday and hour each delists now (Beijing time)");
    // The accepted names come from format_names(false); a value outside them is rejected at parse
    // time.
    shop->add_option("--format", options->format,
                     "table (the default on a terminal), csv or json (otherwise)")
        ->check(CLI::IsMember(format_names(false)));
    add_output_option(shop, options->output);
    add_shop_option(*shop, options->shop);
    shop->callback([options] { run_shop(*options); });
}

}  // namespace delist::cli
