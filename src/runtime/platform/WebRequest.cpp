/*
 * Fetches one http or https address on a worker thread while the game polls for the outcome. Get
 * checks the scheme, prepares libcurl and starts the worker, which runs the transfer through a
 * libcurl multi handle and collects the answer in a State shared by both sides. The worker sets
 * `done` last, and the accessors look at it first, so the plain result fields need no lock. Cancel
 * raises a flag that the worker's loop and both libcurl callbacks check; the destructor cancels
 * and then joins.
 */
#include "runtime/platform/WebRequest.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <mutex>
#include <system_error>

namespace rt {

struct WebRequest::State {
    std::string url;
    Limits limits;
    // Stored with release and loaded with acquire, so a poller that sees true also sees the
    // results written before it.
    std::atomic<bool> done{false};
    std::atomic<bool> cancelled{false};
    // Guards `multi` so that Cancel can wake the worker's wait while the handle exists.
    std::mutex wakeMutex;
    CURLM* multi = nullptr;
    // Written by the worker before `done`, read by the poller after it.
    bool ok = false;
    // WriteBody raises this because libcurl reports a refused write only as a general write error,
    // which would hide the real cause.
    bool tooLarge = false;
    long status = 0;
    std::string body;
    std::string error;
};

namespace {

// The accessors return references, so the "nothing yet" answer needs a string that outlives the
// call.
const std::string& Empty() {
    static const std::string empty;
    return empty;
}

bool HasWebScheme(const std::string& url) {
    const size_t colon = url.find("://");
    if (colon == std::string::npos) return false;
    std::string scheme = url.substr(0, colon);
    // Schemes ignore case, so "HTTPS" passes. The unsigned char parameter matters: tolower is
    // undefined for a negative char.
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme == "http" || scheme == "https";
}

void InitCurlOnce() {
    // Not thread-safe in every libcurl, so it runs once, from the first caller, before any
    // worker exists; never undone, since workers may still be winding down at exit.
    static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)init;
}

bool IsTlsFailure(CURLcode code) {
    switch (code) {
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CLIENTCERT:
        case CURLE_USE_SSL_FAILED:
            return true;
        default:
            return false;
    }
}

struct BodySink {
    std::string* body;
    bool* tooLarge;
    size_t maxBytes;
    const std::atomic<bool>* cancelled;
};

// Returning anything but n makes libcurl fail the transfer, which is how a cancel and an oversized
// body both stop it. The limit itself still fits: with maxBytes 8192 and 8000 bytes held, a piece
// of 192 is appended and one of 193 is refused.
size_t WriteBody(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    const size_t n = size * count;
    if (sink->cancelled->load(std::memory_order_relaxed)) return 0;
    if (sink->body->size() + n > sink->maxBytes) {
        *sink->tooLarge = true;
        return 0;  // aborts the transfer now instead of reading the rest
    }
    sink->body->append(data, n);
    return n;
}

// A nonzero return aborts the transfer. This catches a cancel while no body data is arriving, when
// WriteBody is not called.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(user)->load(std::memory_order_relaxed) ? 1 : 0;
}
}  // namespace

WebRequest::WebRequest(std::string url, Limits limits) : state_(std::make_shared<State>()) {
    state_->url = std::move(url);
    state_->limits = limits;
}

WebRequest::~WebRequest() {
    Cancel();
    // Requests that failed in Get have no thread to join. Destroying a thread that is still
    // joinable would end the program.
    if (worker_.joinable()) worker_.join();
}

std::shared_ptr<WebRequest> WebRequest::Get(std::string url, Limits limits) {
    std::shared_ptr<WebRequest> request(new WebRequest(std::move(url), limits));
    State& s = *request->state_;
    // Failures here take the same form as later ones, a finished request with an error, so callers
    // never get null.
    if (!HasWebScheme(s.url)) {
        s.error = "unsupported scheme (only http and https): " + s.url;
        s.done.store(true, std::memory_order_release);
        return request;
    }
    InitCurlOnce();
    try {
        // The lambda holds its own reference to the State and none to the request; capturing the
        // request would keep it alive and its destructor from cancelling.
        request->worker_ = std::thread([state = request->state_] { Run(state); });
    } catch (const std::system_error& e) {
        s.error = std::string("could not start the fetch: ") + e.what();
        s.done.store(true, std::memory_order_release);
    }
    return request;
}

