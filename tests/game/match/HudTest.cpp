// The match HUD in the headless match scene, read back through a painter that records what
// would reach the screen: the two status panels, their bars and score lines, the clock, and
// the bout count ten seconds into a bout.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/fighter/CharacterStatus.h"
#include "game/lobby/PrefKeys.h"
#include "game/match/CharacterStatusGui.h"
#include "game/match/GameTimerGui.h"
#include "game/scenes/HudBuild.h"
#include "runtime/ui/FrameOverlay.h"
#include "runtime/ui/UiSystem.h"
#include "support/HeadlessGame.h"

namespace {

// Drives the match HUD in a headless Game scene and compares what it draws with rectangles worked
// out on an 854 x 480 canvas. HudScene builds the HUD, hands the UI a RecordingPainter and steps
// the engine; the painter turns draw calls into Drawn records in call order. A test changes the
// rule controller, a fighter or a GUI component, calls Frame to get a fresh recording, then picks
// records by text or texture name and narrows them with Side and Main. The bout-count tests read
// TimeCheck and ScoreTotal from the controller, and two of them run with no painter.
struct Drawn {
    enum class Kind { Fill, Stroke, Text, Texture, Circle } kind;
    rt::Rect rect;
    std::string what;  // the text or the texture's name
    float size = 0;
    rt::Color color;
};

// Records pile up until a caller clears the vector, and their order is the draw order, so an index
// such as fills[3] names one particular bar. Parameters left unnamed here are dropped and cannot
// be checked by a test.
class RecordingPainter : public rt::UiPainter {
  public:
    std::vector<Drawn> drawn;

    void FillRect(const rt::Rect& r, rt::Color c, float) override {
        drawn.push_back({Drawn::Kind::Fill, r, "", 0, c});
    }
    void StrokeRect(const rt::Rect& r, rt::Color c, float, float) override {
        drawn.push_back({Drawn::Kind::Stroke, r, "", 0, c});
    }
    void Text(const rt::Rect& r, const std::string& text, float px, rt::Color c, rt::TextAlign,
              bool) override {
        drawn.push_back({Drawn::Kind::Text, r, text, px, c});
    }
    void Texture(const rt::Rect& r, const std::string& name, rt::Color tint) override {
        drawn.push_back({Drawn::Kind::Texture, r, name, 0, tint});
    }
    void Circle(rt::Vector2 c, float radius, rt::Color color, bool) override {
        // The rect holds the centre and then the radius twice, not a bounding box, so x and y are
        // not a corner here.
        drawn.push_back({Drawn::Kind::Circle, {c.x, c.y, radius, radius}, "", 0, color});
    }

    // Matches the whole string, so a label drawn in several passes comes back as several records;
    // Main picks one of them.
    std::vector<Drawn> Texts(const std::string& text) const { return Of(Drawn::Kind::Text, text); }
    std::vector<Drawn> Textures(const std::string& name) const {
        return Of(Drawn::Kind::Texture, name);
    }
    bool HasTextStartingWith(const std::string& prefix) const {
        for (const Drawn& d : drawn) {
            // rfind limited to position 0 can match only at the start, so text that holds the
            // prefix further along does not count.
            if (d.kind == Drawn::Kind::Text && d.what.rfind(prefix, 0) == 0) return true;
        }
        return false;
    }

  private:
    std::vector<Drawn> Of(Drawn::Kind kind, const std::string& what) const {
        std::vector<Drawn> out;
        for (const Drawn& d : drawn) {
            if (d.kind == kind && d.what == what) out.push_back(d);
        }
        return out;
    }
};

// Mode 2 is the one the count test expects to score a bout even with StartGame at 0.
void SinglePlay(rt::PreferenceStore& p) { p.SetInt(prefkeys::Mode, 2); }

// The match scene with the HUD and a painter; one frame stepped so every component has started.
class HudScene {
  public:
    explicit HudScene(const std::function<void(rt::PreferenceStore&)>& prefs = SinglePlay)
        : game("Game", prefs) {
        BuildHud(game.engine().scene());
        game.engine().ui().SetPainter(&painter);
        game.Step();
    }
    // Members are destroyed in reverse order, painter before game, so the UI has to let go of the
    // pointer first or the engine would be torn down holding a dead painter.
    ~HudScene() { game.engine().ui().SetPainter(nullptr); }

