#include <SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <tuple>

#include "runtime/audio/Audio.h"
#include "runtime/core/ImageFile.h"
#include "runtime/net/Network.h"
#include "runtime/platform/SdlBackend.h"
#include "runtime/render/Camera.h"
#include "runtime/render/Light.h"
#include "runtime/render/MeshRenderer.h"
#include "runtime/storage/Config.h"
#include "runtime/storage/CredentialStore.h"
#include "runtime/storage/PreferenceStore.h"
#include "runtime/ui/Image.h"
#include "runtime/ui/Label.h"
#include "runtime/ui/UiSystem.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace rt {
namespace {

// The GL driver and D-Bus keep allocations for the life of the process, some inside driver
// modules already unloaded when the leak check runs, where no suppression can name them.
// Allocations made while a window is open are therefore left out of the leak check.
struct SystemLibraryLeaksIgnored {
    // Tying the switch to a scope keeps the disable and enable calls paired even when a failed
    // ASSERT leaves the test early. Without the sanitizer both bodies are empty.
    SystemLibraryLeaksIgnored() {
#if defined(__SANITIZE_ADDRESS__)
        __lsan_disable();
#endif
    }
    ~SystemLibraryLeaksIgnored() {
#if defined(__SANITIZE_ADDRESS__)
        __lsan_enable();
#endif
    }
};

// The codes do not follow SDL's button order, so a fixed offset cannot produce them: A is SDL
// button 0 and gives 330, but the left shoulder is SDL button 9 and gives 334. The codes also jump
// from 335 to 338.
TEST(SdlBackendTest, MapsControllerButtonsToGamepadCodes) {
    EXPECT_EQ(SdlBackend::GamepadCode(SDL_CONTROLLER_BUTTON_A), 330);
    EXPECT_EQ(SdlBackend::GamepadCode(SDL_CONTROLLER_BUTTON_B), 331);
    EXPECT_EQ(SdlBackend::GamepadCode(SDL_CONTROLLER_BUTTON_X), 332);
    EXPECT_EQ(SdlBackend::GamepadCode(SDL_CONTROLLER_BUTTON_Y), 333);
    EXPECT_EQ(SdlBackend::GamepadCode(SDL_CONTROLLER_BUTTON_LEFTSHOULDER), 334);
    EXPECT_EQ(SdlBackend::GamepadCode(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER), 335);
    EXPECT_EQ(SdlBackend::GamepadCode(SDL_CONTROLLER_BUTTON_BACK), 338);
    EXPECT_EQ(SdlBackend::GamepadCode(SDL_CONTROLLER_BUTTON_START), 339);
    EXPECT_EQ(SdlBackend::GamepadCode(SDL_CONTROLLER_BUTTON_LEFTSTICK), 340);
    EXPECT_EQ(SdlBackend::GamepadCode(SDL_CONTROLLER_BUTTON_RIGHTSTICK), 341);
    EXPECT_EQ(SdlBackend::GamepadCode(SDL_CONTROLLER_BUTTON_DPAD_UP), 342);
    EXPECT_EQ(SdlBackend::GamepadCode(SDL_CONTROLLER_BUTTON_DPAD_DOWN), 343);
    EXPECT_EQ(SdlBackend::GamepadCode(SDL_CONTROLLER_BUTTON_DPAD_LEFT), 344);
    EXPECT_EQ(SdlBackend::GamepadCode(SDL_CONTROLLER_BUTTON_DPAD_RIGHT), 345);
    // The guide button lies outside the 330 to 345 range and yields 0.
    EXPECT_EQ(SdlBackend::GamepadCode(SDL_CONTROLLER_BUTTON_GUIDE), 0);
}

TEST(SdlBackendTest, StickDeadZoneIsRadialAndRescaled) {
    // The stick's length is sqrt(0.15² + 0.1²), about 0.18, which is inside the 0.2 zone, so both
    // axes drop to exactly zero.
    EXPECT_EQ(SdlBackend::ApplyDeadZone(Vector2(0.15f, 0.1f), 0.2f), Vector2(0.0f));
    const Vector2 full = SdlBackend::ApplyDeadZone(Vector2(1.0f, 0.0f), 0.2f);
    EXPECT_NEAR(full.x, 1.0f, 1e-6f);
    // The range left outside the zone is stretched back to 0..1: (0.6 - 0.2) / (1 - 0.2) = 0.5,
    // with the sign kept. Full deflection therefore still reaches 1.
    const Vector2 half = SdlBackend::ApplyDeadZone(Vector2(0.0f, -0.6f), 0.2f);
    EXPECT_NEAR(half.x, 0.0f, 1e-6f);
    EXPECT_NEAR(half.y, -0.5f, 1e-5f);
    // The direction survives the rescale.
    const Vector2 diagonal = SdlBackend::ApplyDeadZone(Vector2(0.5f, 0.5f), 0.2f);
    // The length 0.707 shrinks to about 0.634, and both axes shrink by the same factor.
    EXPECT_NEAR(diagonal.x, diagonal.y, 1e-6f);
}

TEST(SdlBackendTest, KeyNamesAreLowerCaseSdlNames) {
    EXPECT_EQ(SdlBackend::KeyName(SDLK_ESCAPE), "escape");
    EXPECT_EQ(SdlBackend::KeyName(SDLK_RETURN), "return");
    EXPECT_EQ(SdlBackend::KeyName(SDLK_BACKSPACE), "backspace");
    EXPECT_EQ(SdlBackend::KeyName(SDLK_a), "a");
    EXPECT_EQ(SdlBackend::KeyName(SDLK_LEFT), "left");
    EXPECT_EQ(SdlBackend::KeyName(SDLK_F3), "f3");
    EXPECT_EQ(SdlBackend::KeyName(SDLK_SPACE), "space");
    EXPECT_EQ(SdlBackend::KeyName(SDLK_KP_ENTER), "keypad enter");
    EXPECT_EQ(SdlBackend::KeyName(SDLK_LCTRL), "left ctrl");
    EXPECT_EQ(SdlBackend::KeyName(SDLK_AC_BACK), "escape")
        << "a phone's back button is the back key";
}

TEST(SdlBackendTest, WindowPointsBecomeBottomLeftDrawablePixels) {
    const Vector2 p =
        SdlBackend::ToScreenPixels(Vector2(10, 0), Vector2(800, 600), Vector2(800, 600));
    // The vertical axis flips, so the window's top row, y = 0, becomes the full height, 600.
    EXPECT_EQ(p, Vector2(10, 600));
    // A high-DPI window: twice as many pixels as window units.
    const Vector2 q =
        SdlBackend::ToScreenPixels(Vector2(100, 150), Vector2(800, 600), Vector2(1600, 1200));
    // Both axes scale by 2 first, then y flips within the drawable's height: 1200 - 300 = 900.
    EXPECT_EQ(q, Vector2(200, 900));
}

// An unset variable and an empty one both count as no display.
bool HasDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

// Sums the red, green and blue differences in 0..255 steps and ignores alpha, so 0 is an exact
// match. Row 0 is the top of the picture, and the caller must keep x and y inside it, as nothing
// here checks them. Adding 0.5 rounds the colour to the nearest byte: 0.5 becomes 128.
int ColourDistance(const ImageFile& img, int x, int y, Color c) {
    const uint8_t* p =
        img.rgba.data() +
        (static_cast<size_t>(y) * static_cast<size_t>(img.width) + static_cast<size_t>(x)) * 4;
    return std::abs(p[0] - static_cast<int>(c.r * 255.0f + 0.5f)) +
           std::abs(p[1] - static_cast<int>(c.g * 255.0f + 0.5f)) +
           std::abs(p[2] - static_cast<int>(c.b * 255.0f + 0.5f));
}

TEST(SdlBackendTest, MultisamplingStaysOffOnRenderersThatRunOnTheCpu) {
    struct Case {
        int wanted;
        bool software, inSoftware;
        int samples;
    };
    for (const Case& c : {Case{4, false, false, 4}, Case{8, false, false, 8},
                          Case{4, true, false, 0}, Case{4, true, true, 4}, Case{0, false, false, 0},
                          Case{1, false, false, 0}, Case{-2, true, true, 0}}) {
        EXPECT_EQ(SdlBackend::SceneSamples(c.wanted, c.software, c.inSoftware), c.samples)
            << c.wanted << " " << c.software << " " << c.inSoftware;
    }
    EXPECT_TRUE(SdlWindow::IsSoftwareRenderer("llvmpipe (LLVM 15.0.6, 256 bits)"));
    EXPECT_TRUE(SdlWindow::IsSoftwareRenderer("softpipe"));
    EXPECT_TRUE(SdlWindow::IsSoftwareRenderer("Google SwiftShader"));
    EXPECT_FALSE(
        SdlWindow::IsSoftwareRenderer("AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6)"));
    EXPECT_FALSE(SdlWindow::IsSoftwareRenderer("Mesa Intel(R) UHD Graphics 620 (KBL GT2)"));
    EXPECT_FALSE(SdlWindow::IsSoftwareRenderer(""));
}

// Opens a real window (needs DISPLAY; the video driver comes from SDL_VIDEODRIVER if set),
// draws one frame of a floor and a box and checks the saved screenshot shows them: straight
// into the window, and through the multisampled target resolved into it, through a desktop GL
// and an OpenGL ES 3 context.
class SdlBackendSmokeTest : public ::testing::TestWithParam<std::tuple<bool, bool>> {};

TEST_P(SdlBackendSmokeTest, DrawsASceneFrameAndSavesIt) {
    if (!HasDisplay()) GTEST_SKIP() << "no DISPLAY";
    const auto [multisampled, gles] = GetParam();
    const SystemLibraryLeaksIgnored ignoreDriverLeaks;
    Engine engine(EngineServices{});
    engine.screen().fullScreen = false;
    engine.screen().width = 320;
    engine.screen().height = 240;
    engine.screen().antialiasing = multisampled ? 4 : 0;
    engine.screen().antialiasingInSoftware = multisampled;
    engine.screen().gles = gles;
    SdlBackend backend;
    ASSERT_TRUE(backend.Open(engine.screen()));
    ASSERT_EQ(backend.window().gles(), gles);
    if (multisampled) {
        EXPECT_GT(backend.renderer().samples(), 1);
    } else {
        EXPECT_EQ(backend.renderer().samples(), 0);
    }
    EXPECT_EQ(engine.screen().width, 320);
    EXPECT_EQ(engine.screen().height, 240);
    engine.SetBackend(&backend);
    engine.ui().SetPainter(&backend.painter());

    Camera* camera = nullptr;
    engine.RegisterScene("smoke", [&](Scene& s) {
        GameObject& cam = s.CreateObject("Camera");
        cam.transform().SetPosition(Vector3(0, 3, -6));
        cam.transform().LookAt(Vector3(0, 0.5f, 0));
        camera = &cam.AddComponent<Camera>();
        GameObject& sun = s.CreateObject("Sun");
        sun.transform().SetRotation(LookRotation(Vector3(0.3f, -1.0f, 0.6f)));
        sun.AddComponent<Light>();
        GameObject& floor = s.CreateObject("Floor");
        auto& fm = floor.AddComponent<MeshRenderer>();
        fm.shape = MeshShape::Plane;
        fm.size = Vector3(20, 1, 20);
        fm.color = Color{0.5f, 0.5f, 0.5f, 1};
        // Off to the camera's right, so a mirrored image puts it on the wrong side.
        GameObject& box = s.CreateObject("Box");
        box.transform().SetPosition(Vector3(1.5f, 0.5f, 0));
        auto& bm = box.AddComponent<MeshRenderer>();
        // The shared material wins over the renderer's own colour.
        bm.color = Color{0.1f, 0.9f, 0.2f, 1};
        bm.material = std::make_shared<Material>(Material{Color{0.9f, 0.2f, 0.1f, 1}});
    });
    engine.LoadScene("smoke");
    const std::string path = ::testing::TempDir() + "zk_smoke_frame.png";
    std::remove(path.c_str());
    backend.RequestScreenshot(path);
    engine.Step(1.0f / 60.0f);
    // A driver that refused the target would have turned multisampling off on the way.
    if (multisampled) {
        EXPECT_GT(backend.renderer().samples(), 1);
    }
    EXPECT_TRUE(backend.lastScreenshotSaved());
    EXPECT_FALSE(backend.screenshotPending());

    const ImageFile img = ImageFile::Load(path);
    ASSERT_EQ(img.width, 320);
    ASSERT_EQ(img.height, 240);
    std::set<uint32_t> colours;
    for (size_t i = 0; i < img.rgba.size(); i += 4) {
        colours.insert(uint32_t(img.rgba[i]) << 16 | uint32_t(img.rgba[i + 1]) << 8 |
                       img.rgba[i + 2]);
    }
    EXPECT_GT(colours.size(), 10u);
    // The sky above the floor's horizon is the camera's background.
    EXPECT_LT(ColourDistance(img, 160, 2, camera->background), 6);
    // The box sits where the camera math says, and it is reddish.
    Vector2 boxOnScreen;
    ASSERT_TRUE(
        Renderer::WorldToScreen(*camera, Vector3(1.5f, 0.5f, 0), Vector2(320, 240), boxOnScreen));
    ASSERT_GT(boxOnScreen.x, 160.0f);
    const int bx = static_cast<int>(boxOnScreen.x), by = 239 - static_cast<int>(boxOnScreen.y);
    const uint8_t* p =
        img.rgba.data() + (static_cast<size_t>(by) * 320 + static_cast<size_t>(bx)) * 4;
    EXPECT_GT(p[0], p[1] + 40) << "no box at " << bx << "," << by;
    EXPECT_GT(p[0], p[2] + 40);
    // Its mirror image on the left is bare floor.
    const uint8_t* m =
        img.rgba.data() + (static_cast<size_t>(by) * 320 + static_cast<size_t>(319 - bx)) * 4;
    EXPECT_LT(std::abs(m[0] - m[2]), 30);

    engine.ui().SetPainter(nullptr);
    engine.SetBackend(nullptr);
    std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Samples, SdlBackendSmokeTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<bool, bool>>& info) {
                             return std::string(std::get<0>(info.param) ? "Multisampled"
                                                                        : "SingleSampled") +
                                    (std::get<1>(info.param) ? "Gles" : "DesktopGl");
                         });

