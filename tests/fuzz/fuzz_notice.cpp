// The notice file from an untrusted server: the notice and the status are cut from inside it.

#include <cstdint>
#include <cstdlib>

#include "market/notice_file.hpp"

namespace {

void check(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const delist::Text file(reinterpret_cast<const char*>(data), size);
    const delist::Notice notice = delist::parse_notice(file);
    check(notice.notice.size() <= file.size() && notice.status.size() <= file.size());
    check(file.find(notice.notice) != delist::Text::npos);
    check(file.find(notice.status) != delist::Text::npos);
    return 0;
}