    // One frame's drawing, and nothing older.
    void Frame(int frames = 1) {
        for (int i = 0; i < frames; ++i) {
            // Clearing inside the loop keeps only the last frame: after Frame(3) the recording
            // holds one frame's drawing, while the controller has been through all three.
            painter.drawn.clear();
            game.Step();
        }
    }
    CharacterStatusGui& status() { return *Find<CharacterStatusGui>(); }
    GameTimerGui& timer() { return *Find<GameTimerGui>(); }

    // Where a rectangle of the 854 x 480 canvas lands on the screen, origin bottom-left.
    rt::Rect Canvas(float x, float y, float w, float h) {
        const rt::Screen& s = game.engine().screen();
        const float sx = static_cast<float>(s.width) / 854.0f,
                    sy = static_cast<float>(s.height) / 480.0f;
        // The canvas measures y down from the top and the screen up from the bottom, so the
        // rectangle's lower edge is subtracted from the height. At 1080 high, y 20 with height 24
        // becomes 1080 - 44 * 2.25 = 981, and the height becomes 54.
        return {x * sx, static_cast<float>(s.height) - (y + h) * sy, w * sx, h * sy};
    }

    HeadlessGame game;
    RecordingPainter painter;

  private:
    template <class T>
    T* Find() {
        T* t = game.engine().scene().FindObjectOfType<T>(true);
        EXPECT_NE(t, nullptr);
        return t;
    }
};

void ExpectRect(const rt::Rect& got, const rt::Rect& want, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, 0.01f) << what;
    EXPECT_NEAR(got.y, want.y, 0.01f) << what;
    EXPECT_NEAR(got.w, want.w, 0.01f) << what;
    EXPECT_NEAR(got.h, want.h, 0.01f) << what;
}

void ExpectColor(rt::Color got, rt::Color want, const std::string& what) {
    EXPECT_NEAR(got.r, want.r, 1e-4f) << what;
    EXPECT_NEAR(got.g, want.g, 1e-4f) << what;
    EXPECT_NEAR(got.b, want.b, 1e-4f) << what;
    EXPECT_NEAR(got.a, want.a, 1e-4f) << what;
}

// The text pass itself, not its shadow or its bold pass: the shadow sits down and to the
// right of it, the bold pass to its right.
Drawn Main(const std::vector<Drawn>& texts) {
    // An empty list gives a default record instead of a failure, so a test that needs a clear
    // message asserts that the list is not empty first.
    Drawn best = texts.empty() ? Drawn{} : texts.front();
    for (const Drawn& d : texts) {
        // With the origin at the bottom left, the larger y is higher on the screen, which rules
        // out the shadow; at equal height the smaller x rules out the bold pass.
        if (d.rect.y > best.rect.y || (d.rect.y == best.rect.y && d.rect.x < best.rect.x)) best = d;
    }
    return best;
}

// What was drawn on the left (player) or the right (opponent) half of the screen.
std::vector<Drawn> Side(const std::vector<Drawn>& all, bool left, float screenWidth) {
    std::vector<Drawn> out;
    for (const Drawn& d : all) {
        // Only the left edge decides, and one exactly on the middle counts as right. At 1920 wide
        // the split is 960: canvas x 5 lands near 11, and 721 near 1621.
        if ((d.rect.x < screenWidth * 0.5f) == left) out.push_back(d);
    }
    return out;
}

TEST(HudBuild, BuildsOnceAndLeavesTheFieldsItDoesNotSet) {
    HudScene hud;
    // The fixture has already built the HUD, so this is the second call, and the counts of one
    // below show that it adds nothing.
    BuildHud(hud.game.engine().scene());
    EXPECT_EQ(hud.game.engine().scene().FindObjectsOfType<CharacterStatusGui>(true).size(), 1u);
    EXPECT_EQ(hud.game.engine().scene().FindObjectsOfType<GameTimerGui>(true).size(), 1u);
    EXPECT_EQ(hud.game.engine().scene().FindObjectsOfType<rt::FrameOverlay>(true).size(), 1u);
    const CharacterStatusGui& g = hud.status();
    EXPECT_FLOAT_EQ(g.baseWidth, 854.0f);
    EXPECT_FLOAT_EQ(g.barMargin, 2.0f);
    EXPECT_FLOAT_EQ(g.barFrameWidth, 128.0f);
    ExpectColor(g.moveColor, {1.0f, 235.0f / 255.0f, 4.0f / 255.0f, 1.0f}, "move tint");
    ExpectColor(g.gradeBlue, {0.5f, 0.5f, 1.0f, 1.0f}, "grade blue");
    // The timer found the controller when it was created.
    EXPECT_EQ(hud.timer().ruleCtrl.get(), &hud.game.rule());
}

