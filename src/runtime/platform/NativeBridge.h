#pragma once
#include <functional>
#include <string>
#include <vector>

namespace rt {

// The desktop stand-in for the device's native side: what a phone's Java layer answers
// (package version, a quit request, opening an outside link) and the way that layer sends a
// message back to a scene object. Everything runs on the main thread.
class NativeBridge {
  public:
    using MessageHandler = std::function<void(const std::string& objectName,
                                              const std::string& method, const std::string& arg)>;
    using OpenUrlHandler = std::function<void(const std::string& url)>;

    // The native method that closes the game, and the argument the game passes it.
    static constexpr const char* kQuitMethod = "QuitVexil";
    static constexpr const char* kQuitArgument = "safe";

    static NativeBridge& Instance();

    // The installed package's version, which on the desktop is the build's own.
    std::string VersionName() const;
    int VersionCode() const;

    // Static and instance calls into the native side. Each is logged; the quit request asks
    // the running engine to stop, and may come every frame until it has.
    void CallStatic(const std::string& className, const std::string& method,
                    const std::vector<std::string>& args);
    void Call(const std::string& objectName, const std::string& method,
              const std::vector<std::string>& args);

    // The game's receiver of native messages ("AndClose" to the object that quits).
    void SetMessageHandler(MessageHandler handler) { messageHandler_ = std::move(handler); }
    void SendMessageToGame(const std::string& objectName, const std::string& method,
                           const std::string& arg);

    // Opens a link in the desktop's browser; a headless run only logs it. A hook set here
    // receives the link instead (tests record it). Store links are shown as the store's web
    // page, which a desktop can open.
    void OpenUrl(const std::string& url);
    void SetOpenUrlHandler(OpenUrlHandler handler) { openUrlHandler_ = std::move(handler); }
    // "market://details?id=X" as the store's web address; any other link unchanged.
    static std::string DesktopUrl(const std::string& url);

  private:
    NativeBridge() = default;
    void RequestQuit() const;

    MessageHandler messageHandler_;
    OpenUrlHandler openUrlHandler_;
};

}  // namespace rt
