// How a page's windows fit its viewport (vcl/WindowFit): the scale and the places.
#include <gtest/gtest.h>

#include "CaseName.h"
#include "vcl/WindowFit.h"

namespace {

using zerkol::test::operator<<;
using vcl::fit::Frame;
using vcl::fit::Point;

// The main window as the page draws it: 526 × 373 inside a 4-pixel border and an
// 18-pixel title bar.
const Frame kMain{526, 373, 4, 26, 4, 4};

struct ScaleCase {
    const char *name;
    double width, height, ratio;
    double scale;
};

class ScaleTable : public testing::TestWithParam<ScaleCase> {};

TEST_P(ScaleTable, WholeWindowAtOneDevicePixelAPixelOrMore)
{
    const ScaleCase &c = GetParam();
    EXPECT_NEAR(vcl::fit::Scale(c.width, c.height, c.ratio, {kMain}), c.scale, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScaleTable,
    testing::Values(ScaleCase{"DesktopKeepsTheDesignedSize", 1024, 768, 1, 1},
                    ScaleCase{"TabletKeepsTheDesignedSize", 768, 1024, 2, 1},
                    ScaleCase{"PhonePortraitShrinksToItsWidth", 390, 844, 3, (390.0 - 8) / 526},
                    ScaleCase{"PhoneLandscapeShrinksToItsHeight", 844, 390, 3, (390.0 - 30) / 373},
                    // Exactly as wide as the frame: no shrinking.
                    ScaleCase{"ViewportTheFramesSize", 534, 403, 1, 1},
                    // One device pixel a page pixel: nothing smaller can be painted.
                    ScaleCase{"SmallViewportOnAPlainScreenStaysAtOne", 390, 300, 1, 1},
                    ScaleCase{"SmallViewportStopsAtOneDevicePixel", 200, 200, 2, 0.5},
                    // Zoomed out to half: the windows drawn at one device pixel a
                    // pixel, twice as many page pixels (this once painted garbled).
                    ScaleCase{"ZoomedOutDrawnAtOneDevicePixel", 2048, 1536, 0.5, 2},
                    ScaleCase{"NoViewportAtAllStopsAtTheLimit", 0, 0, 4, 0.25},
                    ScaleCase{"NoRatioCountsAsOne", 1024, 768, 0, 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Scale, TheLargestWindowShownSetsIt)
{
    const Frame wideBox{700, 100, 4, 26, 4, 4};
    EXPECT_NEAR(vcl::fit::Scale(600, 800, 2, {kMain, wideBox}), (600.0 - 8) / 700, 1e-9);
    EXPECT_EQ(vcl::fit::Scale(600, 800, 2, {}), 1);
}

// What the page must scroll to where the viewport is smaller than that.
TEST(Extent, TheLargestFrameAtTheScale)
{
    const Frame wideBox{700, 100, 4, 26, 4, 4};
    const vcl::fit::Size s = vcl::fit::Extent({kMain, wideBox}, 0.5);
    EXPECT_DOUBLE_EQ(s.width, 700 * 0.5 + 8);
    EXPECT_DOUBLE_EQ(s.height, 373 * 0.5 + 30);
    EXPECT_EQ(vcl::fit::Extent({}, 1).width, 0);
}

struct PlaceCase {
    const char *name;
    Point designed;
    double screenWidth, screenHeight;
    Point expected;
};

class PlaceTable : public testing::TestWithParam<PlaceCase> {};

TEST_P(PlaceTable, DesignedPlaceOrMovedInJustEnough)
{
    const PlaceCase &c = GetParam();
    const Point p = vcl::fit::Place(c.designed, 534, 403, c.screenWidth, c.screenHeight);
    EXPECT_EQ(p.x, c.expected.x);
    EXPECT_EQ(p.y, c.expected.y);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlaceTable,
    testing::Values(PlaceCase{"ShowsWholeWhereDesigned", {192, 111}, 1024, 768, {192, 111}},
                    PlaceCase{"MovedLeftJustEnough", {192, 111}, 600, 768, {66, 111}},
                    PlaceCase{"MovedUpJustEnough", {192, 111}, 1024, 450, {192, 47}},
                    PlaceCase{"ScreenTheFramesSize", {192, 111}, 534, 403, {0, 0}},
                    // Nothing shows it whole: the title bar stays in sight.
                    PlaceCase{"ScreenTooSmallTopLeft", {192, 111}, 300, 200, {0, 0}},
                    PlaceCase{"OffTheTopLeftComesBack", {-50, -20}, 1024, 768, {0, 0}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
