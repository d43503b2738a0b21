#pragma once
// The zones the clock-dependent tests run under: the marketplace's own, one behind UTC by a whole
// day's worth of hours with daylight saving, and UTC itself. Answers must not depend on them.

#include <time.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace delist {

inline const char* const kMachineZones[] = {"Asia/Shanghai", "UTC", "America/Los_Angeles"};

// Sets the machine's zone (TZ) for a scope and puts the old one back.
class ZoneScope {
  public:
    explicit ZoneScope(const char* zone) {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneScope() {
        if (saved_) {
            setenv("TZ", saved_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    ZoneScope(const ZoneScope&) = delete;
    ZoneScope& operator=(const ZoneScope&) = delete;

  private:
    std::optional<std::string> saved_;
};

}  // namespace delist
