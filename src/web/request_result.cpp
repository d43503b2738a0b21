/*
 * Maps each request outcome to a fixed ASCII code and back. outcome_from_code finds a code by
 * trying every outcome through outcome_code in turn.
 */
#include "web/request_result.hpp"

namespace delist {

const char* outcome_code(RequestOutcome outcome) {
    switch (outcome) {
        case RequestOutcome::ok:
            return "ok";
        case RequestOutcome::no_connection:
            return "no_connection";
        case RequestOutcome::connect_timeout:
            return "connect_timeout";
        case RequestOutcome::idle_timeout:
            return "idle_timeout";
        case RequestOutcome::total_timeout:
            return "total_timeout";
        case RequestOutcome::too_slow:
            return "too_slow";
        case RequestOutcome::too_large:
            return "too_large";
        case RequestOutcome::truncated:
            return "truncated";
        case RequestOutcome::bad_answer:
            return "bad_answer";
        case RequestOutcome::corrupt_compressed:
            return "corrupt_compressed";
        case RequestOutcome::too_many_redirects:
            return "too_many_redirects";
        case RequestOutcome::refused_redirect:
            return "refused_redirect";
        case RequestOutcome::bad_certificate:
            return "bad_certificate";
        case RequestOutcome::refused_address:
            return "refused_address";
        case RequestOutcome::control_character:
            return "control_character";
        case RequestOutcome::unsupported_method:
            return "unsupported_method";
        case RequestOutcome::aborted:
            return "aborted";
        case RequestOutcome::skipped:
            return "skipped";
        case RequestOutcome::failed:
            return "failed";
    }
    // Reached only by a value outside the enumerators, for example one cast from an integer, which
    // also reads as failed.
    return "failed";
}

std::optional<RequestOutcome> outcome_from_code(std::string_view code) {
    // The search relies on the outcomes running without gaps from 0 and on failed being the last
    // of them; an outcome declared after failed would never be found.
    for (int i = 0; i <= static_cast<int>(RequestOutcome::failed); ++i) {
        const auto outcome = static_cast<RequestOutcome>(i);
        // The match is exact and case-sensitive, so "OK" gives nullopt.
        if (code == outcome_code(outcome)) return outcome;
    }
    return std::nullopt;
}

}  // namespace delist
