#include "market/blocked_page.hpp"

#include "web/http_request.hpp"

namespace delist {

namespace {

bool holds(const Text& text, const char* marker) {
    return find_text(text, marker, 1, true) != -1;
}

}  // namespace

std::optional<FailureCause> blocked_cause(const Text& page, const Text& final_address) {
    // A check comes before a login: a slider page may sit on a login host too.
    if (holds(page, kSliderMarker) || holds(page, kCaptchaMarker)) return FailureCause::human_check;
    // The query is left out: it may hold the keyword itself.
    const Text path = url_path(final_address);
    const Text where = url_host(final_address) + path.substr(0, path.find('?'));
    if (holds(where, kLoginAddressMarker) || holds(page, kPasswordFieldMarker))
        return FailureCause::login_page;
    return std::nullopt;
}

}  // namespace delist
