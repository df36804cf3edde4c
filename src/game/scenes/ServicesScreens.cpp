/*
 * Shows the sign-in dialog, the leaderboard, the achievements and the saved-game picker over the
 * lobby. The game-services object holds the truth about what should be open: Update polls it and
 * opens or hides windows to match, while most buttons only send a request back to it. Lists and
 * covers arrive through callbacks, which first check that the component still exists and, for the
 * picker, that the answer belongs to the current listing. BuildServicesScreens creates the widgets
 * and fills the component's pointers, and the methods rely on nearly all of them being set.
 */
#include "game/scenes/ServicesScreens.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

#include "game/lobby/LoginRoom.h"
#include "game/scenes/UiBuild.h"
#include "game/services/GPGSManager.h"
#include "runtime/scene/Engine.h"
#include "runtime/services/EmbeddedGameServices.h"
#include "runtime/ui/Image.h"
#include "runtime/ui/ModalWindow.h"
#include "runtime/ui/UiSystem.h"

using uibuild::Place;

namespace {
constexpr rt::Color kShade = uibuild::kPageShade;
constexpr rt::Color kWindow = uibuild::kPageColor;
constexpr rt::Color kRefusal{1.0f, 0.55f, 0.45f, 1.0f};
constexpr rt::Color kHint{0.75f, 0.78f, 0.85f, 1.0f};
constexpr rt::Color kMine{1.0f, 0.85f, 0.3f, 1.0f};
constexpr float kPickerCancelBeside = 170.0f;  // canvas units right of the middle

rt::InputField& AddField(rt::Scene& scene, rt::Transform& parent, const char* name,
                         const Place& place, const char* placeholder, bool password) {
    auto& field = scene.CreateObject(name, &parent).AddComponent<rt::InputField>();
    uibuild::Apply(field, place);
    field.placeholder = placeholder;
    field.password = password;
    return field;
}

// A row centred under the frame's top edge: y is negative and places the row's own top, and the
// row is 64 high.
Place Row(float y, float width = 700) { return Place{{0.5f, 1}, {0.5f, 1}, {0, y}, {width, 64}}; }
}  // namespace

// Null when the registered service is not a backed one. Sign-in and screen requests exist only on
// the backed kind, so each caller tests the result; the picker and the loading calls go through
// the plain service instead.
rt::BackedGameServices* ServicesScreens::Provider() {
    return dynamic_cast<rt::BackedGameServices*>(&engine().service<rt::GameServicesSdk>());
}

void ServicesScreens::Awake() {
    if (rt::BackedGameServices* p = Provider()) p->SetInteractive(engine().credentials());
    DropRequests();
}

// A screen is opened by the scene that asked for it or not at all: what another scene asked
// for and did not show (it had no screens, or it went first) is not shown here later.
void ServicesScreens::OnDestroy() { DropRequests(); }

// The two requests live in different places: the screen request on the backed provider, the picker
// on every service. The picker is therefore closed even when Provider() gives null.
void ServicesScreens::DropRequests() {
    if (rt::BackedGameServices* p = Provider()) p->ClearScreenRequest();
    engine().service<rt::GameServicesSdk>().ClosePicker();
}

// One screen at a time: the one asked for last replaces any other.
void ServicesScreens::CloseAllBut(const rt::GameObject* keep) {
    // The boards are plain windows and can be hidden directly. The sign-in dialog is not touched
    // here, because it follows the provider's own state.
    if (boardWindow && boardWindow != keep) boardWindow->SetActive(false);
    if (achievementWindow && achievementWindow != keep) achievementWindow->SetActive(false);
    // The picker's window is not hidden here: ending the request is enough, since Update sees that
    // it is gone, drops the covers and hides the window. Hiding only the window would leave
    // pickerShown_ set and the request open.
    if (pickerWindow != keep && engine().service<rt::GameServicesSdk>().picker())
        engine().service<rt::GameServicesSdk>().ClosePicker();
}

// The lobby's ID and password fields have no use of their own while nobody is signed in (its
// sign-in button waits for a session): Enter there signs in with what they hold.
void ServicesScreens::Start() {
    // Done only where a LoginRoom exists, and either field may be null. The assignment replaces
    // any submit handler the field had.
    if (auto* room = scene().FindObjectOfType<LoginRoom>()) {
        for (rt::InputField* field : {room->m_ID, room->m_PW})
            if (field) field->onSubmit = [this] { OnLobbyFieldSubmit(); };
    }
}

