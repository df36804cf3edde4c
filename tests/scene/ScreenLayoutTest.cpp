// Every screen of the game at every screen shape from 4:3 to 21:9 and every size from 800 x 600
// up, laid out headless: each widget lies inside the screen (and inside the widget it belongs
// to), and no two widgets overlap unless one is meant to lie on the other. Meant overlaps
// are declared here: a label on its button (it fills it), a modal window over the scene
// behind it, a knob in its base. A resized screen lays everything out again.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/GameApp.h"
#include "game/controls/AttackPad.h"
#include "game/controls/TouchPad.h"
#include "game/lobby/DialogData.h"
#include "game/lobby/DialogManager.h"
#include "game/lobby/PrefKeys.h"
#include "game/match/HudLayout.h"
#include "runtime/platform/SdlBackend.h"
#include "runtime/ui/Label.h"
#include "runtime/ui/ModalWindow.h"
#include "runtime/ui/UiSystem.h"
#include "runtime/ui/Widget.h"
#include "support/HeadlessGame.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

struct Size {
    int w, h;
};
void PrintTo(const Size& s, std::ostream* os) { *os << s.w << " x " << s.h; }
// 4:3 twice, 16:10, 16:9, a 20:9 phone and 21:9.
const Size kSizes[] = {{800, 600},   {1024, 768},  {1280, 800},
                       {1920, 1080}, {2400, 1080}, {2560, 1080}};

// Pairs of objects (by path) that are meant to lie on each other.
const std::vector<std::pair<std::string, std::string>> kMeantToOverlap = {
    {"TouchControl/TouchPad", "TouchControl/TouchBackground"},
    {"TouchControl/AttackPad", "TouchControl/AttackBackground"},
};

std::string PathOf(const rt::GameObject& o) {
    std::string path = o.name();
    for (const rt::Transform* p = o.transform().parent(); p; p = p->parent())
        path = p->gameObject().name() + "/" + path;
    return path;
}

std::string Show(const rt::Rect& r) {
    std::ostringstream s;
    s << "(" << r.x << ", " << r.y << ", " << r.w << " x " << r.h << ")";
    return s.str();
}

bool Overlap(const rt::Rect& a, const rt::Rect& b) {
    constexpr float kEps = 0.5f;  // edges that touch do not overlap
    return a.x + kEps < b.x + b.w && b.x + kEps < a.x + a.w && a.y + kEps < b.y + b.h &&
           b.y + kEps < a.y + a.h;
}

bool Inside(const rt::Rect& inner, const rt::Rect& outer) {
    constexpr float kEps = 0.5f;
    return inner.x >= outer.x - kEps && inner.y >= outer.y - kEps &&
           inner.x + inner.w <= outer.x + outer.w + kEps &&
           inner.y + inner.h <= outer.y + outer.h + kEps;
}

// One thing on the screen: a widget, or a part of the HUD the immediate-mode pass draws.
struct Item {
    std::string path;
    rt::Rect rect;
    const rt::Widget* widget = nullptr;     // none for the HUD
    const rt::GameObject* layer = nullptr;  // the modal window it belongs to, if any
    bool drawsNothing = false;  // an empty label: checked for its place, never for overlaps
};

const rt::GameObject* ModalOf(const rt::GameObject& o) {
    for (const rt::Transform* t = &o.transform(); t; t = t->parent()) {
        if (t->gameObject().GetComponent<rt::ModalWindow>()) return &t->gameObject();
    }
    return nullptr;
}

void Collect(const rt::GameObject& o, std::vector<Item>& out) {
    if (!o.activeInHierarchy() || o.destroyed()) return;
    for (const auto& c : o.components()) {
        const auto* w = dynamic_cast<const rt::Widget*>(c.get());
        // A widget that fills its parent (a canvas, a shade, a button's label) is part of it.
        if (!w || !w->enabled() || w->stretch) continue;
        const auto* label = dynamic_cast<const rt::Label*>(w);
        out.push_back(
            Item{PathOf(o), w->ScreenRect(), w, ModalOf(o), label && label->text.empty()});
    }
    for (const rt::Transform* child : o.transform().children()) Collect(child->gameObject(), out);
}