TEST(HudPanels, NamesSitTopLeftAndTopRight) {
    HudScene hud;
    hud.Frame();
    const auto player = hud.painter.Texts("#Player");
    const auto enemy = hud.painter.Texts("#Android");
    ASSERT_FALSE(player.empty());
    ASSERT_FALSE(enemy.empty());
    ExpectRect(Main(player).rect, hud.Canvas(5, 20, 120, 24), "player name");
    ExpectRect(Main(enemy).rect, hud.Canvas(721, 20, 120, 24), "opponent name");
    // Font sizes follow the canvas, so the HUD reads the same on every screen.
    EXPECT_NEAR(Main(player).size, 13.0f * 1080.0f / 480.0f, 1e-3f);
}

// A fill starts 2 units inside its 128-wide frame, so a full one is 128 - 2 * 2 = 124 wide. HP 50
// of 100 gives 62, Mantal 30 of 120 gives 31, and Move 150 of 100 gives 186 because the fraction
// is not clamped.
TEST(HudPanels, BarsAreSizedByTheMaximaAndTintedPerPool) {
    HudScene hud;
    CharacterStatus& p = hud.game.player();
    p.HP = 50;
    p.Mantal = 30;
    p.MaxMantal = 120;
    p.Move = 150;  // over the maximum: the fill runs past the frame
    hud.Frame();
    const auto backs = hud.painter.Textures("life_bar_back");
    const auto fills = hud.painter.Textures("life_bar_front");
    // Three bars in each of two panels, one record per bar. The assert is fatal so that the
    // indexing below stays in bounds.
    ASSERT_EQ(backs.size(), 6u);
    ASSERT_EQ(fills.size(), 6u);
    // Player first: name, then bars at y + 24, + 39, + 54 below the panel's top of 20.
    const struct {
        float y, fraction;
        rt::Color tint;
    } bars[] = {{44, 0.5f, {0, 1, 0, 1}},
                {59, 0.25f, {0, 1, 1, 1}},
                {74, 1.5f, {1, 235.0f / 255.0f, 4.0f / 255.0f, 1}}};
    for (int k = 0; k < 3; ++k) {
        const std::string what = "player bar " + std::to_string(k);
        ExpectRect(backs[k].rect, hud.Canvas(5, bars[k].y, 128, 10), what);
        ExpectRect(fills[k].rect, hud.Canvas(7, bars[k].y, bars[k].fraction * 124.0f, 10), what);
        ExpectColor(fills[k].color, bars[k].tint, what);
        // A white frame after a tinted fill shows that the tint is undone before the next bar is
        // drawn.
        ExpectColor(backs[k].color, rt::Color::White(), what + " background");
    }
    // The opponent is untouched: full bars at the right.
    ExpectRect(fills[3].rect, hud.Canvas(723, 44, 124, 10), "opponent hp");
}

// An online match swaps the local fighter for its network copy; the left panel follows
// whichever fighter the controller names as the player at the time of the pass.
TEST(HudPanels, PanelsFollowTheFightersTheControllerNamesNow) {
    HudScene hud;
    hud.game.enemy().HP = 25;
    // Both names now lead to the opponent's status, so the two panels must show the same 25 of
    // 100, a fill 31 units wide.
    hud.game.rule().CoPlayer = hud.game.rule().CoEnemy;
    hud.Frame();
    const auto fills = hud.painter.Textures("life_bar_front");
    ASSERT_EQ(fills.size(), 6u);
    ExpectRect(fills[0].rect, hud.Canvas(7, 44, 0.25f * 124.0f, 10), "left panel hp");
    ExpectRect(fills[3].rect, hud.Canvas(723, 44, 0.25f * 124.0f, 10), "right panel hp");
    EXPECT_EQ(hud.status().playerStatus.get(), &hud.game.enemy());
    // The left label still reads #Player although the status behind it is now the opponent's.
    EXPECT_FALSE(Side(hud.painter.Texts("#Player"), true, 1920.0f).empty());
}