void ServicesScreens::OnLobbyFieldSubmit() {
    rt::BackedGameServices* p = Provider();
    // Enter does nothing once a session exists or while the dialog is already open, so it cannot
    // start a second sign-in over the first.
    if (!p || p->SignedIn() || p->signInOpen()) return;
    // Remembered until FollowSignIn sees the dialog open; it then prefers the lobby's values and
    // submits them without a further press.
    submitOnShow_ = true;
    OnPrompt();
}

// Turns the service's state into windows, in a fixed order: sign-in first, then a requested
// screen, then the picker. The picker comes last so that a request ended by CloseAllBut above can
// be noticed in the same pass.
void ServicesScreens::Update() {
    rt::BackedGameServices* p = Provider();
    FollowSignIn(p);
    if (p) {
        // A copy, because the request is cleared before the text is last used.
        const std::string screen = p->screenRequested();
        // A test for the prefix, which is 12 characters long: "leaderboard:wins" passes and
        // substr(12) hands "wins" to OpenBoard.
        if (screen.rfind("leaderboard:", 0) == 0) {
            // Cleared before opening, so that one request opens the screen once. Left in place, it
            // would reopen the window and load the scores again on every Update.
            p->ClearScreenRequest();
            CloseAllBut(boardWindow);
            OpenBoard(screen.substr(12));
        } else if (screen == "achievements") {
            p->ClearScreenRequest();
            CloseAllBut(achievementWindow);
            OpenAchievements();
        }
    }
    // The request is what the service wants and pickerShown_ is what the player sees; only a
    // difference between the two does any work. An unchanged picker is not listed again each
    // frame.
    const auto& picker = engine().service<rt::GameServicesSdk>().picker();
    if (picker && !pickerShown_) {
        CloseAllBut(pickerWindow);
        OpenPicker(*picker);
    } else if (!picker && pickerShown_) {
        pickerShown_ = false;
        DropCovers();
        pickerWindow->SetActive(false);
    }
}

// Opening and closing work on the change between asking and dialogShown_, so the fields are filled
// once and the player's typing is not overwritten on later frames. The message line, the prompt
// and its reason are refreshed on every call.
void ServicesScreens::FollowSignIn(rt::BackedGameServices* p) {
    const bool asking = p && p->signInOpen();
    if (asking && !dialogShown_) {
        // The lobby's own fields hold what the player last typed there: start from them, and
        // say so, since a name typed there may have gone unnoticed.
        taken_.clear();
        if (auto* room = scene().FindObjectOfType<LoginRoom>()) {
            // Enter in those fields asked for exactly what they hold.
            const bool own = submitOnShow_;
            // After Enter in the lobby its values replace what the dialog holds; otherwise they
            // only fill a dialog field that is empty. An empty lobby field replaces nothing in
            // either case.
            const bool id =
                room->m_ID && (own || account->text.empty()) && !room->m_ID->text.empty();
            const bool pw =
                room->m_PW && (own || password->text.empty()) && !room->m_PW->text.empty();
            if (id) account->text = room->m_ID->text;
            if (pw) password->text = room->m_PW->text;
            if (id || pw)
                taken_ = std::string("Taken from the lobby: ") +
                         (id && pw ? "account \"" + account->text + "\" and its password"
                          : id     ? "account \"" + account->text + "\""
                                   : "the password") +
                         ".";
        }
        // The first field still to fill takes the keys, so that typing at once is not lost.
        rt::Widget* first = account->text.empty()    ? static_cast<rt::Widget*>(account)
                            : password->text.empty() ? static_cast<rt::Widget*>(password)
                                                     : signInButton;
        // The window's default and the focus set below name the same widget. With an account
        // filled in and no password, for example, both point at the password field.
        if (auto* modal = signInWindow->GetComponent<rt::ModalWindow>())
            modal->defaultFocus.Reset(first);
        signInWindow->SetActive(true);
        engine().ui().SetFocus(first);
        // Taken and cleared before submitting, so one Enter gives one attempt and a later opening
        // through the prompt waits for the player.
        const bool submit = submitOnShow_;
        submitOnShow_ = false;
        dialogShown_ = true;
        // If a field is still empty, Submit sends nothing and sets missing_, which the message
        // line below picks up in this same call.
        if (submit) Submit(false);
    } else if (!asking && dialogShown_) {
        // The password is dropped however the dialog ended, by success or by cancelling. The
        // account and the display name stay for the next opening.
        password->text.clear();
        missing_.clear();
        taken_.clear();
        signInWindow->SetActive(false);
    }
    dialogShown_ = asking;
    if (asking) {
        // The line has an order of precedence: an empty field first, then the provider's message,
        // then the note about values taken from the lobby, then the name rule. The first two are
        // refusals and use the refusal colour; the others are hints. Here p is not null, since
        // asking implies it.
        const std::string& why = missing_.empty() ? p->signInMessage() : missing_;
        message->text = why.empty() ? (taken_.empty() ? std::string(kNameRule) : taken_) : why;
        message->color = why.empty() ? kHint : kRefusal;
    }
    // The prompt shows only when a backed provider exists, nobody is signed in and the dialog is
    // closed, so it does not compete with the dialog.
    const bool offered = p && !p->SignedIn() && !asking;
    if (prompt) prompt->SetActive(offered);
    if (promptReason) {
        // A sign-in that failed (the store unreachable, the password refused) says so here;
        // the prompt beside it tries again.
        const bool failed = offered && !p->signInError().empty();
        promptReason->text = failed ? "Not signed in: " + p->signInError() : std::string();
        promptReason->gameObject().SetActive(failed);
    }
}

