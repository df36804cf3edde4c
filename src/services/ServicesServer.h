#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "services/ServicesStore.h"

namespace svc {

struct ServerOptions {
    // The body of GET /v1/version: the version published in the store.
    std::string publishedVersion;
    // One line per request (method, path, status), never a body or a header.
    std::function<void(const std::string&)> log;
    // Both set: serve HTTPS with this certificate chain and private key (PEM files), so
    // passwords and tokens never cross a network in the clear.
    std::string tlsCertFile;
    std::string tlsKeyFile;
    // House ads for GET /v1/ads (see ApiOptions). Empty: never a fill.
    std::string adsFolder;

    // Reverse proxies whose X-Forwarded-For names the client: for a connection from one of
    // these addresses, the client is the last address in that header that is not a trusted
    // proxy itself. Anyone else's header is ignored. With a proxy set, the per-address
    // connection limit is left to the proxy, since all its clients share its address.
    std::vector<std::string> trustedProxies;

    // --- what one client can hold ---
    // Open connections in all, and from one address; beyond them a connection is closed as
    // soon as it is accepted.
    unsigned maxConnections = 4096;
    unsigned maxConnectionsPerAddress = 32;
    // From a connection's start, or the end of its previous answer, to the end of the next
    // request's headers; this also ends idle keep-alive connections.
    int headerTimeoutMs = 10'000;
    // From a request's first line to the end of its body, and from the start of an answer to
    // its last byte. Unlike a read timeout, a byte now and then does not restart these.
    int requestTimeoutMs = 30'000;
    // Request bodies held by the server at once, over every connection; a body that does not
    // fit is refused with 503 before it is read.
    std::size_t maxBodyBytesHeld = std::size_t{256} << 20;
    int listenBacklog = 4096;

    // --- who does the work ---
    // Threads for ordinary requests (0: one per core, at least 4).
    unsigned workers = 0;
    // Requests waiting for a worker; beyond them the answer is 503.
    std::size_t maxQueued = 1024;
    // Password hashes (sign-ups and sign-ins) run in a pool of their own, sized so that their
    // memory stays under this, so cheap requests never wait behind them.
    std::size_t hashMemoryBytes = std::size_t{384} << 20;
    std::size_t maxHashesQueued = 256;
};

// zandokai-services' HTTP front end: one event thread holds every connection, so a slow or
// idle client costs a connection slot and never a thread; complete requests go to a worker
// pool, and password hashing to a bounded pool of its own.
class ServicesServer {
  public:
    ServicesServer(ServicesStore& store, ServerOptions options);
    ~ServicesServer();
    ServicesServer(const ServicesServer&) = delete;
    ServicesServer& operator=(const ServicesServer&) = delete;

    // False when the TLS certificate or key did not load.
    bool Ready() const;
    // Binds `address`:`port` (0 picks a free port) and starts taking connections; the bound
    // port, or -1 when it failed.
    int Bind(const std::string& address, int port);
    // Serves until Stop; false when the server never started.
    bool Serve();
    // Safe from any thread (a signal watcher, a test). Serve returns within a few seconds
    // whatever is in flight: queued requests are answered 503, running ones finish.
    void Stop();

  private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace svc