// The rows start at the panel's top of 20 instead of 44 and keep their spacing of 15, giving 20,
// 35 and 50. The fill still starts at 7 and is 124 wide, so the margin stays even with no frame
// around it.
TEST(HudPanels, WithoutTheBackgroundTheBarsMoveUp) {
    HudScene hud;
    hud.status().backLifeBarTexture.clear();
    hud.Frame();
    EXPECT_TRUE(hud.painter.Textures("life_bar_back").empty());
    const auto fills = hud.painter.Textures("life_bar_front");
    ASSERT_EQ(fills.size(), 6u);
    for (int k = 0; k < 3; ++k)
        ExpectRect(fills[k].rect, hud.Canvas(7, 20.0f + 15.0f * k, 124, 10), "bar");
    // The tint given to one bar does not leak into the next thing drawn.
    ExpectColor(Main(hud.painter.Texts("@")).color, rt::Color::White(),
                "grade mark after the bars");
}

TEST(HudPanels, WithoutTheFillOnlyTheFramesAreDrawn) {
    HudScene hud;
    hud.status().frontLifeBarTexture.clear();
    hud.Frame();
    EXPECT_TRUE(hud.painter.Textures("life_bar_front").empty());
    EXPECT_EQ(hud.painter.Textures("life_bar_back").size(), 6u);
}

TEST(HudPanels, AMissingFighterSkipsOnlyItsPanel) {
    HudScene hud;
    // Cleared after the fixture's first step, so the panel must notice the loss on the next pass
    // and not go on with a fighter it found earlier.
    hud.game.rule().CoEnemy = nullptr;
    hud.Frame();
    EXPECT_FALSE(hud.painter.Texts("#Player").empty());
    EXPECT_TRUE(hud.painter.Texts("#Android").empty());
    EXPECT_EQ(hud.painter.Textures("life_bar_back").size(), 3u);
    EXPECT_FALSE(Side(hud.painter.Texts("@"), true, 1920.0f).empty());
    EXPECT_TRUE(Side(hud.painter.Texts("@"), false, 1920.0f).empty());
    EXPECT_TRUE(hud.painter.HasTextStartingWith("00:05:00"));
}

// The player's mark is coloured by ScoreGrade, the opponent's by uScoreGrade. Grades 0 to 4 run
// white, yellow, blue, red, black; 7 and -1 fall back to white.
TEST(HudScores, GradeMarkColourFollowsEachSidesGrade) {
    const struct {
        int grade;
        rt::Color color;
    } rows[] = {{0, {1, 1, 1, 1}},       {1, {1, 235.0f / 255.0f, 4.0f / 255.0f, 1}},
                {2, {0.5f, 0.5f, 1, 1}}, {3, {1, 0, 0, 1}},
                {4, {0, 0, 0, 1}},       {7, {1, 1, 1, 1}},
                {-1, {1, 1, 1, 1}}};
    HudScene hud;
    for (const auto& row : rows) {
        hud.game.rule().ScoreGrade = row.grade;
        // Held at 3 in every row, so the opponent's mark must stay red while the player's changes;
        // mixing up the two sides fails in the rows with another colour.
        hud.game.rule().uScoreGrade = 3;
        hud.Frame();
        const auto marks = hud.painter.Texts("@");
        const auto playerMarks = Side(marks, true, 1920.0f);
        const auto enemyMarks = Side(marks, false, 1920.0f);
        ASSERT_FALSE(playerMarks.empty());
        ASSERT_FALSE(enemyMarks.empty());
        const std::string what = "grade " + std::to_string(row.grade);
        ExpectRect(Main(playerMarks).rect, hud.Canvas(5, 83, 120, 24), what);
        ExpectColor(Main(playerMarks).color, row.color, what);
        ExpectColor(Main(enemyMarks).color, {1, 0, 0, 1}, what + ", opponent at red");
    }
}

