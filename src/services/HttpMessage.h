#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace svc {

// One request as the routes see it, whatever carried it: the front end fills it from a
// socket, tests and the fuzzer fill it by hand, and all go through the same routes.
struct HttpRequest {
    std::string method;
    std::string path;                                          // percent-decoded, without the query
    std::vector<std::pair<std::string, std::string>> query;    // decoded, in order
    std::vector<std::pair<std::string, std::string>> headers;  // as received
    std::string body;
    std::string remoteAddress;  // the client's address as the server trusts it

    // The first header of that name (case-insensitive), or null.
    const std::string* Header(std::string_view name) const;
    bool HasParam(std::string_view key) const;
    // The first value of `key`, or empty.
    std::string Param(std::string_view key) const;
    std::vector<std::string> Params(std::string_view key) const;
};

struct HttpResponse {
    int status = 200;
    std::string contentType;  // empty: no body
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// "%41" -> "A"; a '%' not followed by two hex digits stays as it is. `plusIsSpace` for
// query strings, where forms send a blank as '+'.
std::string PercentDecode(std::string_view text, bool plusIsSpace);

// Splits a request target ("/v1/ads?unit=a&format=banner") into the decoded path and query.
void SetTarget(HttpRequest& request, std::string_view target);

bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// The text with every control byte (and DEL, and backslash) written as \xNN, so a logged
// value can never start a line of its own or drive the terminal that shows the log.
std::string EscapeForLog(std::string_view text);

}  // namespace svc
