#pragma once
// How a page's windows fit its viewport: the scale the toolkit draws them at and
// where each one stands. Plain arithmetic, no toolkit (WindowFitWeb.cpp applies it).
//
// Two kinds of pixels: the page's (CSS pixels, the viewport's and the window
// frames' unit) and the windows' own, in which the forms were designed. The scale
// is page pixels per window pixel.

#include <vector>

namespace vcl::fit {

struct Frame {
    // The window's contents, in its own pixels.
    double width = 0;
    double height = 0;
    // Its frame (title bar and borders), drawn at a fixed size in page pixels.
    double left = 0, top = 0, right = 0, bottom = 0;
};

// The scale at which every window shows whole in a viewport of `width` × `height`
// page pixels: never larger than the designed 1, and never so small that one
// window pixel takes less than one device pixel (`devicePixelRatio` device pixels
// a page pixel), which the toolkit cannot paint. Where that limit holds a window
// larger than the viewport, the scale is that limit.
double Scale(double width, double height, double devicePixelRatio, const std::vector<Frame> &frames);

struct Size {
    double width = 0;
    double height = 0;
};

// The page pixels the frames take at `scale`, each at the top left corner: where
// that is more than the viewport, the page must scroll to show them.
Size Extent(const std::vector<Frame> &frames, double scale);

struct Point {
    int x = 0;
    int y = 0;
};

// Where a window's frame corner goes, in window pixels, on a screen of `screenWidth`
// × `screenHeight` window pixels: at `designed` where all of the frame shows there,
// else moved in just far enough, and at the top left corner where nothing would show
// it whole (the title bar and the controls' first row stay reachable).
Point Place(Point designed, double frameWidth, double frameHeight, double screenWidth, double screenHeight);

} // namespace vcl::fit