bool AncestorOf(const rt::Widget& a, const rt::Widget& b) {
    for (const rt::Transform* t = b.transform().parent(); t; t = t->parent()) {
        if (&t->gameObject() == &a.gameObject()) return true;
    }
    return false;
}

bool Meant(const Item& a, const Item& b) {
    if (a.layer != b.layer) return true;  // a modal window lies over the scene behind it
    if (a.widget && b.widget &&
        (AncestorOf(*a.widget, *b.widget) || AncestorOf(*b.widget, *a.widget)))
        return true;
    for (const auto& [x, y] : kMeantToOverlap) {
        if ((a.path == x && b.path == y) || (a.path == y && b.path == x)) return true;
    }
    return false;
}

// The widget rectangle of the nearest widget above `w`, if that one is a real element.
const rt::Widget* ParentWidget(const rt::Widget& w) {
    for (const rt::Transform* t = w.transform().parent(); t; t = t->parent()) {
        if (auto* p = t->gameObject().GetComponent<rt::Widget>()) return p->stretch ? nullptr : p;
    }
    return nullptr;
}

std::vector<Item> Items(rt::Engine& engine, bool withHud) {
    std::vector<Item> items;
    for (rt::GameObject* root : engine.scene().Roots()) Collect(*root, items);
    if (withHud) {
        const rt::Screen& s = engine.screen();
        items.push_back(Item{"HUD player panel", hudlayout::OnScreen(hudlayout::kPlayerPanel, s)});
        items.push_back(Item{"HUD opponent panel", hudlayout::OnScreen(hudlayout::kEnemyPanel, s)});
        items.push_back(Item{"HUD clock", hudlayout::OnScreen(hudlayout::kClock, s)});
    }
    return items;
}

// Everything on the screen lies inside it (and inside its safe area), inside the element it
// belongs to, and clear of everything else it is not meant to lie on.
void ExpectClean(rt::Engine& engine, const std::string& what, bool withHud = false) {
    const rt::Screen& s = engine.screen();
    const std::string where =
        what + " at " + std::to_string(s.width) + " x " + std::to_string(s.height);
    const rt::Rect safe = rt::Widget::SafeRect(s);
    const std::vector<Item> items = Items(engine, withHud);
    ASSERT_FALSE(items.empty()) << where;
    for (const Item& it : items) {
        // The HUD stretches over the whole screen by design; widgets keep to the safe area.
        EXPECT_TRUE(
            Inside(it.rect, it.widget ? safe : rt::Rect{0, 0, float(s.width), float(s.height)}))
            << where << ": " << it.path << " " << Show(it.rect) << " leaves the screen";
        if (const rt::Widget* parent = it.widget ? ParentWidget(*it.widget) : nullptr) {
            EXPECT_TRUE(Inside(it.rect, parent->ScreenRect()))
                << where << ": " << it.path << " " << Show(it.rect) << " sticks out of "
                << Show(parent->ScreenRect());
        }
    }
    // An open modal window lies over everything else and takes the pointer anywhere on it.
    const bool modalOpen =
        std::any_of(items.begin(), items.end(), [](const Item& it) { return it.layer; });
    for (const Item& it : items) {
        if (!modalOpen || it.layer || !it.widget) continue;
        const rt::Widget* hit = engine.ui().HitTest(it.rect.Center());
        EXPECT_TRUE(hit && ModalOf(hit->gameObject()))
            << where << ": " << it.path << " lies over the open window";
    }
    for (size_t i = 0; i < items.size(); ++i) {
        for (size_t j = i + 1; j < items.size(); ++j) {
            const Item &a = items[i], &b = items[j];
            if (a.drawsNothing || b.drawsNothing || Meant(a, b)) continue;
            EXPECT_FALSE(Overlap(a.rect, b.rect)) << where << ": " << a.path << " " << Show(a.rect)
                                                  << " overlaps " << b.path << " " << Show(b.rect);
        }
    }
}

void Resize(HeadlessGame& g, Size size) {
    rt::Screen& s = g.engine().screen();
    s.width = size.w;
    s.height = size.h;
    g.Step(2);  // a frame to notice, one to settle
}

