// Reading a JSON-lines rows file as grid, mark and recommend do: files of 10,000 to a million
// rows, each row with all ten fields as read writes them. The time per row must not grow with
// the file.

#include <chrono>
#include <cstdio>
#include <string>

#include "store/read_document.hpp"

namespace {

std::string rows_file(int rows) {
    std::string content;
    for (int i = 1; i <= rows; ++i) {
        const std::string n = std::to_string(i);
        content +=
            "{\"row_no\":\"" + n +
            "\",\"title\":\"\xE8\xBF\x9E\xE8\xA1\xA3\xE8\xA3\x99 \xE5\xA4\x8F\xE5\xAD\xA3 "
            "\xE9\x9F\xA9\xE7\x89\x88 " +
            n + "\",\"nick\":\"shop" + std::to_string(i % 997) +
            "\",\"level\":\"\xE4\xB8\x89\xE5\xBF\x83\",\"list_time\":\"2026-02-24 10:15:00\","
            "\"delist_time\":\"2026-03-03 10:15:00\",\"time_left\":\"1\xE5\xA4\xA9"
            "2\xE5\xB0\x8F"
            "\xE6\x97\xB6\",\"price\":\"99.00\",\"sales\":\"" +
            std::to_string(i % 5000) + "\",\"item_id\":\"" + std::to_string(520000000000LL + i) +
            "\"}\n";
    }
    return content + "{\"status\":{\"pages_total\":6,\"pages_read\":6}}\n";
}

}  // namespace

int main() {
    std::printf("%10s  %10s  %9s  %12s\n", "rows", "MB", "seconds", "us per row");
    for (const int rows : {10'000, 40'000, 250'000, 1'000'000}) {
        const std::string content = rows_file(rows);
        const auto start = std::chrono::steady_clock::now();
        const delist::ReadDocument document = delist::parse_rows_file(content);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (document.rows.size() != static_cast<std::size_t>(rows)) {
            std::printf("read %zu rows of %d\n", document.rows.size(), rows);
            return 1;
        }
        std::printf("%10d  %10.1f  %9.2f  %12.2f\n", rows, content.size() / 1e6, took.count(),
                    took.count() * 1e6 / rows);
    }
    std::printf(
        "target: a million rows in at most 10 s, the time per row about the same for "
        "every size\n");
    return 0;
}
