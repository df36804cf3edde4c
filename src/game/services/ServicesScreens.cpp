/*
 * Builds the sign-in dialog and the prompt, and keeps both in step with the provider. Control runs
 * in a circle: the buttons only tell the provider, or GPGSManager for the prompt, what the player
 * wants, and Update then reads the provider's state and shows or hides the screens.
 * BuildServicesScreens has to set the widget pointers before the first Update, which checks only
 * `prompt` for null. `missing_` holds this component's own complaint and takes precedence over the
 * provider's message.
 */
#include "game/services/ServicesScreens.h"

#include "game/lobby/LoginRoom.h"
#include "game/scenes/UiBuild.h"
#include "game/services/GPGSManager.h"
#include "runtime/platform/EmbeddedGameServices.h"
#include "runtime/scene/Engine.h"
#include "runtime/ui/Image.h"
#include "runtime/ui/ModalWindow.h"
#include "runtime/ui/UiSystem.h"

using uibuild::Place;

namespace {
constexpr rt::Color kShade{0.0f, 0.0f, 0.0f, 0.6f};
constexpr rt::Color kWindow{0.09f, 0.12f, 0.18f, 1.0f};
constexpr rt::Color kRefusal{1.0f, 0.55f, 0.45f, 1.0f};
constexpr rt::Color kHint{0.75f, 0.78f, 0.85f, 1.0f};

rt::InputField& AddField(rt::Scene& scene, rt::Transform& parent, const char* name, const Place& place,
                         const char* placeholder, bool password) {
    auto& field = scene.CreateObject(name, &parent).AddComponent<rt::InputField>();
    uibuild::Apply(field, place);
    field.placeholder = placeholder;
    field.password = password;
    return field;
}

// A row hangs from the top centre of the frame, so y is negative and grows downwards. Rows 85
// apart, such as -130 and -215, leave a gap of 21 between boxes 64 high.
Place Row(float y, float width = 700) { return Place{{0.5f, 1}, {0.5f, 1}, {0, y}, {width, 64}}; }
}  // namespace

// Null when the engine's game services are of another kind; the dialog then never opens and the
// prompt stays hidden.
rt::BackedGameServices* ServicesScreens::Provider() {
    return dynamic_cast<rt::BackedGameServices*>(&engine().gameServices());
}

void ServicesScreens::Awake() {
    if (rt::BackedGameServices* p = Provider()) p->SetInteractive(engine().credentials());
}

void ServicesScreens::Update() {
    rt::BackedGameServices* p = Provider();
    const bool asking = p && p->signInOpen();
    // Runs only on the frame the dialog opens. Done on every frame, it would refill an account the
    // player had just cleared.
    if (asking && !dialogShown_) {
        // The lobby's own fields hold what the player last typed there: start from them.
        if (auto* room = scene().FindObjectOfType<LoginRoom>()) {
            if (room->m_ID && account->text.empty()) account->text = room->m_ID->text;
            if (room->m_PW && password->text.empty()) password->text = room->m_PW->text;
        }
        signInWindow->SetActive(true);
        // Decided after the fields are filled from the lobby: with an account already there, the
        // player goes straight to the password.
        engine().ui().SetFocus(account->text.empty() ? account : password);
    } else if (!asking && dialogShown_) {
        // The password is wiped whichever way the sign-in ended; the account stays for the next
        // time.
        password->text.clear();
        missing_.clear();
        signInWindow->SetActive(false);
    }
    // Stored after both branches, since they compare against the previous frame's value.
    dialogShown_ = asking;
    if (asking) {
        // `asking` is true only with a provider, so `p` needs no check here. With no complaint
        // from either side the line falls back to the naming rule in the hint colour.
        const std::string& why = missing_.empty() ? p->signInMessage() : missing_;
        message->text = why.empty() ? std::string(kNameRule) : why;
        message->color = why.empty() ? kHint : kRefusal;
    }
    if (prompt) prompt->SetActive(p && !p->SignedIn() && !asking);
}