// Shared by signing in and creating an account. It leaves the dialog open: FollowSignIn closes it
// when the provider says that the sign-in is no longer open, so a refused attempt can be corrected
// in place.
void ServicesScreens::Submit(bool create) {
    rt::BackedGameServices* p = Provider();
    if (!p) return;
    if (account->text.empty() || password->text.empty()) {
        // Nothing to ask the store yet; the message line says what is missing.
        missing_ = "Enter an account and a password.";
        return;
    }
    // Otherwise the old complaint would keep hiding the provider's message, which ranks below it.
    missing_.clear();
    // A display name typed by mistake is not sent with an ordinary sign-in; only account creation
    // passes it on.
    p->SubmitSignIn({account->text, password->text, create ? displayName->text : std::string()},
                    create, remember->isOn);
}

void ServicesScreens::OnSignIn() { Submit(false); }
void ServicesScreens::OnCreateAccount() { Submit(true); }

void ServicesScreens::OnCancel() {
    // The window stays up until FollowSignIn finds the provider's sign-in closed, which is also
    // where the password is wiped.
    if (rt::BackedGameServices* p = Provider()) p->CancelSignIn();
}

// The lobby's own sign-in button works only while signed in, so the prompt is how a player
// who is signed out signs in again.
void ServicesScreens::OnPrompt() {
    // Must come before LogIn, because it applies to the next sign-in. GetI may give null, and then
    // no login is started.
    if (rt::BackedGameServices* p = Provider()) p->AskOnNextSignIn();
    if (GPGSManager* services = GPGSManager::GetI()) services->LogIn();
}

// Formats as h:mm:ss with hours that do not wrap into days. 3,725,900 ms is cut to 3725 s and
// gives "1:02:05"; a negative duration gives "0:00:00".
std::string ServicesScreens::PlayedText(std::chrono::milliseconds played) {
    const int64_t s = std::max<int64_t>(0, played.count() / 1000);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
    return text;
}

