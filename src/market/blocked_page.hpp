#pragma once
// A search page that is no result page may be the marketplace turning the reader away: a login
// page (a redirect to a login address, or a form asking for a password) or a human check (a
// slider or a captcha). Each is recognised by its structure, through the markers below.

#include <optional>

#include "market/failure.hpp"

namespace delist {

// In the address a redirect ended at: a login host or path.
inline constexpr const char* kLoginAddressMarker = "login";
// A form that asks for a password.
inline constexpr const char* kPasswordFieldMarker = "type=\"password\"";
// A verification script or element: a slider to drag, or a captcha to type.
inline constexpr const char* kSliderMarker = "slider";
inline constexpr const char* kCaptchaMarker = "captcha";

// login_page or human_check for a page without a result list that is one of these, else nullopt.
// final_address is where the request's redirects ended.
std::optional<FailureCause> blocked_cause(const Text& page, const Text& final_address);

}  // namespace delist
