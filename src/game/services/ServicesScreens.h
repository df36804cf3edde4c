#pragma once
#include "runtime/scene/Component.h"
#include "runtime/scene/Scene.h"
#include "runtime/ui/Button.h"
#include "runtime/ui/InputField.h"
#include "runtime/ui/Label.h"
#include "runtime/ui/Toggle.h"

namespace rt {
class BackedGameServices;
}

// The game-services provider's own screens: the sign-in dialog (with account creation) and a
// small "Sign in" prompt while nobody is signed in. They follow the provider's state every
// frame: the dialog is open exactly while a sign-in waits for the player. Each screen is a
// modal window, so nothing behind it acts on keys while it is open, and Escape closes it.
class ServicesScreens : public rt::Component {
public:
    rt::GameObject* signInWindow = nullptr;
    rt::InputField* account = nullptr;
    rt::InputField* password = nullptr;
    rt::InputField* displayName = nullptr;
    rt::Toggle* remember = nullptr;
    rt::Label* message = nullptr;
    rt::GameObject* prompt = nullptr;

    static constexpr const char* kNameRule =
        "Display names: Latin-1 letters, digits and symbols only, no commas.";

    void Awake() override;
    void Update() override;

    void OnSignIn();
    void OnCreateAccount();
    void OnCancel();
    void OnPrompt();

private:
    rt::BackedGameServices* Provider();
    void Submit(bool create);
    bool dialogShown_ = false;
    std::string missing_;
};

// Builds the screens on a canvas of their own, above the scene's other canvases.
void BuildServicesScreens(rt::Scene& scene);
