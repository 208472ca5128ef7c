// The package as the update server publishes it, checked against the local file: what the
// updater needs from the server to download it, show its progress and resume it.
#pragma once

#include <functional>
#include <string>

namespace release {

// Asks `url` for the package (`package`: the local file, a UTF-8 path): a HEAD, two Range requests
// (a middle range, and the last bytes as a resume asks for them, with If-Range naming the server's
// validator) and the whole download. problem(kind, text) is called for each check that fails, kind
// one of "published-unreachable", "published-length", "published-validator", "published-range",
// "published-download"; text says what the server did and what that does to the updater.
// Returns the number of checks that failed.
int CheckPublished(
    const std::string& url, const std::string& package,
    const std::function<void(const std::string& kind, const std::string& text)>& problem);

}  // namespace release
