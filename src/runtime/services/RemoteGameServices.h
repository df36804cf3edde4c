#pragma once
#include <string>

#include "runtime/services/EmbeddedGameServices.h"

namespace rt {

// The store behind zandokai-services, reached over HTTP at `baseUrl` (for example
// http://127.0.0.1:8650). Each request is a libcurl call on the provider's worker thread, so a
// slow link never holds up a frame; answers come back through Poll like the embedded store's.
class RemoteGameServices : public BackedGameServices {
  public:
    explicit RemoteGameServices(std::string baseUrl);
};

}  // namespace rt