void ServicesScreens::Submit(bool create) {
    rt::BackedGameServices* p = Provider();
    if (!p) return;
    if (account->text.empty() || password->text.empty()) {
        // Nothing to ask the store yet; the message line says what is missing.
        missing_ = "Enter an account and a password.";
        return;
    }
    // An old complaint would hide the provider's answer to this attempt.
    missing_.clear();
    // The display name goes along only for a new account; on a plain sign-in whatever was typed
    // there is ignored. It may be empty, as only the other two fields are checked.
    p->SubmitSignIn({account->text, password->text, create ? displayName->text : std::string()}, create,
                    remember->isOn);
}

void ServicesScreens::OnSignIn() { Submit(false); }
void ServicesScreens::OnCreateAccount() { Submit(true); }

// The window is not hidden here: Update closes it once the provider no longer reports an open
// sign-in.
void ServicesScreens::OnCancel() {
    if (rt::BackedGameServices* p = Provider()) p->CancelSignIn();
}

// The lobby's own sign-in button works only while signed in, so the prompt is how a player
// who is signed out signs in again.
void ServicesScreens::OnPrompt() {
    if (GPGSManager* services = GPGSManager::GetI()) services->LogIn();
}

void BuildServicesScreens(rt::Scene& scene) {
    rt::GameObject& canvas = uibuild::Canvas(scene, "ServicesScreens");
    // The component sits on the canvas and not on the window, because the window starts inactive
    // and Update has to run to open it. The button callbacks hold a reference to it, so it must
    // live as long as they do.
    auto& screens = canvas.AddComponent<ServicesScreens>();

    screens.prompt = &uibuild::AddButton(scene, canvas.transform(), "SignInPrompt",
                                         Place{{1, 1}, {1, 1}, {-30, -30}, {260, 80}}, "Sign in", 34,
                                         [&screens] { screens.OnPrompt(); })
                          .gameObject();

    rt::GameObject& root = scene.CreateObject("SignIn", &canvas.transform());
    auto& shade = root.AddComponent<rt::Image>();
    shade.stretch = true;
    shade.color = kShade;
    shade.raycastTarget = true;
    auto& frame = uibuild::AddPanel(scene, root.transform(), "Frame", Place{{0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {960, 760}},
                                    kWindow);
    frame.rounding = 18.0f;
    frame.outline = rt::Color{0.45f, 0.75f, 0.95f, 1.0f};
    rt::Transform& f = frame.transform();
    uibuild::AddLabel(scene, f, "Title", Row(-30, 900), "Sign in to game services", 44);
    screens.account = &AddField(scene, f, "Account", Row(-130), "Account", false);
    screens.password = &AddField(scene, f, "Password", Row(-215), "Password", true);
    screens.displayName = &AddField(scene, f, "DisplayName", Row(-300), "Display name (new accounts)", false);
    screens.displayName->maxLength = 32;
    auto& remember = scene.CreateObject("Remember", &f).AddComponent<rt::Toggle>();
    uibuild::Apply(remember, Row(-385));
    remember.text = "Remember me on this device";
    screens.remember = &remember;
    screens.message = &uibuild::AddLabel(scene, f, "Message", Place{{0.5f, 1}, {0.5f, 1}, {0, -470}, {900, 90}}, "", 28);
    // The three buttons share the frame's width of 960: they span -450 to -170, -150 to 150 and
    // 170 to 450 from the centre, with gaps of 20 and margins of 30.
    auto& ok = uibuild::AddButton(scene, f, "SignIn", Place{{0.5f, 0}, {0.5f, 0}, {-310, 40}, {280, 90}}, "Sign in", 36,
                                  [&screens] { screens.OnSignIn(); });
    uibuild::AddButton(scene, f, "Create", Place{{0.5f, 0}, {0.5f, 0}, {0, 40}, {300, 90}}, "Create account", 34,
                       [&screens] { screens.OnCreateAccount(); });
    uibuild::AddButton(scene, f, "Cancel", Place{{0.5f, 0}, {0.5f, 0}, {310, 40}, {280, 90}}, "Cancel", 36,
                       [&screens] { screens.OnCancel(); });
    // Submitting from either field signs in; creating an account takes its own button.
    screens.account->onSubmit = [&screens] { screens.OnSignIn(); };
    screens.password->onSubmit = [&screens] { screens.OnSignIn(); };
    auto& modal = root.AddComponent<rt::ModalWindow>();
    modal.defaultFocus.Reset(&ok);
    modal.onCancel = [&screens] { screens.OnCancel(); };
    root.SetActive(false);
    screens.signInWindow = &root;
}
