#pragma once
// The watches' digest as a web page that opens from the file system with no network: the CSS and
// the heat maps (SVG) are in the page and nothing is fetched from anywhere.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "store/watch_digest.hpp"

namespace delist {

std::string digest_html(const std::vector<WatchDigest>& digests, const DateTime& at);

// Writes DIR/digest-YYYYMMDD-HHMMSS.html (the run's Beijing time) whole; its path, or nothing
// with error set.
std::optional<std::filesystem::path> write_digest_page(const std::filesystem::path& dir,
                                                       const std::vector<WatchDigest>& digests,
                                                       const DateTime& at, std::string& error);

}  // namespace delist