// Shows a window and everything in it, with sample text in every empty label but the status
// line that stands in for an empty list, so that the fullest form of the window is checked.
void ShowFilled(rt::GameObject& o) {
    o.SetActive(true);
    if (auto* l = o.GetComponent<rt::Label>(); l && l->text.empty() && o.name() != "Status")
        l->text = "Sample";
    for (rt::Transform* child : o.transform().children()) ShowFilled(child->gameObject());
}

class ScreenLayout : public ::testing::TestWithParam<Size> {};

TEST_P(ScreenLayout, LobbyItsDialogsAndTheServicesScreens) {
    HeadlessGame g("Login");
    g.Step(2);
    Resize(g, GetParam());
    // The services test button shows on developer devices only, and the sign-in prompt while
    // a provider with nobody signed in is at hand (the test has none): their places are
    // checked anyway, the prompt's (and its reason's) under every window too.
    if (rt::GameObject* b = g.engine().scene().Find("Lobby/GPGSTest")) b->SetActive(true);
    rt::GameObject* prompt = g.engine().scene().Find("ServicesScreens/SignInPrompt");
    ASSERT_NE(prompt, nullptr);
    prompt->SetActive(true);
    // With it, in its fullest form, the reason a sign-in failed.
    rt::GameObject* reason = g.engine().scene().Find("ServicesScreens/SignInReason");
    ASSERT_NE(reason, nullptr);
    reason->SetActive(true);
    reason->GetComponent<rt::Label>()->text =
        "Not signed in: game services unavailable: database: database is locked";
    ExpectClean(g.engine(), "lobby");

    // The dialogs, each through the queue as the game opens them.
    struct Dialog {
        const char* window;
        std::shared_ptr<DialogData> data;
    };
    const Dialog dialogs[] = {
        {"Dialogs/ConfirmWindow",
         std::make_shared<DialogDataConfirm>(" JoyStick LT key = JoystickButton6",
                                             "Do you want to save key ?")},
        {"Dialogs/AlertWindow",
         std::make_shared<DialogDataAlert>("-  Notice  -", "A message of two lines\nor so")},
        {"Dialogs/RankingWindow", std::make_shared<DialogDataRanking>(
                                      "-  Ranking  -", 1200, "1. Aki 1500\n2. Bo 1200\n3. Cy 900")},
    };
    for (const Dialog& d : dialogs) {
        DialogManager::Instance().Push(d.data);
        g.Step();
        ASSERT_TRUE(g.Visible(d.window)) << d.window;
        if (rt::GameObject* line =
                g.engine().scene().Find("Dialogs/ConfirmWindow/Frame/DialogText"))
            line->GetComponent<rt::Label>()->text = " JoyStick LT key = JoystickButton6";
        prompt->SetActive(true);
        reason->SetActive(true);
        ExpectClean(g.engine(), d.window);
        DialogManager::Instance().Pop();
        g.Step();
    }

    // The game-services screens, in their fullest form.
    for (const char* screen : {"ServicesScreens/SignIn", "ServicesScreens/Leaderboard",
                               "ServicesScreens/Achievements", "ServicesScreens/SavedGames"}) {
        rt::GameObject* w = g.engine().scene().Find(screen);
        ASSERT_NE(w, nullptr) << screen;
        ShowFilled(*w);
        prompt->SetActive(true);
        reason->SetActive(true);
        ExpectClean(g.engine(), screen);
        w->SetActive(false);
    }
}

TEST_P(ScreenLayout, MatchHudControlsBannerChatAndMenuDialog) {
    // Game-services play shows the host and join buttons too.
    HeadlessGame g("Game", [](rt::PreferenceStore& p) { p.SetInt(prefkeys::Mode, 0); });
    g.Step(2);
    Resize(g, GetParam());
    ASSERT_TRUE(g.Visible("TouchControl/GameOver"));
    ASSERT_TRUE(g.Visible("TouchControl/Host"));
    ASSERT_TRUE(g.Visible("TouchControl/Join"));
    ExpectClean(g.engine(), "match", true);

    g.Click("TouchControl/Menu");
    g.Step();
    ASSERT_TRUE(g.Visible("Dialogs/ConfirmWindow"));
    ExpectClean(g.engine(), "menu dialog", true);
}