TEST(SdlBackendWindowTest, SavingBetweenFramesIsRefused) {
    if (!HasDisplay()) GTEST_SKIP() << "no DISPLAY";
    const SystemLibraryLeaksIgnored ignoreDriverLeaks;
    Screen screen;
    screen.fullScreen = false;
    screen.width = 160;
    screen.height = 120;
    SdlBackend backend;
    ASSERT_TRUE(backend.Open(screen));
    // No frame is being drawn at this point, so a direct save returns false. The drawing tests go
    // through RequestScreenshot and Step instead.
    EXPECT_FALSE(backend.SaveScreenshot(::testing::TempDir() + "zk_never_written.png"));
}

// A picture decoded at run time is drawn through a texture of its own, which goes once the
// picture is no longer held by anything.
TEST(SdlBackendWindowTest, PicturesAreDrawnAndTheirTexturesFreedWithThem) {
    if (!HasDisplay()) GTEST_SKIP() << "no DISPLAY";
    const SystemLibraryLeaksIgnored ignoreDriverLeaks;
    Engine engine(EngineServices{});
    engine.screen().fullScreen = false;
    engine.screen().width = 160;
    engine.screen().height = 120;
    SdlBackend backend;
    ASSERT_TRUE(backend.Open(engine.screen()));
    engine.SetBackend(&backend);
    engine.ui().SetPainter(&backend.painter());
    Image* image = nullptr;
    engine.RegisterScene("picture", [&](Scene& s) {
        GameObject& camera = s.CreateObject("Camera");
        // A black background cannot satisfy the red and blue checks below, so a picture that was
        // not drawn fails the test.
        camera.AddComponent<Camera>().background = Color{0, 0, 0, 1};
        GameObject& canvas = s.CreateObject("Canvas");
        canvas.SetLayer(5);
        canvas.AddComponent<Widget>().stretch = true;
        image = &s.CreateObject("Picture", &canvas.transform()).AddComponent<Image>();
        image->stretch = true;
    });
    // Outside a frame the builder has run by the time this returns; the code below relies on that
    // when it writes through image before any Step.
    engine.LoadScene("picture");
    auto picture = std::make_shared<ImageFile>();
    picture->width = picture->height = 4;
    // Sixteen pixels of four bytes fill the 4 by 4 picture.
    for (int i = 0; i < 16; ++i) picture->rgba.insert(picture->rgba.end(), {230, 20, 210, 255});
    image->picture = picture;
    const std::string path = ::testing::TempDir() + "zk_picture_frame.png";
    std::remove(path.c_str());
    backend.RequestScreenshot(path);
    engine.Step(1.0f / 60.0f);
    ASSERT_TRUE(backend.lastScreenshotSaved());
    EXPECT_EQ(backend.painter().pictureTextures(), 1u);
    const ImageFile shot = ImageFile::Load(path);
    ASSERT_EQ(shot.width, 160);
    // The centre of the 160 by 120 window, which the stretched picture covers. The limits leave
    // some room around 230, 20, 210.
    const uint8_t* p = shot.rgba.data() + (static_cast<size_t>(60) * 160 + 80) * 4;
    EXPECT_GT(p[0], 200);
    EXPECT_LT(p[1], 50);
    EXPECT_GT(p[2], 180);

    engine.Step(1.0f / 60.0f);
    EXPECT_EQ(backend.painter().pictureTextures(), 1u);  // still held: kept, not uploaded again
    // The component and the local variable both own the picture, so both must release it before
    // its texture can go.
    image->picture.reset();
    picture.reset();
    // The texture is dropped while this frame runs, not at the moment the last owner lets go.
    engine.Step(1.0f / 60.0f);
    EXPECT_EQ(backend.painter().pictureTextures(), 0u);
    engine.ui().SetPainter(nullptr);
    engine.SetBackend(nullptr);
    std::remove(path.c_str());
}

