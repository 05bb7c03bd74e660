// The picture's place in the window, and the mouse's place in the picture.
#include <gtest/gtest.h>

#include "platform/host/window_geometry.h"

namespace qivo {
namespace {

struct LetterboxCase {
    int width, height;
    bool aspect;
    Viewport expected;
};

TEST(Letterbox, FitsThePictureShapeCentred) {
    const LetterboxCase cases[] = {
        {640, 480, true, {0, 0, 640, 480}},   // exactly 4:3
        {640, 400, false, {0, 0, 640, 400}},  // exactly 16:10
        {640, 400, true, {53, 0, 533, 400}},  // 4:3 in 16:10: bars left and right
        {1920, 1080, true, {240, 0, 1440, 1080}},
        {800, 800, true, {0, 100, 800, 600}},  // square: bars above and below
        {800, 800, false, {0, 150, 800, 500}},
        {1, 1, true, {0, 0, 1, 1}},
        {0, 480, true, {0, 0, 0, 0}},  // a window of no size has no picture
    };
    for (const LetterboxCase& c : cases) {
        const Viewport view = letterbox(c.width, c.height, c.aspect);
        EXPECT_EQ(view.x, c.expected.x) << c.width << "x" << c.height;
        EXPECT_EQ(view.y, c.expected.y) << c.width << "x" << c.height;
        EXPECT_EQ(view.w, c.expected.w) << c.width << "x" << c.height;
        EXPECT_EQ(view.h, c.expected.h) << c.width << "x" << c.height;
    }
}

struct FactorsCase {
    int width, height;
    bool aspect;
    WholeFactors expected;
};

TEST(IntegerFactors, NearestToThePixelShapeLargerPictureOnATie) {
    const FactorsCase cases[] = {
        {1600, 1200, true, {5, 6}},  // 5x6 fills 4:3 exactly
        {1920, 1080, true, {4, 5}},  // 4/5 is nearest to 5/6 below 6 lines per line
        {3840, 2160, true, {5, 6}},  // an exact 5/6 beats a larger 8/10
        {1024, 768, true, {3, 3}},   // 3/3 and 2/3 are as near to 5/6: the larger wins
        {640, 480, true, {2, 2}},
        {1920, 1080, false, {5, 5}},  // square pixels
        {320, 200, true, {1, 1}},
        {100, 100, true, {1, 1}},  // too small for 1x1: 1x1 all the same
    };
    for (const FactorsCase& c : cases) {
        EXPECT_EQ(integer_factors(c.width, c.height, c.aspect), c.expected)
            << c.width << "x" << c.height;
    }
}

TEST(WholeFactorsWithin, TheLargestExactEnlargementInsideTheView) {
    EXPECT_EQ(whole_factors_within(Viewport{240, 0, 1440, 1080}), (WholeFactors{4, 5}));
    EXPECT_EQ(whole_factors_within(Viewport{0, 0, 1024, 768}), (WholeFactors{3, 3}));
    EXPECT_EQ(whole_factors_within(Viewport{0, 0, 100, 50}), (WholeFactors{1, 1}));
}

TEST(Centred, PutsTheEnlargedPictureInTheMiddle) {
    const Viewport view = centred(1024, 768, WholeFactors{3, 3});
    EXPECT_EQ(view.x, 32);
    EXPECT_EQ(view.y, 84);
    EXPECT_EQ(view.w, 960);
    EXPECT_EQ(view.h, 600);
}

struct PointCase {
    int x, y;
    uint16_t column, line;
};

TEST(WindowToDriver, MapsThroughTheLetterbox) {
    // A 16:10 window of 1280x800 showing the 4:3 picture at x 106..1172.
    const Viewport view = letterbox(1280, 800, true);
    ASSERT_EQ(view.x, 106);
    ASSERT_EQ(view.w, 1067);
    const PointCase cases[] = {
        {106, 0, 0, 0},               // the picture's top-left corner
        {106 + 1066, 799, 639, 199},  // its bottom-right pixel
        {106 + 533, 400, 319, 100},   // the middle
        {0, 0, 0, 0},                 // in the left bar: held at the edge
        {1279, 400, 639, 100},        // in the right bar
        {-40, -40, 0, 0},             // outside the window (a drag)
        {5000, 5000, 639, 199},
    };
    for (const PointCase& c : cases) {
        const DriverPoint point = window_to_driver(c.x, c.y, view);
        EXPECT_EQ(point.column, c.column) << c.x << "," << c.y;
        EXPECT_EQ(point.line, c.line) << c.x << "," << c.y;
    }
}

TEST(WindowToDriver, EveryPixelColumnOfAnExactDoubleGetsItsOwnPair) {
    // 640 wide: window column x is driver column x, so pixel x/2 of the picture.
    const Viewport view{0, 0, 640, 400};
    for (int x = 0; x < 640; ++x) {
        ASSERT_EQ(window_to_driver(x, 0, view).column, x);
    }
    for (int y = 0; y < 400; ++y) {
        ASSERT_EQ(window_to_driver(0, y, view).line, y / 2);
    }
}

}  // namespace
}  // namespace qivo