TEST_P(ScreenLayout, ServicesTestPanelPages) {
    HeadlessGame g("GPGSTest");
    g.Step(2);
    Resize(g, GetParam());
    rt::GameObject* panel = g.engine().scene().Find("GPGSTest");
    ASSERT_NE(panel, nullptr);
    const char* pages[] = {"LeaderBoard", "Achievement", "CloudSaveNLoad"};
    for (const char* shown : pages) {
        for (const char* page : pages) {
            rt::Transform* t = panel->transform().FindDeep(page);
            ASSERT_NE(t, nullptr) << page;
            t->gameObject().SetActive(std::string(page) == shown);
        }
        ExpectClean(g.engine(), std::string("services test panel, page ") + shown);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryShape, ScreenLayout, ::testing::ValuesIn(kSizes),
                         [](const auto& info) {
                             return std::to_string(info.param.w) + "x" +
                                    std::to_string(info.param.h);
                         });

// A window resized while the match runs: the stick and the pad move to their places for the
// new size and take the finger there; the widgets follow; a phone's safe area keeps them
// out from under its bars and cut-out.
TEST(ScreenLayoutResize, MatchFollowsTheNewSizeAndTheSafeArea) {
    HeadlessGame g("Game");
    g.Step(2);
    auto* stick = g.engine().scene().Find("TouchControl/TouchPad")->GetComponent<TouchPad>();
    auto* pad = g.engine().scene().Find("TouchControl/AttackPad")->GetComponent<AttackPad>();
    EXPECT_EQ(stick->center(), rt::Vector3(216, 216, 0));
    EXPECT_EQ(pad->center(), rt::Vector3(1920 - 135, 216, 0));
    const rt::Rect menuBefore =
        g.engine().scene().Find("TouchControl/Menu")->GetComponent<rt::Widget>()->ScreenRect();

    Resize(g, {800, 600});
    EXPECT_EQ(stick->center(), rt::Vector3(120, 120, 0));
    EXPECT_EQ(pad->center(), rt::Vector3(800 - 75, 120, 0));
    const rt::Rect stickRect = stick->ScreenRect();
    EXPECT_FLOAT_EQ(stickRect.Center().x, 120.0f);
    EXPECT_FLOAT_EQ(stickRect.w, static_cast<float>(600 / 6 - 600 / 12));
    const rt::Rect base = g.engine()
                              .scene()
                              .Find("TouchControl/AttackBackground")
                              ->GetComponent<rt::Widget>()
                              ->ScreenRect();
    EXPECT_FLOAT_EQ(base.Center().x, 725.0f);
    EXPECT_FLOAT_EQ(base.w, 120.0f);
    const rt::Rect menuAfter =
        g.engine().scene().Find("TouchControl/Menu")->GetComponent<rt::Widget>()->ScreenRect();
    EXPECT_NE(menuAfter.y, menuBefore.y * 600.0f / 1080.0f)
        << "the row did not move under the clock";
    ExpectClean(g.engine(), "match after a resize", true);

    // The knob moves from its new rest point, within its radius.
    stick->ButtonDown();
    stick->HandleInput({180, 120, 0});
    EXPECT_EQ(stick->knobPosition(), rt::Vector3(180, 120, 0));
    EXPECT_FLOAT_EQ(stick->ScreenRect().Center().x, 180.0f);
    stick->ButtonUp();

    // A phone with a cut-out at the left and a bar at the bottom, turned to landscape.
    rt::Screen& s = g.engine().screen();
    s.safeArea = rt::SafeAreaInsets{80, 0, 0, 48};
    Resize(g, {2400, 1080});
    EXPECT_EQ(stick->center(), rt::Vector3(80 + (1080 - 48) / 5, 48 + (1080 - 48) / 5, 0));
    ExpectClean(g.engine(), "match with a safe area", true);
}

TEST(ScreenLayoutResize, LobbyAndDialogFollowTheNewSize) {
    HeadlessGame g("Login");
    g.Step(2);
    DialogManager::Instance().Push(std::make_shared<DialogDataConfirm>("-  Goto Menu  -", ""));
    g.Step();
    for (Size size : {Size{2560, 1080}, Size{800, 600}, Size{1280, 800}}) {
        Resize(g, size);
        const rt::Rect frame = g.engine()
                                   .scene()
                                   .Find("Dialogs/ConfirmWindow/Frame")
                                   ->GetComponent<rt::Widget>()
                                   ->ScreenRect();
        EXPECT_FLOAT_EQ(frame.Center().x, size.w / 2.0f);
        EXPECT_FLOAT_EQ(frame.Center().y, size.h / 2.0f);
        // The shade still dims the whole screen.
        const rt::Rect shade = g.engine()
                                   .scene()
                                   .Find("Dialogs/ConfirmWindow")
                                   ->GetComponent<rt::Widget>()
                                   ->ScreenRect();
        EXPECT_FLOAT_EQ(shade.w, static_cast<float>(size.w));
        EXPECT_FLOAT_EQ(shade.h, static_cast<float>(size.h));
        ExpectClean(g.engine(), "lobby with a dialog after a resize");
    }
}

}  // namespace

