/*
 * Words a request's failure: the outcome text when the request did not complete, "HTTP n" from
 * status 400 up, otherwise empty, which with_web_failure checks before appending.
 */
#include "market/web_failure.hpp"

namespace delist {

Text web_failure(const RequestResult& result) {
    if (!result.ok()) return outcome_text(result.outcome);
    if (result.status >= 400) return "HTTP " + int_to_text(static_cast<int>(result.status));
    return {};
}

Text with_web_failure(const Text& what, const RequestResult& result) {
    const Text why = web_failure(result);
    return why.empty() ? what : what + " (" + why + ")";
}

}  // namespace delist
