#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <thread>

namespace rt {

// What one fetch may take. Declared outside WebRequest so that it can be a default argument of
// WebRequest's own members.
struct WebRequestLimits {
    size_t maxBytes = 8192;  // a longer body fails the fetch as soon as it is seen
    long maxRedirects = 3;
    // For the whole fetch, redirects included; 0 waits for as long as the fetch takes (the
    // caller can still Cancel it, and dropping the request cancels it).
    long timeoutMs = 0;
};

// One HTTP(S) GET that runs in the background while the game polls it once a frame. Every
// way a fetch can go wrong (refused, closed, timed out when a limit is set, a TLS failure, too
// many redirects, a body over the limit, a scheme other than http or https) ends it as
// done() && !ok() with an error() a person can read; none of them can block the caller or
// outlive it. A server that never answers keeps the fetch running until it is cancelled.
//
// Results are read on the thread that polls: until done() they read as empty.
class WebRequest {
  public:
    using Limits = WebRequestLimits;

    static std::shared_ptr<WebRequest> Get(std::string url, Limits limits = {});

    WebRequest(const WebRequest&) = delete;
    WebRequest& operator=(const WebRequest&) = delete;
    // Dropping the last reference cancels a running fetch and waits for its worker, which
    // only takes until the worker next wakes (it is woken at once).
    ~WebRequest();

    bool done() const;
    // Done with a 2xx answer whose body fits the limit.
    bool ok() const;
    // The HTTP status of the last answer, 0 when none came.
    long status() const;
    // The body: the page for an answer of any status (so an error page can be shown or
    // logged), empty when the fetch failed before or while the body came.
    const std::string& text() const;
    // Empty when ok().
    const std::string& error() const;
    const std::string& url() const;
    // Ends a running fetch soon, as a failure; nothing once done.
    void Cancel();

  private:
    struct State;

    WebRequest(std::string url, Limits limits);
    static void Run(const std::shared_ptr<State>& state);

    // Shared with the worker, so the worker never touches this object.
    std::shared_ptr<State> state_;
    std::thread worker_;
};

}  // namespace rt