namespace {

// --window-size opens a window of that size and keeps it when a scene asks for the 16:9
// resolution of its rule, so a screen of any shape can be looked at.
TEST(ScreenLayoutWindowSize, IsParsedAndOutlastsTheScenesResolution) {
    AppOptions o;
    std::string error;
    ASSERT_TRUE(ParseOptions({"--window-size", "2560x1080"}, o, error)) << error;
    EXPECT_TRUE(o.windowed);
    EXPECT_EQ(o.windowWidth, 2560);
    EXPECT_EQ(o.windowHeight, 1080);
    EXPECT_FALSE(ParseOptions({"--window-size", "2560"}, o, error));
    EXPECT_EQ(error, "--window-size needs WIDTHxHEIGHT, for example 1920x1080, not \"2560\"");

    HeadlessGame g("Login");
    g.Step();
    EXPECT_EQ(g.engine().screen().width, 1920);  // the rule, on a 1920 x 1080 display
    rt::Screen& s = g.engine().screen();
    s.width = 2560;
    s.height = 1080;
    s.keepWindowSize = true;
    g.engine().LoadScene("Game");
    g.Step(2);
    EXPECT_EQ(s.width, 2560);
    EXPECT_EQ(s.height, 1080);
}

// The real window: resizing it (the window system's resize event) lays the match out again
// on the next frame. Needs a display (CI runs it under Xvfb); skipped without one.
TEST(ScreenLayoutWindow, ResizingTheWindowLaysTheMatchOutAgain) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    // The GL driver and D-Bus keep allocations for the life of the process; what is allocated
    // while the window is open stays out of the leak check.
    struct DriverLeaksIgnored {
        DriverLeaksIgnored() {
#if defined(__SANITIZE_ADDRESS__)
            __lsan_disable();
#endif
        }
        ~DriverLeaksIgnored() {
#if defined(__SANITIZE_ADDRESS__)
            __lsan_enable();
#endif
        }
    } ignoreDriverLeaks;
    HeadlessGame g("Game");
    rt::Screen& s = g.engine().screen();
    s.fullScreen = false;
    s.forceWindowed = true;
    s.width = 800;
    s.height = 600;
    rt::SdlBackend backend;
    if (!backend.Open(s)) GTEST_SKIP() << "no GL window on this display";
    g.engine().SetBackend(&backend);
    g.Step(2);
    auto* stick = g.engine().scene().Find("TouchControl/TouchPad")->GetComponent<TouchPad>();
    ASSERT_EQ(s.height, 600);
    EXPECT_EQ(stick->center(), rt::Vector3(120, 120, 0));

    SDL_SetWindowSize(backend.window().window(), 1024, 768);
    for (int i = 0; i < 120 && s.width != 1024; ++i) g.Step();
    g.Step();
    ASSERT_EQ(s.width, 1024);
    ASSERT_EQ(s.height, 768);
    EXPECT_EQ(stick->center(), rt::Vector3(768 / 5, 768 / 5, 0));
    ExpectClean(g.engine(), "match in a resized window", true);
    g.engine().SetBackend(nullptr);
}

}  // namespace
