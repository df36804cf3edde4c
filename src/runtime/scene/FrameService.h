#pragma once

namespace rt {

class Engine;

// Something outside the scene that answers on the main thread once a frame: a platform SDK
// whose requests run elsewhere (game services, ads). The engine polls every service it holds
// in the input phase, in the order they were added, after the input back end and before the
// network session, so the handlers they call see this frame's input and send with it.
class FrameService {
  public:
    virtual ~FrameService() = default;
    virtual void Poll(Engine& engine) = 0;
};

}  // namespace rt