// Padding sets a minimum of two digits and cuts nothing: 3 becomes 03 while 105 keeps all three.
// The sign is not counted as a digit, so -1 reads -01 and -12 stays as it is.
TEST(HudScores, ScoreLinesPadToTwoDigits) {
    const struct {
        int total, win, lose;
        const char* text;
    } rows[] = {
        {3, 12, 105, "03 - 12 - 105"}, {0, 0, 0, "00 - 00 - 00"}, {-1, 7, -12, "-01 - 07 - -12"}};
    HudScene hud;
    for (const auto& row : rows) {
        GameRuleCtrl& r = hud.game.rule();
        r.ScoreTotal = row.total;
        r.ScoreWin = row.win;
        r.ScoreLose = row.lose;
        r.uScoreTotal = 1;
        r.uScoreWin = 2;
        r.uScoreLose = 3;
        hud.Frame();
        const auto line = hud.painter.Texts(row.text);
        ASSERT_FALSE(line.empty()) << row.text;
        // The score line sits 25 units in from the panel's edge: 5 + 25 = 30 for the player, 721 +
        // 25 = 746 for the opponent.
        ExpectRect(Main(line).rect, hud.Canvas(30, 85, 120, 24), row.text);
        const auto other = hud.painter.Texts("01 - 02 - 03");
        ASSERT_FALSE(other.empty());
        ExpectRect(Main(other).rect, hud.Canvas(746, 85, 120, 24), "opponent score");
    }
    // Argument 1 selects the opponent's line, built from the u fields that the last row left at 1,
    // 2 and 3.
    EXPECT_EQ(hud.status().Grade2String(1), "01 - 02 - 03");
}

// The fraction is dropped, not rounded: 299.99 counts as 299, which is 4 * 60 + 59, and 3725.5 as
// 3600 + 2 * 60 + 5. Below zero, minutes and seconds each carry the sign, so -61 shows as -01 and
// -01.
TEST(HudClock, ShowsWholeSecondsTruncated) {
    const struct {
        float remaining;
        const char* text;
    } rows[] = {{300.0f, "00:05:00"}, {299.99f, "00:04:59"}, {60.0f, "00:01:00"},
                {0.98f, "00:00:00"},  {3725.5f, "01:02:05"}, {-61.0f, "00:-01:-01"}};
    HudScene hud;
    for (const auto& row : rows) {
        hud.game.rule().timeRemaining =
            row.remaining;  // the bout is waiting, so the clock stands still
        hud.Frame();
        const auto clock = hud.painter.Texts(row.text);
        ASSERT_FALSE(clock.empty()) << row.remaining;
        EXPECT_EQ(hud.painter.Textures("timer_icon").size(), 1u);
    }
}

TEST(HudClock, LabelAndIconShareTheTopCentreBox) {
    HudScene hud;
    hud.Frame();
    // The box is centred on the canvas: 363 + 128 / 2 = 427, half of 854.
    const rt::Rect box = hud.Canvas(363, 70, 128, 48);
    const auto icon = hud.painter.Textures("timer_icon");
    const auto text = hud.painter.Texts("00:05:00");
    ASSERT_EQ(icon.size(), 1u);
    ASSERT_FALSE(text.empty());
    for (const rt::Rect& r : {icon[0].rect, Main(text).rect}) {
        EXPECT_GE(r.x, box.x - 0.01f);
        EXPECT_LE(r.x + r.w, box.x + box.w + 0.01f);
        EXPECT_GE(r.y, box.y - 0.01f);
        EXPECT_LE(r.y + r.h, box.y + box.h + 0.01f);
    }
    EXPECT_LT(icon[0].rect.x, Main(text).rect.x);
}

// The expected numbers are written out instead of taken from Canvas, so they also check that
// helper's arithmetic. The scale is 720 / 480 = 1.5: the lower edge at 20 + 24 = 44 units lands at
// 720 - 66 = 654 pixels, and the height of 24 becomes 36.
TEST(HudClock, FollowsTheScreenSize) {
    HudScene hud;
    // The size changes after the first step, so the layout has to follow the screen as it is at
    // the time of the pass.
    hud.game.engine().screen().width = 1280;
    hud.game.engine().screen().height = 720;
    hud.Frame();
    const auto player = hud.painter.Texts("#Player");
    ASSERT_FALSE(player.empty());
    ExpectRect(Main(player).rect,
               rt::Rect{5 * 1280.0f / 854, 720 - 44 * 1.5f, 120 * 1280.0f / 854, 36},
               "player name at 720p");
}

