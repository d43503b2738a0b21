#include "store/digest_page.hpp"

#include <cstdio>
#include <string_view>
#include <system_error>

#include "analysis/heat_map_picture.hpp"
#include "store/atomic_file.hpp"
#include "text/display_text.hpp"
#include "text/encoding.hpp"

namespace delist {

namespace {

// Best slots outlined in a watch's heat map.
constexpr int kHeatMapMarks = 3;

constexpr const char* kStyle = R"css(
body { font-family: sans-serif; margin: 2em; color: #222; }
h1 { font-size: 1.4em; }
h2 { font-size: 1.15em; margin-top: 2em; border-bottom: 1px solid #ccc; }
table { border-collapse: collapse; margin: 0.5em 0 1em; }
th, td { border: 1px solid #ddd; padding: 0.2em 0.6em; text-align: left; }
th { background: #f2f2f2; }
td.number { text-align: right; }
.alert { color: #a40000; font-weight: bold; }
.problem { color: #8a5a00; }
figure { margin: 1em 0; }
)css";

// A title, nick or message longer than this is cut: the page stays readable whatever a
// listing holds.
constexpr std::size_t kMaxTextCharacters = 200;

std::string page_text(const std::string& utf8) {
    return xml_escaped(shortened(utf8, kMaxTextCharacters));
}

std::string cell(const std::string& text, bool number = false) {
    std::string html = number ? "<td class=\"number\">" : "<td>";
    html += page_text(text);
    html += "</td>";
    return html;
}

std::string header(std::initializer_list<const char*> names) {
    std::string html = "<tr>";
    for (const char* name : names) {
        html += "<th>";
        html += name;
        html += "</th>";
    }
    html += "</tr>\n";
    return html;
}

void item_table(std::string& html, const char* title, const ItemRows& rows) {
    if (rows.empty()) return;
    html += "<h3>";
    html += title;
    html += " (" + std::to_string(rows.size()) + ")</h3>\n<table>\n";
    html += header({"宝贝ID", "标题", "掌柜", "下架时间", "销量"});
    for (const ItemRow& row : rows) {
        html += "<tr>" + cell(utf8_of(row.item_id)) + cell(utf8_of(row.title)) +
                cell(utf8_of(row.nick)) + cell(utf8_of(row.delist_time)) +
                cell(utf8_of(row.sales), true) + "</tr>\n";
    }
    html += "</table>\n";
}

void moved_table(std::string& html, const std::vector<MovedItem>& moved) {
    if (moved.empty()) return;
    html += "<h3>换了时段 (" + std::to_string(moved.size()) + ")</h3>\n<table>\n";
    html += header({"宝贝ID", "标题", "掌柜", "原下架时间", "新下架时间", "销量变化"});
    for (const MovedItem& item : moved) {
        // Appended piece by piece: GCC 12 takes a literal + string at -O2 for an overlapping copy.
        std::string change = item.sales_change >= 0 ? "+" : "";
        change += std::to_string(item.sales_change);
        html += "<tr>" + cell(utf8_of(item.after.item_id)) + cell(utf8_of(item.after.title)) +
                cell(utf8_of(item.after.nick)) + cell(utf8_of(item.before.delist_time)) +
                cell(utf8_of(item.after.delist_time)) + cell(change, true) + "</tr>\n";
    }
    html += "</table>\n";
}

// The picture with every id and every reference to one prefixed, inside its tags only: a text
// that reads like a reference (a nick "url(#a)") stays as it is.
std::string scoped_ids(const std::string& svg, const std::string& prefix) {
    static constexpr std::string_view kMarks[] = {"id=\"", "url(#"};
    std::string out;
    out.reserve(svg.size() + svg.size() / 16);
    bool in_tag = false;
    for (const char c : svg) {
        // Attribute values and texts are escaped, so '<' and '>' only ever bound a tag.
        if (c == '<') in_tag = true;
        if (c == '>') in_tag = false;
        out += c;
        if (!in_tag) continue;
        for (const std::string_view mark : kMarks)
            if (out.ends_with(mark)) out += prefix;
    }
    return out;
}

// The week's heat map of the read for the watch's own items (a new item's, without them), its
// best slots or the plan's outlined; the SVG goes into the page as it is, without its prologue.
void heat_map(std::string& html, const WatchDigest& digest, const DateTime& at) {
    std::vector<OwnItemSales> own = digest.own;
    if (own.empty()) own.push_back(OwnItemSales(0, {}, {}, {}, 1));
    std::vector<int> numbers;
    for (const OwnItemSales& item : own) numbers.push_back(item.number);
    const Recommendation r = recommend(digest.read_rows, own, RecommendOptions{}, at);
    const HeatMapModel picture(r.table, heat_map_marks(r, numbers, kHeatMapMarks));
    std::string svg = heat_map_svg(picture, digest.entry);
    if (svg.starts_with("<?xml")) svg.erase(0, svg.find("?>") + 2);
    // Every picture names its legend's gradient alike; in one page each needs its own name.
    std::string prefix = "w";
    prefix += std::to_string(digest.id);
    prefix += '-';
    html += "<figure>";
    html += scoped_ids(svg, prefix);
    html += "</figure>\n";
}

void watch_section(std::string& html, const WatchDigest& digest, const DateTime& at) {
    html += "<h2>关注 " + std::to_string(digest.id) + ": " + page_text(utf8_of(digest.entry)) +
            "</h2>\n<p>";
    if (digest.read_id == 0) {
        html += "没有读到。";
    } else {
        html +=
            "读取 " + std::to_string(digest.read_id) + ", " + std::to_string(digest.rows) + " 行";
        if (digest.previous_read_id > 0)
            html += ", 与读取 " + std::to_string(digest.previous_read_id) + " 相比: 新出现 " +
                    std::to_string(digest.comparison.added.size()) + " 个, 已消失 " +
                    std::to_string(digest.comparison.gone.size()) + " 个, 换了时段 " +
                    std::to_string(digest.comparison.moved.size()) + " 个。";
        else
            html += "; 第一次读取, 还没有可对比的。";
    }
    html += "</p>\n";
    if (!digest.problem.empty())
        html += "<p class=\"problem\">" + page_text(digest.problem) + "</p>\n";
    if (!digest.alerts.empty()) {
        html += "<ul>\n";
        for (const WatchAlert& alert : digest.alerts)
            html += "<li class=\"alert\">" + page_text(utf8_of(alert.text)) + "</li>\n";
        html += "</ul>\n";
    }
    moved_table(html, digest.comparison.moved);
    item_table(html, "新出现", digest.comparison.added);
    item_table(html, "已消失", digest.comparison.gone);
    if (digest.read_id > 0) heat_map(html, digest, at);
}

}  // namespace

std::string digest_html(const std::vector<WatchDigest>& digests, const DateTime& at) {
    const std::string when = utf8_of(format_date_time(at));
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta "
        "charset=\"utf-8\">\n<title>关键词监控摘要 " +
        when + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n<h1>关键词监控摘要 " +
        when + " (北京时间)</h1>\n";
    if (digests.empty()) html += "<p>没有到期的关注。</p>\n";
    for (const WatchDigest& digest : digests) watch_section(html, digest, at);
    html += "</body>\n</html>\n";
    return html;
}

std::optional<std::filesystem::path> write_digest_page(const std::filesystem::path& dir,
                                                       const std::vector<WatchDigest>& digests,
                                                       const DateTime& at, std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        error = "cannot create the folder " + dir.string() + ": " + ec.message();
        return std::nullopt;
    }
    char name[96];
    std::snprintf(name, sizeof name, "digest-%04d%02d%02d-%02d%02d%02d.html", at.year, at.month,
                  at.day, at.hour, at.minute, at.second);
    const std::filesystem::path path = dir / name;
    AtomicFile file(path);
    if (file.ok()) file.stream() << digest_html(digests, at);
    if (!file.ok() || !file.commit()) {
        error = file.error();
        return std::nullopt;
    }
    return path;
}

}  // namespace delist