// One fixed frame (no animation, a fixed camera, one step of a fixed length) of lit primitives,
// a see-through one among them, and GUI widgets with text, drawn through the context kind asked
// for. Also reports whether GL raised any error while opening and drawing: a call that exists
// only on desktop GL raises one in an ES context.
struct FixedFrame {
    ImageFile image;
    bool gles = false;
    GLenum firstError = GL_NO_ERROR;
};

FixedFrame RenderFixedFrame(bool gles) {
    FixedFrame out;
    Engine engine(EngineServices{});
    engine.screen().fullScreen = false;
    engine.screen().width = 320;
    engine.screen().height = 240;
    engine.screen().antialiasing = 0;
    engine.screen().gles = gles;
    SdlBackend backend;
    if (!backend.Open(engine.screen())) return out;
    out.gles = backend.window().gles();
    EXPECT_EQ(engine.screen().gles, out.gles) << "the screen tells which context came";
    engine.SetBackend(&backend);
    engine.ui().SetPainter(&backend.painter());
    engine.RegisterScene("fixed", [](Scene& s) {
        GameObject& cam = s.CreateObject("Camera");
        cam.transform().SetPosition(Vector3(0, 2.5f, -6));
        cam.transform().LookAt(Vector3(0, 0.7f, 0));
        cam.AddComponent<Camera>();
        GameObject& sun = s.CreateObject("Sun");
        sun.transform().SetRotation(LookRotation(Vector3(0.3f, -1.0f, 0.6f)));
        sun.AddComponent<Light>();
        struct Prim {
            MeshShape shape;
            Vector3 pos, size;
            Color color;
        };
        for (const Prim& p :
             {Prim{MeshShape::Plane, {0, 0, 0}, {20, 1, 20}, {0.5f, 0.5f, 0.5f, 1}},
              Prim{MeshShape::Box, {1.6f, 0.5f, 0}, {1, 1, 1}, {0.9f, 0.2f, 0.1f, 1}},
              Prim{MeshShape::Sphere,
                   {-1.6f, 0.6f, 0.5f},
                   {1.2f, 1.2f, 1.2f},
                   {0.1f, 0.3f, 0.9f, 1}},
              Prim{MeshShape::Capsule, {0, 1.0f, 0.8f}, {0.6f, 2.0f, 0.6f}, {0.2f, 0.8f, 0.3f, 1}},
              Prim{MeshShape::Box,
                   {0, 0.8f, -1.5f},
                   {2.5f, 0.4f, 0.2f},
                   {1.0f, 0.9f, 0.2f, 0.5f}}}) {
            GameObject& o = s.CreateObject("Prim");
            o.transform().SetPosition(p.pos);
            auto& m = o.AddComponent<MeshRenderer>();
            m.shape = p.shape;
            m.size = p.size;
            m.color = p.color;
        }
        GameObject& canvas = s.CreateObject("Canvas");
        canvas.SetLayer(5);
        canvas.AddComponent<Widget>().stretch = true;
        auto& panel = s.CreateObject("Panel", &canvas.transform()).AddComponent<Image>();
        panel.anchor = panel.pivot = Vector2(0, 1);
        panel.offset = Vector2(40, -40);
        panel.size = Vector2(700, 220);
        panel.color = Color{0.05f, 0.05f, 0.1f, 0.75f};
        panel.rounding = 24;
        panel.outline = Color{1, 1, 1, 1};
        auto& label = s.CreateObject("Label", &canvas.transform()).AddComponent<Label>();
        label.anchor = label.pivot = Vector2(0, 1);
        label.offset = Vector2(60, -60);
        label.size = Vector2(660, 180);
        label.text = "Zandokai 123";
        label.fontSize = 120;
        label.color = Color{1, 0.85f, 0.2f, 1};
    });
    engine.LoadScene("fixed");
    engine.Step(1.0f / 60.0f);
    out.firstError = glGetError();
    const std::string path =
        ::testing::TempDir() + (gles ? "zk_fixed_gles.png" : "zk_fixed_gl.png");
    std::remove(path.c_str());
    backend.RequestScreenshot(path);
    engine.Step(0.0f);  // the same frame again: game time stands still
    EXPECT_TRUE(backend.lastScreenshotSaved());
    out.image = ImageFile::Load(path);
    std::remove(path.c_str());
    engine.ui().SetPainter(nullptr);
    engine.SetBackend(nullptr);
    return out;
}