// Several passes within the one second the clock shows 00:04:50 count the bout once.
TEST(HudBoutCount, CountsOnceAtFourFiftyInTheModesThatScore) {
    const struct {
        int mode, startGame, counted;
    } rows[] = {{2, 0, 1}, {1, 2, 1}, {2, 2, 1}, {0, 0, 0}, {1, 0, 0}};
    for (const auto& row : rows) {
        HudScene hud;
        GameRuleCtrl& r = hud.game.rule();
        // A greeting answered starts an online match (and sets the online match's mode).
        if (row.startGame == 2) r.GameStat(1, "Kim", "0:0:0:0");
        r.GameMode(row.mode);
        ASSERT_EQ(r.m_Mode, row.mode);
        ASSERT_EQ(r.StartGame, row.startGame);
        r.ScoreTotal = 4;
        r.timeRemaining = 290.5f;
        hud.Frame(3);
        auto* timer = &hud.timer();
        timer->OnGUI();  // an extra pass in the same frame
        const std::string what =
            "mode " + std::to_string(row.mode) + ", StartGame " + std::to_string(row.startGame);
        EXPECT_EQ(r.TimeCheck, 1) << what;
        EXPECT_EQ(r.ScoreTotal, 4 + row.counted) << what;
        EXPECT_TRUE(hud.painter.HasTextStartingWith("00:04:50")) << what;
    }
}

// Minute and second must both match. 291.0 and 289.99 miss by one second on either side, 50.5 and
// 230.5 show second 50 in minutes 0 and 3, and 294.5 shows second 54 of minute 4.
TEST(HudBoutCount, OtherReadingsDoNotCount) {
    for (float remaining : {291.0f, 289.99f, 50.5f, 230.5f, 294.5f}) {
        HudScene hud;
        hud.game.rule().timeRemaining = remaining;
        hud.Frame(2);
        EXPECT_EQ(hud.game.rule().TimeCheck, 0) << remaining;
        EXPECT_EQ(hud.game.rule().ScoreTotal, 0) << remaining;
    }
}

// The real clock of a single-play bout, headless and without a painter: the count depends on
// the GUI pass's logic, not on anything being drawn.
TEST(HudBoutCount, TenSecondsIntoARealBoutCountsItWithoutAPainter) {
    HeadlessGame game("Game", SinglePlay);
    BuildHud(game.engine().scene());
    game.StartBout();
    EXPECT_EQ(game.rule().TimeCheck, 0);
    game.Step(510);  // 8.5 s: the clock shows 00:04:51
    EXPECT_EQ(game.rule().ScoreTotal, 0);
    EXPECT_EQ(game.rule().TimeCheck, 0);
    // 660 steps make 11 s and leave about 289 on the clock, so the whole second that shows
    // 00:04:50 falls within this stretch.
    game.Step(150);
    ASSERT_FALSE(game.rule().gameOver) << "the bout ended before the count";
    EXPECT_EQ(game.rule().TimeCheck, 1);
    EXPECT_EQ(game.rule().ScoreTotal, 1);
    // A further second of passes must not count the same bout again.
    game.Step(60);
    EXPECT_EQ(game.rule().ScoreTotal, 1);
}

TEST(HudBoutCount, AKnockOutBeforeTenSecondsIsNotCounted) {
    HeadlessGame game("Game", SinglePlay);
    BuildHud(game.engine().scene());
    game.StartBout();
    game.Step(60);
    game.enemy().HP = 0;
    // With the first second this makes 16 s of stepping, past the ten-second mark, yet only the
    // win is recorded.
    game.Step(15 * 60);
    EXPECT_TRUE(game.rule().gameOver);
    EXPECT_EQ(game.rule().ScoreWin, 1);
    EXPECT_EQ(game.rule().ScoreTotal, 0);
    EXPECT_EQ(game.rule().TimeCheck, 0);
}

// The count is the match controller's, made before the GUI pass: a clock that lost its
// controller draws nothing, and the bout is counted all the same.
TEST(HudBoutCount, AClockWithoutItsControllerDrawsNothingAndTheBoutStillCounts) {
    HudScene hud;
    hud.timer().ruleCtrl = nullptr;
    hud.game.rule().GameMode(2);
    hud.game.rule().timeRemaining = 290.5f;
    hud.Frame();
    EXPECT_FALSE(hud.painter.HasTextStartingWith("00:04:50"));
    EXPECT_TRUE(hud.painter.Textures("timer_icon").empty());
    EXPECT_EQ(hud.game.rule().TimeCheck, 1);
    EXPECT_EQ(hud.game.rule().ScoreTotal, 1);
}

}  // namespace