std::string ServicesScreens::DateText(int64_t epochMillis) {
    // Zero or less counts as no date. Other values are cut to whole seconds and shown in the
    // device's local time.
    if (epochMillis <= 0) return "-";
    const std::time_t t = static_cast<std::time_t>(epochMillis / 1000);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

// --- leaderboard ---

void ServicesScreens::OpenBoard(const std::string& board) {
    boardTitle->text = "Leaderboard";
    boardStatus->text = "Loading...";
    // Empties the rows at once, so the scores of a board opened earlier do not stand under the new
    // "Loading..." line.
    ShowRows({});
    boardWindow->SetActive(true);
    rt::Ref<ServicesScreens> self(this);
    engine().service<rt::GameServicesSdk>().LoadScores(
        board, kBoardRows, [self](bool ok, const std::vector<rt::ScoreRow>& rows) {
            // The scene may be gone by the time the answer comes; the widgets belong to it, so
            // nothing may be touched then.
            if (!self) return;
            self->boardStatus->text = !ok            ? "The leaderboard could not be loaded."
                                      : rows.empty() ? "No scores yet."
                                                     : "";
            self->ShowRows(rows);
        });
}

// Walks the row widgets, not the scores: with three scores, the rows from index 3 on are blanked,
// and scores beyond the last widget are left out. An empty list therefore clears the table.
void ServicesScreens::ShowRows(const std::vector<rt::ScoreRow>& rows) {
    for (size_t i = 0; i < boardRows.size(); ++i) {
        BoardRow& r = boardRows[i];
        const bool used = i < rows.size();
        // The check of used comes first because rows[i] does not exist for a blank row.
        const rt::Color c = used && rows[i].mine ? kMine : rt::Color::White();
        r.rank->text = used ? std::to_string(rows[i].rank) : "";
        r.name->text = used ? rows[i].name + (rows[i].mine ? "  (you)" : "") : "";
        r.score->text = used ? std::to_string(rows[i].score) : "";
        r.rank->color = r.name->color = r.score->color = c;
    }
}

void ServicesScreens::CloseBoard() { boardWindow->SetActive(false); }

// --- achievements ---

void ServicesScreens::OpenAchievements() {
    achievementStatus->text = "Loading...";
    for (rt::Label* l : achievementRows) l->text.clear();
    achievementWindow->SetActive(true);
    rt::Ref<ServicesScreens> self(this);
    engine().service<rt::GameServicesSdk>().LoadAchievements(
        [self](const std::vector<rt::AchievementRecord>& records) {
            if (!self) return;
            // Pointers into records, which are used up before this callback returns and must not
            // be kept longer.
            std::vector<const rt::AchievementRecord*> shown;
            // A hidden achievement is listed only after it is completed, so it neither gives
            // itself away nor counts toward the "No achievements." test.
            for (const auto& r : records)
                if (!r.hidden || r.completed) shown.push_back(&r);
            self->achievementStatus->text = shown.empty() ? "No achievements." : "";
            for (size_t i = 0; i < self->achievementRows.size(); ++i) {
                rt::Label* l = self->achievementRows[i];
                if (i >= shown.size()) {
                    l->text.clear();
                    continue;
                }
                const rt::AchievementRecord& a = *shown[i];
                char percent[16];
                // Rounded to a whole number for display: 66.7 becomes "67%".
                std::snprintf(percent, sizeof percent, "%.0f%%", a.percentCompleted);
                // Empty parts leave no stray separator: a record named "First Win" without a
                // description, at 40 percent, reads "First Win - 40%". The id stands in for an
                // empty name, and only completed records get the unlock date.
                l->text = (a.name.empty() ? a.id : a.name) + " - " +
                          (a.description.empty() ? "" : a.description + " - ") + percent +
                          (a.completed ? " - unlocked " + DateText(a.unlockedAt) : "");
                l->color = a.completed ? kMine : rt::Color::White();
            }
        });
}

void ServicesScreens::CloseAchievements() { achievementWindow->SetActive(false); }

// --- saved-game picker ---

void ServicesScreens::OpenPicker(const rt::GameServicesSdk::PickerRequest& request) {
    pickerShown_ = true;
    // Zero asks for no particular limit and gets every row the window has; a request for 3 gives
    // 3, and one larger than kPickerRows is cut to it. Later code relies on pickerMax_ not
    // exceeding the row widgets.
    pickerMax_ =
        request.maxShown == 0 ? kPickerRows : std::min<unsigned>(request.maxShown, kPickerRows);
    pickerTitle->text = request.title.empty() ? "Saved games" : request.title;
    pickerCreate->gameObject().SetActive(request.allowCreate);
    // Cancel stands beside "New save", or alone in the middle when there is none.
    if (rt::Transform* frame = pickerCreate->transform().parent()) {
        for (rt::Transform* c : frame->children()) {
            // Cancel has no field of its own and is found among the siblings of "New save" by its
            // object name. Renaming it in BuildServicesScreens would stop it from moving to the
            // middle.
            auto* cancel = c->gameObject().GetComponent<rt::Button>();
            if (cancel && c->gameObject().name() == "Cancel")
                cancel->offset.x = request.allowCreate ? kPickerCancelBeside : 0.0f;
        }
    }
    pickerWindow->SetActive(true);
    ListPicker();
}

void ServicesScreens::DropCovers() {
    // Makes every list or cover answer still on its way out of date, as both callbacks compare
    // their number with this one. Without it, a late cover could land on a row that now shows
    // another save.
    ++listing_;
    // Released pictures take their textures with them at the painter's next frame.
    for (rt::Image* cover : pickerCovers) {
        cover->picture.reset();
        cover->color = kCoverPlaceholder;
    }
}

void ServicesScreens::ShowCover(size_t row, const std::vector<uint8_t>& png) {
    // The row index comes back through a callback, so it is checked against the widgets before
    // use.
    if (row >= pickerCovers.size()) return;
    auto picture = std::make_shared<rt::ImageFile>(
        rt::ImageFile::DecodePng(png.data(), png.size(), kMaxCoverSide));
    rt::Image* cover = pickerCovers[row];
    // Reached when decoding yields no picture; the row returns to the placeholder and does not
    // keep an earlier cover.
    if (picture->empty()) {
        cover->picture.reset();
        cover->color = kCoverPlaceholder;
        return;
    }
    cover->picture = std::move(picture);
    cover->color = rt::Color::White();
}

// Starts a fresh listing, both when the picker opens and after a delete. The rows stay hidden and
// listed_ stays empty until the answer comes, so a press in between finds nothing to pick or
// delete.
void ServicesScreens::ListPicker() {
    DropCovers();
    listed_.clear();
    pickerStatus->text = "Loading...";
    for (size_t i = 0; i < pickerRows.size(); ++i) {
        pickerRows[i]->gameObject().SetActive(false);
        pickerDeletes[i]->gameObject().SetActive(false);
        pickerCovers[i]->gameObject().SetActive(false);
    }
    rt::Ref<ServicesScreens> self(this);
    // Read after DropCovers has raised it, so it names this listing. If the count goes from 4 to
    // 5, an answer carrying 4 is ignored.
    const uint64_t listing = listing_;
    engine().service<rt::GameServicesSdk>().ListSnapshots(
        pickerMax_, [self, listing](bool ok, const std::vector<rt::SnapshotMetadata>& list) {
            // An answer is used only if the component lives, the picker is still shown and no
            // newer listing or close has happened since.
            if (!self || !self->pickerShown_ || self->listing_ != listing) return;
            const auto& request = self->engine().service<rt::GameServicesSdk>().picker();
            // The service may have ended the request before Update has noticed and cleared
            // pickerShown_, and allowDelete is read from it below.
            if (!request) return;
            // Cut to the limit here as well, whatever length the service returns, so each listed
            // save has a row of its own.
            self->listed_.assign(list.begin(),
                                 list.begin() + std::min<size_t>(list.size(), self->pickerMax_));
            self->pickerStatus->text = !ok                     ? "Saved games could not be listed."
                                       : self->listed_.empty() ? "No saved games."
                                                               : "";
            for (size_t i = 0; i < self->pickerRows.size(); ++i) {
                const bool used = i < self->listed_.size();
                self->pickerRows[i]->gameObject().SetActive(used);
                self->pickerDeletes[i]->gameObject().SetActive(used && request->allowDelete);
                self->pickerCovers[i]->gameObject().SetActive(used);
                if (!used) continue;
                const rt::SnapshotMetadata& m = self->listed_[i];
                if (m.hasCover) {
                    // Covers are fetched one by one after the text is in place, and the row index
                    // and listing number travel with each request. A failed load passes no bytes
                    // on to ShowCover.
                    self->engine().service<rt::GameServicesSdk>().LoadCover(
                        m.filename,
                        [self, listing, i](bool loaded, const std::vector<uint8_t>& png) {
                            if (!self || !self->pickerShown_ || self->listing_ != listing) return;
                            self->ShowCover(i, loaded ? png : std::vector<uint8_t>{});
                        });
                }
                // Depends on the button's text label being its first child; another child placed
                // before it would break this lookup.
                auto* label = self->pickerRows[i]
                                  ->transform()
                                  .GetChild(0)
                                  ->gameObject()
                                  .GetComponent<rt::Label>();
                // The file name stands in for an empty description. A save called "Round two" with
                // 3725 seconds played and no date reads "Round two   played 1:02:05   -".
                label->text = (m.description.empty() ? m.filename : m.description) + "   played " +
                              PlayedText(m.totalTimePlayed) + "   " + DateText(m.lastModified);
            }
        });
}

void ServicesScreens::OnPick(int row) {
    // Checked against the listed saves rather than the row widgets, so an index from a press
    // during loading is refused.
    if (row < 0 || static_cast<size_t>(row) >= listed_.size()) return;
    engine().service<rt::GameServicesSdk>().PickSnapshot(listed_[static_cast<size_t>(row)]);
}

void ServicesScreens::OnDelete(int row) {
    if (row < 0 || static_cast<size_t>(row) >= listed_.size()) return;
    rt::Ref<ServicesScreens> self(this);
    engine().service<rt::GameServicesSdk>().DeleteSnapshot(
        listed_[static_cast<size_t>(row)].filename, [self](bool ok) {
            if (!self || !self->pickerShown_) return;
            // The list is read again after a failure too, so the rows show what the service really
            // holds. The failure text has to follow this call, which sets the status to
            // "Loading..." itself.
            self->ListPicker();
            if (!ok) self->pickerStatus->text = "The saved game could not be deleted.";
        });
}

void ServicesScreens::OnCreateSave() {
    // Asked again at the press, since the request may have ended or may not allow new saves even
    // if the button was reached.
    const auto& request = engine().service<rt::GameServicesSdk>().picker();
    if (request && request->allowCreate) engine().service<rt::GameServicesSdk>().PickNewSnapshot();
}

// Ends only the request; Update then hides the window, whichever way the picker was closed.
void ServicesScreens::OnClosePicker() { engine().service<rt::GameServicesSdk>().ClosePicker(); }

namespace {

// A modal window: a full-screen shade that swallows the pointer, and the window on it.
rt::Transform& Window(rt::Scene& scene, rt::Transform& parent, const char* name, rt::Vector2 size,
                      std::function<void()> cancel, rt::GameObject*& root) {
    // Two objects matter to the caller: the shade's object, handed back through root, is what gets
    // switched on and off, and the returned frame is the parent for the contents. It starts
    // inactive, so nothing shows until a screen is opened.
    rt::GameObject& w = scene.CreateObject(name, &parent);
    uibuild::AddShade(w, kShade);
    auto& frame = uibuild::AddPanel(scene, w.transform(), "Frame",
                                    Place{{0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, size}, kWindow);
    frame.safeArea = true;
    frame.rounding = 18.0f;
    frame.outline = rt::Color{0.45f, 0.75f, 0.95f, 1.0f};
    auto& modal = w.AddComponent<rt::ModalWindow>();
    modal.onCancel = std::move(cancel);
    w.SetActive(false);
    root = &w;
    return frame.transform();
}

rt::Label& Cell(rt::Scene& scene, rt::Transform& parent, const std::string& name,
                const Place& place, rt::TextAlign align, float size) {
    auto& l = uibuild::AddLabel(scene, parent, name, place, "", size);
    l.align = align;
    return l;
}

}  // namespace

void BuildServicesScreens(rt::Scene& scene) {
    rt::GameObject& canvas = uibuild::Canvas(scene, "ServicesScreens");
    // The component sits on the canvas rather than on a window, so it keeps running while all the
    // windows are hidden. The callbacks below hold a plain reference to it, so it must live as
    // long as the widgets under the same canvas.
    auto& screens = canvas.AddComponent<ServicesScreens>();

    screens.prompt = &uibuild::AddButton(scene, canvas.transform(), "SignInPrompt",
                                         Place{{1, 1}, {1, 1}, {-30, -30}, {260, 80}}, "Sign in",
                                         34, [&screens] { screens.OnPrompt(); })
                          .gameObject();
    screens.promptReason =
        &uibuild::AddLabel(scene, canvas.transform(), "SignInReason",
                           Place{{1, 1}, {1, 1}, {-30, -120}, {560, 40}}, "", 24);
    screens.promptReason->align = rt::TextAlign::Right;
    screens.promptReason->clip = true;
    screens.promptReason->color = kRefusal;
    screens.promptReason->gameObject().SetActive(false);

    rt::GameObject& root = scene.CreateObject("SignIn", &canvas.transform());
    uibuild::AddShade(root, kShade);
    auto& frame = uibuild::AddPanel(scene, root.transform(), "Frame",
                                    Place{{0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {960, 760}}, kWindow);
    frame.safeArea = true;
    frame.rounding = 18.0f;
    frame.outline = rt::Color{0.45f, 0.75f, 0.95f, 1.0f};
    rt::Transform& f = frame.transform();
    uibuild::AddLabel(scene, f, "Title", Row(-30, 900), "Sign in to game services", 44);
    // The rows step down by 85 and are 64 high, which leaves 21 between them; the message line at
    // -470 keeps the same gap below the toggle.
    screens.account = &AddField(scene, f, "Account", Row(-130), "Account", false);
    screens.password = &AddField(scene, f, "Password", Row(-215), "Password", true);
    screens.displayName =
        &AddField(scene, f, "DisplayName", Row(-300), "Display name (new accounts)", false);
    screens.displayName->maxLength = 32;
    auto& remember = scene.CreateObject("Remember", &f).AddComponent<rt::Toggle>();
    uibuild::Apply(remember, Row(-385));
    remember.text = "Remember me on this device";
    screens.remember = &remember;
    screens.message = &uibuild::AddLabel(scene, f, "Message",
                                         Place{{0.5f, 1}, {0.5f, 1}, {0, -470}, {900, 90}}, "", 28);
    // The three buttons span -450 to -170, -150 to 150 and 170 to 450 around the middle, 20 apart.
    // Widening one means moving its neighbours.
    auto& ok =
        uibuild::AddButton(scene, f, "SignIn", Place{{0.5f, 0}, {0.5f, 0}, {-310, 40}, {280, 90}},
                           "Sign in", 36, [&screens] { screens.OnSignIn(); });
    uibuild::AddButton(scene, f, "Create", Place{{0.5f, 0}, {0.5f, 0}, {0, 40}, {300, 90}},
                       "Create account", 34, [&screens] { screens.OnCreateAccount(); });
    uibuild::AddButton(scene, f, "Cancel", Place{{0.5f, 0}, {0.5f, 0}, {310, 40}, {280, 90}},
                       "Cancel", 36, [&screens] { screens.OnCancel(); });
    // Enter in either of these fields signs in. The display name has no such handler, so an
    // account is created only by its own button.
    screens.account->onSubmit = [&screens] { screens.OnSignIn(); };
    screens.password->onSubmit = [&screens] { screens.OnSignIn(); };
    auto& modal = root.AddComponent<rt::ModalWindow>();
    // Only the starting value: FollowSignIn points it at the first empty field each time the
    // dialog opens, and uses signInButton when both are filled.
    modal.defaultFocus.Reset(&ok);
    screens.signInButton = &ok;
    modal.onCancel = [&screens] { screens.OnCancel(); };
    root.SetActive(false);
    screens.signInWindow = &root;

    {
        rt::Transform& f = Window(
            scene, canvas.transform(), "Leaderboard", {1100, 900},
            [&screens] { screens.CloseBoard(); }, screens.boardWindow);
        screens.boardTitle =
            &uibuild::AddLabel(scene, f, "Title", Row(-30, 1000), "Leaderboard", 44);
        // The headings share the centres, widths and alignment of the cells below, so a column
        // moved here must be moved in the loop as well.
        Cell(scene, f, "RankHead", Place{{0.5f, 1}, {0.5f, 1}, {-420, -110}, {140, 50}},
             rt::TextAlign::Right, 28)
            .text = "Rank";
        Cell(scene, f, "NameHead", Place{{0.5f, 1}, {0.5f, 1}, {-40, -110}, {540, 50}},
             rt::TextAlign::Left, 28)
            .text = "Name";
        Cell(scene, f, "ScoreHead", Place{{0.5f, 1}, {0.5f, 1}, {390, -110}, {220, 50}},
             rt::TextAlign::Right, 28)
            .text = "Score";
        for (int i = 0; i < ServicesScreens::kBoardRows; ++i) {
            // Rows are 56 apart and 50 high: row 0 starts at -170 and row 2 at -282.
            const float y = -170.0f - 56.0f * static_cast<float>(i);
            const std::string n = std::to_string(i);
            ServicesScreens::BoardRow row;
            row.rank =
                &Cell(scene, f, "Rank" + n, Place{{0.5f, 1}, {0.5f, 1}, {-420, y}, {140, 50}},
                      rt::TextAlign::Right, 32);
            row.name = &Cell(scene, f, "Name" + n, Place{{0.5f, 1}, {0.5f, 1}, {-40, y}, {540, 50}},
                             rt::TextAlign::Left, 32);
            row.score =
                &Cell(scene, f, "Score" + n, Place{{0.5f, 1}, {0.5f, 1}, {390, y}, {220, 50}},
                      rt::TextAlign::Right, 32);
            screens.boardRows.push_back(row);
        }
        // Lies over the middle of the table and is emptied when there are scores to show.
        screens.boardStatus = &uibuild::AddLabel(
            scene, f, "Status", Place{{0.5f, 0.5f}, {0.5f, 0.5f}, {0, 60}, {900, 60}}, "", 32);
        auto& close =
            uibuild::AddButton(scene, f, "Close", Place{{0.5f, 0}, {0.5f, 0}, {0, 30}, {260, 80}},
                               "Close", 34, [&screens] { screens.CloseBoard(); });
        screens.boardWindow->GetComponent<rt::ModalWindow>()->defaultFocus.Reset(&close);
    }
    {
        rt::Transform& f = Window(
            scene, canvas.transform(), "Achievements", {1400, 760},
            [&screens] { screens.CloseAchievements(); }, screens.achievementWindow);
        uibuild::AddLabel(scene, f, "Title", Row(-30, 1300), "Achievements", 44);
        for (int i = 0; i < ServicesScreens::kAchievementRows; ++i) {
            // Row 0 starts at -120 and row 1 at -190; at 60 high, each leaves 10 free before the
            // next.
            const float y = -120.0f - 70.0f * static_cast<float>(i);
            screens.achievementRows.push_back(&Cell(scene, f, "Row" + std::to_string(i),
                                                    Place{{0.5f, 1}, {0.5f, 1}, {0, y}, {1300, 60}},
                                                    rt::TextAlign::Left, 30));
        }
        screens.achievementStatus = &uibuild::AddLabel(
            scene, f, "Status", Place{{0.5f, 0.5f}, {0.5f, 0.5f}, {0, 40}, {900, 60}}, "", 32);
        auto& close =
            uibuild::AddButton(scene, f, "Close", Place{{0.5f, 0}, {0.5f, 0}, {0, 30}, {260, 80}},
                               "Close", 34, [&screens] { screens.CloseAchievements(); });
        screens.achievementWindow->GetComponent<rt::ModalWindow>()->defaultFocus.Reset(&close);
    }
    {
        rt::Transform& f = Window(
            scene, canvas.transform(), "SavedGames", {1400, 860},
            [&screens] { screens.OnClosePicker(); }, screens.pickerWindow);
        screens.pickerTitle =
            &uibuild::AddLabel(scene, f, "Title", Row(-30, 1300), "Saved games", 44);
        for (int i = 0; i < ServicesScreens::kPickerRows; ++i) {
            // Rows are 90 apart and 76 high, so row 2 starts at -300. Across, the cover spans -678
            // to -542, the pick button -520 to 440 and the delete button 470 to 650.
            const float y = -120.0f - 90.0f * static_cast<float>(i);
            const std::string n = std::to_string(i);
            auto& cover = scene.CreateObject("Cover" + n, &f).AddComponent<rt::Image>();
            uibuild::Apply(cover, Place{{0.5f, 1}, {0.5f, 1}, {-610, y}, {136, 76}});
            cover.color = ServicesScreens::kCoverPlaceholder;
            cover.rounding = 6.0f;
            cover.gameObject().SetActive(false);
            screens.pickerCovers.push_back(&cover);
            // The index is captured by value, since the loop variable is gone when the button is
            // pressed. It is the same index that ListPicker uses for listed_.
            auto& pick = uibuild::AddButton(scene, f, "Pick" + n,
                                            Place{{0.5f, 1}, {0.5f, 1}, {-40, y}, {960, 76}}, "",
                                            28, [&screens, i] { screens.OnPick(i); });
            auto& del = uibuild::AddButton(scene, f, "Delete" + n,
                                           Place{{0.5f, 1}, {0.5f, 1}, {560, y}, {180, 76}},
                                           "Delete", 28, [&screens, i] { screens.OnDelete(i); });
            pick.gameObject().SetActive(false);
            del.gameObject().SetActive(false);
            // The cover, pick and delete lists grow together, one entry per row; ListPicker walks
            // all three with a single index and relies on equal lengths.
            screens.pickerRows.push_back(&pick);
            screens.pickerDeletes.push_back(&del);
        }
        screens.pickerStatus = &uibuild::AddLabel(
            scene, f, "Status", Place{{0.5f, 0.5f}, {0.5f, 0.5f}, {0, 40}, {900, 60}}, "", 32);
        // Spans -320 to -20, and Cancel beside it 20 to 320. OpenPicker hides this button and
        // centres Cancel when the request allows no new save.
        screens.pickerCreate =
            &uibuild::AddButton(scene, f, "New", Place{{0.5f, 0}, {0.5f, 0}, {-170, 30}, {300, 80}},
                                "New save", 34, [&screens] { screens.OnCreateSave(); });
        auto& close = uibuild::AddButton(
            scene, f, "Cancel", Place{{0.5f, 0}, {0.5f, 0}, {kPickerCancelBeside, 30}, {300, 80}},
            "Cancel", 34, [&screens] { screens.OnClosePicker(); });
        screens.pickerWindow->GetComponent<rt::ModalWindow>()->defaultFocus.Reset(&close);
    }
}
