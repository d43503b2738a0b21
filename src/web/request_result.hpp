#pragma once
// What became of one request: the HTTP status, the body when it arrived whole, and an outcome
// that names what went wrong otherwise.

#include <optional>
#include <string_view>

#include "text/text.hpp"

namespace delist {

enum class RequestOutcome {
    ok,                  // the whole answer arrived (whatever its HTTP status)
    no_connection,       // the host could not be resolved or refused the connection
    connect_timeout,     // no connection within the connect time-out
    idle_timeout,        // nothing arrived for the idle time-out
    total_timeout,       // the request as a whole took too long
    too_slow,            // bytes kept coming, but below the minimum speed
    too_large,           // the answer (body, headers or inflated body) is over its bound
    truncated,           // the answer ended before it was whole
    bad_answer,          // the answer is not well-formed HTTP (for example bad chunked framing)
    corrupt_compressed,  // the compressed data are damaged or not compressed data at all
    too_many_redirects,  // redirects went on past the limit
    refused_redirect,    // a redirect that would leave https for http, or leave the host
    bad_certificate,     // the server's certificate is not trusted, or not for its name
    refused_address,     // the address cannot be used
    control_character,   // a request line or header would have carried CR, LF or NUL
    unsupported_method,  // the direct routine sends only GET and POST
    aborted,             // the abort switch ended the request
    skipped,             // not asked: the host had blocked the read
    failed,              // any other failure of the transfer
};

struct RequestResult {
    RequestOutcome outcome = RequestOutcome::failed;
    long status = 0;        // HTTP status of the last answer; 0 when none arrived
    Bytes body;             // the whole body; empty unless the outcome is ok
    Text response_headers;  // raw header block of the last answer, as far as it arrived
    Text final_address;     // the address the last answer came from, after redirects

    bool ok() const { return outcome == RequestOutcome::ok; }
};

// A stable ASCII name for the command line and JSON, such as "idle_timeout"; the window and the
// command line tell outcomes in their own words.
const char* outcome_code(RequestOutcome outcome);
// The outcome of a code; nullopt for any other text.
std::optional<RequestOutcome> outcome_from_code(std::string_view code);

}  // namespace delist
