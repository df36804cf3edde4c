/*
 * Exercises the painter on two levels. The first tests call its static helpers on plain numbers:
 * flipping y from a bottom-left to a top-left origin, packing colours, shrinking font images and
 * placing lines of text. The rest run on a fixture that opens a real ImGui frame, lets the painter
 * append to the background draw list and inspects the vertices that arrive there. Those tests note
 * the vertex count before drawing, so that only geometry added afterwards is measured.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include "runtime/render/ImGuiPainter.h"
#include "runtime/render/TextureCache.h"

namespace rt {
namespace {

TEST(ImGuiPainterTest, FlipsPointsAndRectsToTopLeftOrigin) {
    const ImVec2 p = ImGuiPainter::ToImGui(Vector2(30.0f, 100.0f), 600.0f);
    EXPECT_FLOAT_EQ(p.x, 30.0f);
    EXPECT_FLOAT_EQ(p.y, 500.0f);
    ImVec2 min, max;
    // Flipping y swaps the edges: the rect's bottom at y = 20 becomes the larger ImGui value, 600
    // - 20 = 580, so max.y has to come from the bottom edge and min.y from the top one.
    ImGuiPainter::ToImGui(Rect{10, 20, 100, 50}, 600.0f, min, max);
    EXPECT_FLOAT_EQ(min.x, 10.0f);
    EXPECT_FLOAT_EQ(min.y, 530.0f);  // the rect's top edge, y = 70 from the bottom
    EXPECT_FLOAT_EQ(max.x, 110.0f);
    EXPECT_FLOAT_EQ(max.y, 580.0f);
}

TEST(ImGuiPainterTest, ConvertsColoursToPackedBytes) {
    EXPECT_EQ(ImGuiPainter::ToImColor(Color{1, 0, 0, 1}), IM_COL32(255, 0, 0, 255));
    // Channels round to the nearest byte instead of truncating: 0.5 * 255 = 127.5 gives 128 and
    // 0.25 * 255 = 63.75 gives 64.
    EXPECT_EQ(ImGuiPainter::ToImColor(Color{0, 0.5f, 1, 0.25f}), IM_COL32(0, 128, 255, 64));
    // Out-of-range channels are clamped before packing; otherwise 2 or -1 could spill into the
    // bits of a neighbouring channel.
    EXPECT_EQ(ImGuiPainter::ToImColor(Color{2, -1, 0, 1}), IM_COL32(255, 0, 0, 255));
}

TEST(ImGuiPainterTest, FontMipmapsAverageEachTwoByTwoBlockDownToOnePixel) {
    // 4 x 2: the left block sums to 255 * 3 + 0, the right one is uniform.
    const uint8_t image[] = {255, 255, 10, 10,  //
                             255, 0,   10, 10};
    // The chain leaves out the source image and halves down to 1 x 1, so 4 x 2 yields 2 x 1 and 1
    // x 1. The left block averages 765 / 4 = 191.25, stored as 191.
    const auto levels = ImGuiPainter::MipChain(image, 4, 2);
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_EQ(levels[0].width, 2);
    EXPECT_EQ(levels[0].height, 1);
    EXPECT_EQ(levels[0].pixels, (std::vector<uint8_t>{191, 10}));
    EXPECT_EQ(levels[1].width, 1);
    EXPECT_EQ(levels[1].height, 1);
    // Built from the level above, whose single row counts twice: (191 + 10 + 191 + 10) / 4 =
    // 100.5, which rounds up to 101.
    EXPECT_EQ(levels[1].pixels, (std::vector<uint8_t>{101}));
    // An odd edge repeats its last column: 3 x 1 gives 1 x 1 from (a + b + a + b) / 4.
    const uint8_t odd[] = {0, 200, 7};
    // The 7 in the third column has no effect on the result: (0 + 200 + 0 + 200) / 4 = 100.
    const auto oddLevels = ImGuiPainter::MipChain(odd, 3, 1);
    ASSERT_EQ(oddLevels.size(), 1u);
    EXPECT_EQ(oddLevels[0].pixels, (std::vector<uint8_t>{100}));
    // A 1 x 1 image has nothing smaller to produce, and a null image gives an empty chain even
    // when its size is valid.
    EXPECT_TRUE(ImGuiPainter::MipChain(image, 1, 1).empty());
    EXPECT_TRUE(ImGuiPainter::MipChain(nullptr, 4, 2).empty());
}

TEST(ImGuiPainterTest, AlignsLinesHorizontally) {
    const Rect r{100, 0, 400, 100};
    const float h = 1000.0f;
    // The 80 px line leaves 400 - 80 = 320 px of the rect free. Left alignment puts none of it
    // before the line, centring half (100 + 160 = 260) and right alignment all of it (100 + 320 =
    // 420).
    EXPECT_FLOAT_EQ(ImGuiPainter::LinePosition(r, h, 80, 20, 0, 1, TextAlign::Left, true).x,
                    100.0f);
    EXPECT_FLOAT_EQ(ImGuiPainter::LinePosition(r, h, 80, 20, 0, 1, TextAlign::Center, true).x,
                    260.0f);
    EXPECT_FLOAT_EQ(ImGuiPainter::LinePosition(r, h, 80, 20, 0, 1, TextAlign::Right, true).x,
                    420.0f);
}

TEST(ImGuiPainterTest, CentresTheTextBlockOrHangsItFromTheTop) {
    const Rect r{0, 100, 200, 120};  // top edge at y = 220 from the bottom, 780 from the top
    const float h = 1000.0f;
    // Three 20 px lines: 60 px of text in 120 px of rect leaves 30 px above when centred.
    EXPECT_FLOAT_EQ(ImGuiPainter::LinePosition(r, h, 50, 20, 0, 3, TextAlign::Left, true).y,
                    810.0f);
    // Line indices start at 0, so the third line sits two line heights below the first: 810 + 2 *
    // 20 = 850.
    EXPECT_FLOAT_EQ(ImGuiPainter::LinePosition(r, h, 50, 20, 2, 3, TextAlign::Left, true).y,
                    850.0f);
    EXPECT_FLOAT_EQ(ImGuiPainter::LinePosition(r, h, 50, 20, 0, 3, TextAlign::Left, false).y,
                    780.0f);
    EXPECT_FLOAT_EQ(ImGuiPainter::LinePosition(r, h, 50, 20, 1, 3, TextAlign::Left, false).y,
                    800.0f);
}

// A real ImGui frame without any GL: the painter's output is read back from the draw list.
class PainterFrameTest : public ::testing::Test {
  protected:
    static constexpr float kWidth = 800.0f, kHeight = 600.0f;

    void SetUp() override {
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // Keeps ImGui from reading or writing a settings file, so runs do not influence each
        // other.
        io.IniFilename = nullptr;
        // No platform backend feeds this context, so the display size and frame time that NewFrame
        // relies on are set by hand.
        io.DisplaySize = ImVec2(kWidth, kHeight);
        io.DeltaTime = 1.0f / 60.0f;
        font_ = ImGuiPainter::LoadFont(*io.Fonts, ImGuiPainter::DefaultFontPath());
        ASSERT_NE(font_, nullptr);
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        // Requesting the pixels builds the font atlas, which has to happen before NewFrame because
        // no renderer backend does it here. The pixels themselves are not used.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        ImGui::NewFrame();
        list_ = ImGui::GetBackgroundDrawList();
        painter_.BeginFrame(list_, font_, kHeight);
    }

    void TearDown() override {
        // The painter lets go of the draw list first, since the list belongs to the context
        // destroyed below.
        painter_.EndFrame();
        ImGui::EndFrame();
        ImGui::DestroyContext(context_);
    }

    // Bounds of the vertices added since `first`.
    void Bounds(int first, ImVec2& min, ImVec2& max) const {
        // Starts with an inverted box that any vertex shrinks into place. If nothing was drawn it
        // stays inverted, so one-sided checks on the result can pass without any geometry.
        min = ImVec2(1e9f, 1e9f);
        max = ImVec2(-1e9f, -1e9f);
        for (int i = first; i < list_->VtxBuffer.Size; ++i) {
            const ImVec2 p = list_->VtxBuffer[i].pos;
            min = ImVec2(std::min(min.x, p.x), std::min(min.y, p.y));
            max = ImVec2(std::max(max.x, p.x), std::max(max.y, p.y));
        }
    }

    ImGuiContext* context_ = nullptr;
    ImFont* font_ = nullptr;
    ImDrawList* list_ = nullptr;
    // Declared before painter_, which is given its address, so the cache is constructed first and
    // destroyed last.
    TextureCache textures_{"/nonexistent-texture-dir"};
    ImGuiPainter painter_{&textures_};
};

TEST_F(PainterFrameTest, FillsTheFlippedRectangle) {
    const int first = list_->VtxBuffer.Size;
    painter_.FillRect(Rect{100, 50, 200, 80}, Color{1, 0, 0, 1});
    ASSERT_GT(list_->VtxBuffer.Size, first);
    ImVec2 min, max;
    Bounds(first, min, max);
    // ImGui adds a half-pixel anti-aliasing fringe around filled shapes.
    EXPECT_NEAR(min.x, 100.0f, 1.0f);
    EXPECT_NEAR(max.x, 300.0f, 1.0f);
    EXPECT_NEAR(min.y, kHeight - 130.0f, 1.0f);
    EXPECT_NEAR(max.y, kHeight - 50.0f, 1.0f);
    // Anti-aliased shapes can also carry transparent fringe vertices, so the colour is read from
    // the first vertex only.
    EXPECT_EQ(list_->VtxBuffer[first].col, IM_COL32(255, 0, 0, 255));
}

TEST_F(PainterFrameTest, StrokeStaysInsideTheRectangle) {
    const int first = list_->VtxBuffer.Size;
    // A 6 px line centred on the edge would reach 3 px outside, to x = 97, and fail the 1 px
    // tolerance below.
    painter_.StrokeRect(Rect{100, 100, 100, 100}, Color::White(), 6.0f);
    ImVec2 min, max;
    Bounds(first, min, max);
    EXPECT_GE(min.x, 100.0f - 1.0f);
    EXPECT_LE(max.x, 200.0f + 1.0f);
    EXPECT_GE(min.y, kHeight - 200.0f - 1.0f);
    EXPECT_LE(max.y, kHeight - 100.0f + 1.0f);
    // The four checks above would also hold for the inverted bounds of an empty drawing; this one
    // needs real vertices at the left edge.
    EXPECT_NEAR(min.x, 100.0f, 1.0f);
}

TEST_F(PainterFrameTest, RightAlignedTopAlignedLinesHugTheTopRightCorner) {
    const Rect r{100, 100, 500, 300};  // ImGui: x 100..600, y 200..500
    const int first = list_->VtxBuffer.Size;
    painter_.Text(r, "Round\nOne", 40.0f, Color::White(), TextAlign::Right, false);
    ASSERT_GT(list_->VtxBuffer.Size, first);
    ImVec2 min, max;
    Bounds(first, min, max);
    EXPECT_GE(min.y, 200.0f);
    // Vertical centring would start the block at 200 + (300 - 80) / 2 = 310, so a glyph above 220
    // shows that it hangs from the top.
    EXPECT_LT(min.y, 200.0f + 20.0f);
    // Two 40 px lines: the second line's glyphs end before 280 px below the top.
    EXPECT_GT(max.y, 200.0f + 40.0f);
    EXPECT_LE(max.y, 200.0f + 80.0f);
    EXPECT_LE(max.x, 600.0f + 1.0f);
    EXPECT_GT(max.x, 600.0f - 10.0f);
    // Each line is right-aligned on its own: the shorter one starts further right.
    const float roundWidth = font_->CalcTextSizeA(40.0f, FLT_MAX, 0.0f, "Round").x;
    // The leftmost vertex comes from the wider line, "Round". The 6 px leave room for the blank
    // margin beside its first glyph.
    EXPECT_NEAR(min.x, 600.0f - roundWidth, 6.0f);
}

TEST_F(PainterFrameTest, TextScalesWithThePixelSize) {
    int first = list_->VtxBuffer.Size;
    painter_.Text(Rect{0, 0, 800, 600}, "Zandokai", 20.0f, Color::White(), TextAlign::Left, true);
    ImVec2 smallMin, smallMax;
    Bounds(first, smallMin, smallMax);
    // Moves the mark past the small text so that the second measurement covers the big text alone.
    first = list_->VtxBuffer.Size;
    painter_.Text(Rect{0, 0, 800, 600}, "Zandokai", 80.0f, Color::White(), TextAlign::Left, true);
    ImVec2 bigMin, bigMax;
    Bounds(first, bigMin, bigMax);
    // Comparing drawn widths, 80 / 20 = 4, avoids depending on the metrics of a particular font.
    EXPECT_NEAR((bigMax.x - bigMin.x) / (smallMax.x - smallMin.x), 4.0f, 0.3f);
    // Centred vertically: both blocks straddle the middle of the screen.
    EXPECT_LT(bigMin.y, 300.0f);
    EXPECT_GT(bigMax.y, 300.0f);
}

TEST_F(PainterFrameTest, MissingTextureDrawsAFlatTintedRect) {
    const int first = list_->VtxBuffer.Size;
    // The fixture's cache points at a directory that does not exist, so the lookup finds no image
    // and the tint alone fills the rect.
    painter_.Texture(Rect{10, 10, 50, 50}, "no-such-texture", Color{0, 1, 0, 1});
    ASSERT_GT(list_->VtxBuffer.Size, first);
    EXPECT_EQ(list_->VtxBuffer[first].col, IM_COL32(0, 255, 0, 255));
    ImVec2 min, max;
    Bounds(first, min, max);
    EXPECT_NEAR(min.y, kHeight - 60.0f, 1.0f);
    // The failed lookup reports texture 0, the name GL reserves for "no texture".
    EXPECT_EQ(textures_.Get("no-such-texture").texture, 0u);
}

TEST_F(PainterFrameTest, CirclesCentreOnTheFlippedPoint) {
    const int first = list_->VtxBuffer.Size;
    painter_.Circle(Vector2(200.0f, 100.0f), 30.0f, Color::White(), true);
    ImVec2 min, max;
    Bounds(first, min, max);
    EXPECT_NEAR((min.x + max.x) * 0.5f, 200.0f, 1.0f);
    EXPECT_NEAR((min.y + max.y) * 0.5f, kHeight - 100.0f, 1.0f);
    // The diameter is 2 * 30 = 60; the 2 px cover the fringe on both sides.
    EXPECT_NEAR(max.x - min.x, 60.0f, 2.0f);
}

TEST_F(PainterFrameTest, DrawsNothingOutsideAFrame) {
    // Ends only the painter's frame. ImGui's own frame stays open, so list_ can still be read, and
    // TearDown calls the painter's EndFrame a second time.
    painter_.EndFrame();
    const int before = list_->VtxBuffer.Size;
    painter_.FillRect(Rect{0, 0, 10, 10}, Color::White());
    painter_.Text(Rect{0, 0, 100, 100}, "x", 20.0f, Color::White(), TextAlign::Left);
    painter_.Circle(Vector2(5.0f), 5.0f, Color::White(), false);
    EXPECT_EQ(list_->VtxBuffer.Size, before);
}

}  // namespace
}  // namespace rt
