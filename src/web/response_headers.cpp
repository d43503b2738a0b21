/*
 * Splits an answer's header block on CR LF: header_lines_of drops the first line and blank lines,
 * while scan_response_headers clears, then fills, the cookies and redirect address.
 */
#include "web/response_headers.hpp"

namespace delist {

Text header_lines_of(const Text& block) {
    Text lines;
    bool status_line = true;
    for (const Text& line : split_text(block, "\r\n")) {
        if (status_line) {
            status_line = false;
            continue;
        }
        if (!line.empty()) lines += line + "\r\n";
    }
    return lines;
}

void scan_response_headers(ObjectRequestOptions& options) {
    // Cleared first so nothing from a previous answer survives.
    options.new_cookies.clear();
    options.redirect_address.clear();
    for (const Text& line : split_text(options.response_headers, "\r\n")) {
        // A later Location line replaces an earlier one.
        if (find_text(line, "Location:") != -1) {
            const int colon = find_text(line, ":");
            options.redirect_address = trim_spaces(text_mid(line, colon + 1, text_length(line)));
        }
        if (find_text(line, "Set-Cookie") != -1) {
            Text cookie;
            const int name = find_text(line, "Set-Cookie:", 1, true);
            if (name != -1) {
                // 11 is the length of "Set-Cookie:". For "Set-Cookie: a=1; Path=/" this adds "a=1;
                // ".
                const int start = name + 11;
                const int end = find_text(line, ";", start);
                if (end != -1) cookie = trim_spaces(text_mid(line, start, end - start));
            }
            options.new_cookies += cookie + "; ";
        }
    }
}

}  // namespace delist
