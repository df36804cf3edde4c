#pragma once
#include <string>
#include <vector>

#include "runtime/scene/Component.h"

// Watches the match controller and records how each bout ended.
class BoutLog : public rt::Component {
  public:
    struct Entry {
        std::string result;  // "win", "lose" or "draw"
        std::string by;      // "knockout" or "timeover"
        std::string banner;
        float timeRemaining = 0.0f;
        bool online = false;  // fought against the other player, not the computer
    };
    std::vector<Entry> bouts;

    void LateUpdate() override;

  private:
    bool wasRunning_ = false;
};
