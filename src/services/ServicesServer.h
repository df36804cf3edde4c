#pragma once
#include <functional>
#include <memory>
#include <string>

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
    // House ads for GET /v1/ads: "<format>*.png" files (banner, interstitial, rewarded), each
    // with an optional "<name>.link" beside it holding its http(s) link. Empty: never a fill.
    std::string adsFolder;
};

// zandokai-services' routes: JSON over HTTP on one ServicesStore. Every route but the version
// page, account creation and sign-in acts for the account of its bearer token only.
class ServicesServer {
  public:
    ServicesServer(ServicesStore& store, ServerOptions options);
    ~ServicesServer();
    ServicesServer(const ServicesServer&) = delete;
    ServicesServer& operator=(const ServicesServer&) = delete;

    // False when the TLS certificate or key did not load.
    bool Ready() const;
    // Binds `address`:`port` (0 picks a free port); the bound port, or -1 when it failed.
    int Bind(const std::string& address, int port);
    // Serves until Stop; false when the socket failed.
    bool Serve();
    // Safe from any thread (a signal watcher, a test).
    void Stop();

  private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace svc
