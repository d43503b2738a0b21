/*
 * Builds the sim's pages as strings. search_page assembles a head, a navigation bar, a
 * g_page_config script whose auctions array repeats the listed items as JSON, a grid of item cards
 * and a pager, then pads with filler blocks until the page is large enough. The catalog's
 * repeating, linkless, injection and flood keyword classes change which of these parts appear and
 * what they hold. item_page picks a tmall or a plain layout and writes the item-information
 * address into its script; the foreign-address hook swaps in a caller-given address there. The
 * other functions return fixed answers shaped as the information calls, the notice file and the
 * robot-check pages.
 */
#include "sim_pages.hpp"

#include <algorithm>
#include <cstdio>

#include "sim_encoding.hpp"

namespace delist::sim {

namespace {

// Real result pages carry well over 100 KB of markup around the data.
constexpr std::size_t kSearchPageMinSize = 110 * 1024;

// Every pager link starts with this path, then adds the percent-encoded keyword, bcoffset=1 and
// s=<offset>.
const char* const kSearchPath = "/search?spm=a230r.1.16.2.OEsInA&promote=0&sort=renqi-desc&q=";

// Opens every page built here with a gbk meta charset; the title goes in as given, so callers pass
// GBK text.
std::string page_head(const std::string& title) {
    // The first link of the page has a query, as the live pages' stylesheet links do.
    return "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"gbk\">\n<title>" + title +
           "</title>\n<link rel=\"stylesheet\" "
           "href=\"//g.tbcdn.cn/tb/search/1.3.9/index.css?t=20130601\">\n"
           "<style>body{font:12px/1.5 tahoma,arial,'宋体';}.grid .item{float:left;width:220px;}"
           ".pager .item{display:inline-block;margin:0 2px;}</style>\n</head>\n<body>\n";
}

// The block number appears in data-index, in a first category link, and in a second link as the
// number followed by 1 (n=3 gives cat=3 and cat=31), so successive blocks differ.
std::string filler_block(int n) {
    const std::string k = std::to_string(n);
    return "<div class=\"m-related\" data-index=\"" + k +
           "\"><ul><li><a href=\"//s.taobao.com/list?cat=" + k + "&amp;rs=up\">相关类目 " + k +
           "</a></li><li><a href=\"//s.taobao.com/list?cat=" + k + "1&amp;rs=down\">热门推荐 " + k +
           "</a></li><li><span class=\"tag\">精选</span><span class=\"tag\">包邮</span>"
           "<span class=\"tag\">七天退换</span></li></ul></div>\n";
}

// One entry of the auctions array: nid is the item id, isTmall follows item.tmall, and
// comment_count is a third of sales rounded down (sales 100 gives "33"); category, location and
// shop scores are fixed.
std::string auction_json(const SimCatalog& catalog, const SimItem& item) {
    const std::string& nick = catalog.seller(item.seller).nick;
    return "{\"p4p\":\"\",\"nid\":\"" + item.id +
           "\",\"category\":\"50010850\",\"pid\":\"\",\"title\":\"" + item.title +
           "\",\"raw_title\":\"" + item.title +
           "\",\"pic_url\":\"\\/\\/g-search1.alicdn.com\\/img\\/bao\\/uploaded\\/i4\\/" + item.id +
           ".jpg\",\"detail_url\":\"\\/\\/item.taobao.com\\/item.htm?id=" + item.id +
           "&ns=1&abbucket=9\",\"view_price\":\"" + item.price +
           "\",\"view_fee\":\"0.00\",\"item_loc\":\"浙江 杭州\",\"view_sales\":\"" +
           std::to_string(item.sales) + "人付款\",\"comment_count\":\"" +
           std::to_string(item.sales / 3) + "\",\"nick\":\"" + nick +
           "\",\"shopcard\":{\"levelClasses\":[{\"levelClass\":\"icon-supple-level-jinguan\"}],"
           "\"isTmall\":" +
           (item.tmall ? "true" : "false") +
           ",\"delivery\":[480,1,1998],\"description\":[480,1,1998],\"service\":[479,1,1806]}}";
}

// The card links to the host the request was sent to, so a client following the link comes back to
// the sim for the item page; the ampersand is written as &amp; inside the attribute.
std::string item_card(const SimItem& item, const std::string& host) {
    return "<div class=\"item J_MouserOnverReq\"><div class=\"pic\"><a class=\"pic-link\" "
           "href=\"http://" +
           host + "/item.htm?id=" + item.id +
           "&amp;ns=1\" target=\"_blank\"><img class=\"J_ItemPic img\" "
           "src=\"//g-search1.alicdn.com/img/"
           "bao/uploaded/i4/" +
           item.id + ".jpg_180x180.jpg\" alt=\"" + item.title +
           "\"></a></div><div class=\"ctx-box\"><div class=\"row row-1\"><div "
           "class=\"price\"><span>"
           "&yen;</span><strong>" +
           item.price + "</strong></div><div class=\"deal-cnt\">" + std::to_string(item.sales) +
           "人付款</div></div><div class=\"row row-2 title\">" + item.title +
           "</div><div class=\"row row-3\"><div class=\"location\">浙江 "
           "杭州</div></div></div></div>\n";
}

// The fallback form: no id member, each item a "summary" block whose first link names the item.
std::string summary_card(const SimItem& item, const std::string& host) {
    return "<div class=\"summary\"><h3><a href=\"http://" + host + "/item.htm?id=" + item.id +
           "&ns=1\" target=\"_blank\">" + item.title + "</a></h3><div class=\"price\">" +
           item.price + "</div></div>\n";
}

// `next` is the offset the pager links to, or -1 for none.
std::string pager(const std::string& keyword, int offset, int total, int next) {
    // Pages count from 1: offset 80 with 40 items a page is page 3.
    const int page = offset / kItemsPerPage + 1;
    // Rounds up: total 81 gives 3 pages, total 80 gives 2, total 0 gives 0.
    const int pages = (total + kItemsPerPage - 1) / kItemsPerPage;
    std::string html = "<div class=\"pager\"><ul class=\"items\"><li class=\"item page-start\">";
    // The page-start entry is always written; it holds a link only when there is a next offset.
    if (next >= 0) {
        html += "<a class=\"J_Ajax num icon-tag\" href=\"" + std::string(kSearchPath) +
                percent_encode(keyword) + "&bcoffset=1&s=" + std::to_string(next) +
                "\"><span>下一页</span></a>";
    }
    html += "</li><li class=\"item page-next\"><span class=\"num\">" + std::to_string(page) + "/" +
            std::to_string(pages) + "</span></li></ul></div>\n";
    return html;
}

}  // namespace

// With `ranked` given, the catalog's keyword ids are not fetched and items are taken by index from
// `ranked`.
std::string search_page(const SimCatalog& catalog, const std::string& keyword, int offset,
                        const std::string& host, const std::vector<SimItem>* ranked) {
    const std::vector<std::string> ids =
        ranked != nullptr ? std::vector<std::string>() : catalog.keyword_ids(keyword);
    const int total = static_cast<int>(ranked != nullptr ? ranked->size() : ids.size());
    // A repeating keyword lists its first page again and again, and its pager leads back to it.
    const bool repeating = SimCatalog::is_repeating_keyword(keyword);
    // Clamping keeps the loop in range: an offset past the end gives first == total and no items,
    // a negative one gives 0.
    const int first = repeating ? 0 : std::clamp(offset, 0, total);
    const int last = std::min(first + kItemsPerPage, total);
    // A repeating keyword's pager points at the offset it was asked for while first stays 0, so
    // following it never leaves the first page. Otherwise, with total 100: offset 40 gives first
    // 40, last 80, next 80; offset 80 gives last 100 and next -1, so no link.
    const int next = repeating ? offset : (last < total ? last : -1);
    const bool linkless = SimCatalog::is_linkless_keyword(keyword);

    std::string html = page_head(keyword + "_淘宝搜索");
    html +=
        "<div id=\"page\"><div class=\"site-nav\"><a href=\"//www.taobao.com/\">淘宝网首页</a>"
        "<a href=\"//i.taobao.com/my_taobao.htm\">我的淘宝</a></div>\n";
    std::string cards;
    std::string auctions;
    // These entries come before any real item, each followed by a comma.
    if (SimCatalog::is_injection_keyword(keyword)) {
        // Texts in the id member that must never reach a request.
        for (const char* bogus : {"123\r\nX-Injected: yes", "1&method=taobao.user.get&nick=x",
                                  "12#frag", "abc", "", "123456789012345678901"}) {
            auctions += "{\"nid\":\"" + std::string(bogus) + "\"},";
        }
    }
    // Flood ids likewise go in ahead of the real items as bare nid entries, each with a trailing
    // comma.
    if (SimCatalog::is_flood_keyword(keyword)) {
        for (const std::string& id : catalog.flood_ids(keyword))
            auctions += "{\"nid\":\"" + id + "\"},";
    }
    for (int i = first; i < last; ++i) {
        const SimItem item = ranked != nullptr ? (*ranked)[static_cast<std::size_t>(i)]
                                               : *catalog.item(ids[static_cast<std::size_t>(i)]);
        if (linkless) {
            cards += summary_card(item, host);
        } else {
            cards += item_card(item, host);
            // The injection and flood entries already end in a comma and a real entry does not, so
            // the comma is added only after a real entry.
            if (!auctions.empty() && auctions.back() != ',') auctions += ",";
            auctions += auction_json(catalog, item);
        }
    }
    // A linkless page carries no script at all, so its summary cards are the only place the items
    // appear.
    if (!linkless) {
        html +=
            "<script>\n    g_page_config = {\"pageName\":\"mainsrp\",\"mods\":{\"itemlist\":"
            "{\"status\":\"show\",\"data\":{\"postFeeText\":\"运费\",\"auctions\":[" +
            auctions + "]}},\"pager\":{\"data\":{\"pageSize\":40,\"totalPage\":" +
            std::to_string((total + kItemsPerPage - 1) / kItemsPerPage) +
            ",\"currentPage\":" + std::to_string(first / kItemsPerPage + 1) +
            ",\"totalCount\":" + std::to_string(total) + "}}}};\n</script>\n";
    }
    html += "<div class=\"grid g-clearfix\">\n" + cards + "</div>\n";
    // The pager gets `first` rather than the asked offset, which keeps a repeating keyword's label
    // at page 1.
    html += pager(keyword, first, total, next);
    // Filler is appended whole, so the page may end somewhat above the minimum; blocks are
    // numbered from 1.
    for (int n = 1; html.size() < kSearchPageMinSize; ++n) html += filler_block(n);
    html += "</div>\n</body>\n</html>\n";
    return html;
}

// Looks the item up and its seller's nick in the catalog, then builds the page through the
// overload below; an unknown id gives the empty string.
std::string item_page(const SimCatalog& catalog, const std::string& id, const std::string& host,
                      const std::string& foreign_info) {
    const auto found = catalog.item(id);
    if (!found) return {};
    return item_page(*found, catalog.seller(found->seller).nick, host, foreign_info);
}

std::string item_page(const SimItem& item, const std::string& nick, const std::string& host,
                      const std::string& foreign_info) {
    // For this hook the information address in the script is foreign_info itself instead of the
    // sim's own address.
    const bool foreign = item.hook == ItemHook::foreign_info;
    std::string html;
    // Tmall items name their information address as initApi inside TShop.Setup, next to a location
    // address on the same host; other items name it as apiItemInfo in g_config. Both addresses
    // carry itemId and sellerId.
    if (item.tmall) {
        html = page_head(item.title + "-tmall.com天猫");
        html += "<div id=\"J_DetailMeta\"><div class=\"tb-detail-hd\"><h1>" + item.title +
                "</h1></div><div class=\"slogo\"><a class=\"slogo-shopname\">" + nick +
                "</a></div></div>\n<script>\nTShop.Setup({\n    \"api\" : {\n"
                "        \"descUrl\" : \"//dsc.taobaocdn.com/i4/" +
                item.id +
                "/desc.jpg\",\n"
                "        \"initApi\" : \"" +
                (foreign ? foreign_info
                         : "http://" + host + "/tmall/init?itemId=" + item.id +
                               "&sellerId=" + std::to_string(item.seller)) +
                "\",\n"
                "        \"changeLocationApi\" : \"http://" +
                host + "/tmall/location?itemId=" + item.id +
                "\"\n    },\n    \"itemDO\" : {\"itemId\":\"" + item.id + "\",\"title\":\"" +
                item.title + "\",\"reservePrice\":\"" + item.price + "\"}\n});\n</script>\n";
    } else {
        html = page_head(item.title + "-淘宝网");
        html += "<div id=\"detail\"><div class=\"tb-detail-hd\"><h3 class=\"tb-main-title\">" +
                item.title + "</h3></div><div class=\"tb-shop-name\"><a>" + nick +
                "</a></div></div>\n<script>\n g_config = {\"itemId\":\"" + item.id +
                "\",\"sellerNick\":\"" + nick + "\",\"apiItemInfo\":\"" +
                (foreign ? foreign_info
                         : "http://" + host + "/info/item?itemId=" + item.id +
                               "&sellerId=" + std::to_string(item.seller)) +
                "\",\"price\":\"" + item.price + "\"};\n</script>\n";
    }
    // Item pages get a fixed 40 filler blocks rather than being padded to a size.
    for (int n = 1; n <= 40; ++n) html += filler_block(n);
    html += "</body>\n</html>\n";
    return html;
}

// A callback call with unquoted keys; stock is fixed at 200 and both sold counts equal item.sales.
std::string shop_info_answer(const SimItem& item) {
    const std::string sales = std::to_string(item.sales);
    // Odd items carry blanks around the number, as some live answers do.
    const std::string quanity = item.sales % 2 ? " " + sales + " " : sales;
    return "onSibRequestSuccess({code:{code:0,message:\"SUCCESS\"},data:{dynStock:{stock:200,"
           "sellableQuantity:200},soldQuantity:{confirmGoodsCount:" +
           sales + ",soldTotalCount:" + sales + "},quanity:" + quanity +
           ",deliveryFee:{data:{}}}});";
}

// Plain JSON, unlike shop_info_answer; sellCount is item.sales and the price is the item's text as
// stored.
std::string tmall_info_answer(const SimItem& item) {
    return "{\"defaultModel\":{\"sellCountDO\":{\"sellCount\":" + std::to_string(item.sales) +
           "},\"deliveryDO\":{\"areaId\":330100},\"itemPriceResultDO\":{\"price\":\"" + item.price +
           "\"}},\"isSuccess\":true}";
}

// The status goes inside the second marked block and is ended by "&"; the first block is fixed
// text.
std::string notice_file(const std::string& status) {
    return "////广告开始\r\n广告=欢迎使用本软件，祝您生意兴隆！&\r\n////广告结束\r\n"
           "////开始\r\n状态=" +
           status + "&\r\n////结束\r\n";
}

// A form posting loginId and password to /member/login.jhtml.
std::string login_page() {
    return "<!DOCTYPE html><html><head><meta charset=\"gbk\"><title>登录</title></head><body>"
           "<form id=\"login-form\" action=\"/member/login.jhtml\" method=\"post\">"
           "<input type=\"text\" name=\"loginId\"><input type=\"password\" name=\"password\">"
           "<button type=\"submit\">登录</button></form></body></html>";
}

// Loads /verify/slider.js and calls verifySlider on the slider-check container.
std::string slider_page() {
    return "<!DOCTYPE html><html><head><meta charset=\"gbk\"><title>验证</title>"
           "<script src=\"/verify/slider.js\"></script></head><body>"
           "<div id=\"slider-check\">请按住滑块, 拖动到最右边</div>"
           "<script>verifySlider({container: \"slider-check\"});</script></body></html>";
}

}  // namespace delist::sim