// The two context kinds draw the same frame alike. Both run on the same rasteriser here, with
// the same shaders but for the header, so what may differ is rounding in the driver's
// ES and desktop paths: at most a mean of 1 level in 255 per channel, and at most 0.5% of
// the pixels (384 of 76800) off by more than 8 levels in some channel (edges of triangles
// and glyphs). A missing or displaced widget, a wrong colour space, a flipped image or an
// unlit primitive costs far more than that; the frame's text alone covers more than 2%.
TEST(SdlBackendWindowTest, GlesDrawsTheFixedFrameLikeDesktopGl) {
    if (!HasDisplay()) GTEST_SKIP() << "no DISPLAY";
    const SystemLibraryLeaksIgnored ignoreDriverLeaks;
    const FixedFrame desktop = RenderFixedFrame(false);
    const FixedFrame es = RenderFixedFrame(true);
    ASSERT_FALSE(desktop.gles);
    ASSERT_TRUE(es.gles) << "Mesa offers OpenGL ES 3 on every machine we run on";
    EXPECT_EQ(desktop.firstError, static_cast<GLenum>(GL_NO_ERROR)) << "desktop GL raised an error";
    EXPECT_EQ(es.firstError, static_cast<GLenum>(GL_NO_ERROR))
        << "a call the ES context does not have";
    ASSERT_EQ(desktop.image.width, 320);
    ASSERT_EQ(desktop.image.height, 240);
    ASSERT_EQ(es.image.width, desktop.image.width);
    ASSERT_EQ(es.image.height, desktop.image.height);

    double sum[3] = {0, 0, 0};
    size_t differing = 0;
    const size_t pixels = desktop.image.rgba.size() / 4;
    std::set<uint32_t> colours;
    for (size_t i = 0; i < pixels; ++i) {
        int worst = 0;
        for (int c = 0; c < 3; ++c) {
            const int d = std::abs(desktop.image.rgba[i * 4 + c] - es.image.rgba[i * 4 + c]);
            sum[c] += d;
            worst = std::max(worst, d);
        }
        if (worst > 8) ++differing;
        const uint8_t* p = &desktop.image.rgba[i * 4];
        colours.insert(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
    }
    EXPECT_GT(colours.size(), 100u) << "the frame drew next to nothing to compare";
    for (int c = 0; c < 3; ++c) {
        EXPECT_LE(sum[c] / static_cast<double>(pixels), 1.0) << "mean difference of channel " << c;
    }
    EXPECT_LE(static_cast<double>(differing) / static_cast<double>(pixels), 0.005)
        << differing << " pixels differ by more than 8 levels";
}

}  // namespace
}  // namespace rt
