#pragma once
#include <memory>
#include <string>
#include <vector>

// The game's way into the current activity on the native side. A plain object, made on first
// use and kept until Release.
class AndroidManager {
  public:
    // The game's own native class; its static quit entry closes the game.
    static constexpr const char* kBridgeClass = "pellucor.and.vexil.AndVexil";
    // The native side publishes the running activity under this name.
    static constexpr const char* kCurrentActivity = "currentActivity";

    static AndroidManager& Instance();
    // Drops the singleton; the next Instance makes a new one and fetches the activity again.
    static void Release();

    void Init();
    // Calls an instance method of the activity; no result is read.
    void AndroidCall(const std::string& method, const std::vector<std::string>& args);

    // Handle of the current activity, empty until Init.
    std::string activity;

  private:
    static std::unique_ptr<AndroidManager>& Slot();
};