void WebRequest::Run(const std::shared_ptr<State>& state) {
    State& s = *state;
    char errorText[CURL_ERROR_SIZE] = {};
    // libcurl keeps raw pointers to this sink, to errorText and to the State's strings, so they
    // must live until the easy handle is cleaned up below.
    BodySink sink{&s.body, &s.tooLarge, s.limits.maxBytes, &s.cancelled};

    CURL* easy = curl_easy_init();
    CURLM* multi = curl_multi_init();
    if (!easy || !multi) {
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
        s.error = "could not start the fetch";
        s.done.store(true, std::memory_order_release);
        return;
    }
    curl_easy_setopt(easy, CURLOPT_URL, s.url.c_str());
    // curl_easy_setopt is variadic and reads such options as long, hence the L on the constants.
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);  // no SIGALRM from a worker thread
    // A cancel during a name lookup leaves the lookup thread behind instead of waiting for it.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, s.limits.maxRedirects);
    if (s.limits.timeoutMs > 0) {
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, s.limits.timeoutMs);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, s.limits.timeoutMs);
    } else {
        // libcurl's own default gives up on a connect after five minutes; no limit means none.
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(INT32_MAX));
    }
    // A declared length over the limit fails before any of the body is read.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(s.limits.maxBytes));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &s.cancelled);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
    {
        // From here Cancel can wake the loop. A cancel that came earlier found no handle to wake,
        // but its flag is seen by the loop's first test.
        std::lock_guard<std::mutex> lock(s.wakeMutex);
        s.multi = multi;
    }
    curl_multi_add_handle(multi, easy);

    CURLcode result = CURLE_OK;
    bool finished = false;
    std::string failure;
    while (!s.cancelled.load()) {
        int running = 0;
        if (const CURLMcode mc = curl_multi_perform(multi, &running); mc != CURLM_OK) {
            failure = curl_multi_strerror(mc);
            break;
        }
        int left = 0;
        // perform only moves the transfer along; its outcome arrives as a message. The result is
        // copied at once, since the message does not survive removing the handle.
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg == CURLMSG_DONE) {
                result = msg->data.result;
                finished = true;
            }
        }
        if (finished) break;
        // Nothing is running and no result came, so waiting again would never end.
        if (running == 0) {
            failure = "the fetch ended without a result";
            break;
        }
        // Bounded wait; Cancel wakes it at once.
        curl_multi_poll(multi, nullptr, 0, 200, nullptr);
    }

    // Must be read while the easy handle exists. It stays 0 when no answer arrived.
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &s.status);
    {
        // Taking the lock waits for a Cancel that is in the middle of waking the handle; later
        // ones find null. Only then may the handle be destroyed.
        std::lock_guard<std::mutex> lock(s.wakeMutex);
        s.multi = nullptr;
    }
    curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);

    const std::string detail = errorText[0] ? std::string(": ") + errorText : std::string();
    // The order goes from the most specific cause to the least. A cancel also surfaces as an
    // aborted transfer or a failed write, and an oversized body as a failed write, so both are
    // tested before the general libcurl text. The HTTP status counts only once the transfer itself
    // succeeded: a 404 reads "HTTP 404" and keeps its page.
    if (s.cancelled.load()) {
        s.error = "cancelled";
    } else if (!failure.empty()) {
        s.error = failure;
    } else if (s.tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
        s.error = "the answer is larger than " + std::to_string(s.limits.maxBytes) + " bytes";
    } else if (result == CURLE_TOO_MANY_REDIRECTS) {
        s.error = "more than " + std::to_string(s.limits.maxRedirects) + " redirects";
    } else if (result == CURLE_OPERATION_TIMEDOUT) {
        s.error = "no answer within " + std::to_string(s.limits.timeoutMs) + " ms";
    } else if (result == CURLE_UNSUPPORTED_PROTOCOL) {
        s.error = std::string("unsupported protocol") +
                  detail;  // a redirect elsewhere, or not HTTP at all
    } else if (IsTlsFailure(result)) {
        s.error = std::string("TLS failure: ") + curl_easy_strerror(result) + detail;
    } else if (result != CURLE_OK) {
        s.error = std::string(curl_easy_strerror(result)) + detail;
    } else if (s.status < 200 || s.status > 299) {
        s.error = "HTTP " + std::to_string(s.status);
    } else {
        s.ok = true;
    }
    // A body cut short by a failure means nothing; an error page is still a whole answer.
    if (result != CURLE_OK || !failure.empty() || s.cancelled.load()) s.body.clear();
    // Nothing in the State may be written after this, since the poller now reads it without a
    // lock.
    s.done.store(true, std::memory_order_release);
}

bool WebRequest::done() const { return state_->done.load(std::memory_order_acquire); }
// done() comes first here and below: reading the other fields while the worker writes them would
// be a data race.
bool WebRequest::ok() const { return done() && state_->ok; }
long WebRequest::status() const { return done() ? state_->status : 0; }
const std::string& WebRequest::text() const { return done() ? state_->body : Empty(); }
const std::string& WebRequest::error() const { return done() ? state_->error : Empty(); }
const std::string& WebRequest::url() const { return state_->url; }

void WebRequest::Cancel() {
    if (done()) return;
    // The flag is set before the wake, so the worker finds it when it wakes. A wake sent between
    // two waits is not lost: libcurl makes the next wait return at once.
    state_->cancelled.store(true);
    std::lock_guard<std::mutex> lock(state_->wakeMutex);
    if (state_->multi) curl_multi_wakeup(state_->multi);
}

}  // namespace rt
