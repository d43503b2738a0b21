// A traffic file and an hour list come from users: any bytes either give a curve of 24 finite,
// non-negative shares summing to 100 (or a reason why not), and an hour set that reads back the
// same when written as a list, never a crash.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "analysis/recommend.hpp"
#include "analysis/traffic_curve.hpp"

namespace {

void check(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string content(reinterpret_cast<const char*>(data), size);

    std::string error;
    if (const auto curve = delist::parse_traffic_curve(content, error)) {
        double sum = 0;
        for (const double share : *curve) {
            check(std::isfinite(share) && share >= 0);
            sum += share;
        }
        check(std::abs(sum - 100.0) < 1e-6);
    } else {
        check(!error.empty());
    }

    if (const auto hours = delist::parse_hour_list(content)) {
        std::string list;
        for (int hour = 0; hour < 24; ++hour) {
            if (!(*hours)[hour]) continue;
            if (!list.empty()) list += ",";
            list += std::to_string(hour);
        }
        check(delist::parse_hour_list(list) == hours);
    }
    return 0;
}
