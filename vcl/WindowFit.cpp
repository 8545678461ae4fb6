/*
 * Without stored state, the tightest frame sets one scale for all windows, Extent measures them at
 * it, and Place clamps each frame separately.
 */
#include "vcl/WindowFit.h"

#include <algorithm>
#include <cmath>

namespace vcl::fit {

double Scale(double width, double height, double devicePixelRatio, const std::vector<Frame> &frames)
{
    double scale = 1;
    for (const Frame &f : frames) {
        // Borders keep their size, so they come off first: 400 wide less 5 + 5, over 600, gives
        // 0.65. An empty side sets no limit and must not divide.
        if (f.width > 0)
            scale = std::min(scale, (width - f.left - f.right) / f.width);
        if (f.height > 0)
            scale = std::min(scale, (height - f.top - f.bottom) / f.height);
    }
    // A ratio the browser does not give (0 or not a number) counts as 1.
    const double ratio = devicePixelRatio > 0 && std::isfinite(devicePixelRatio) ? devicePixelRatio : 1;
    // A ratio of 2 allows 0.5; a ratio of 0.5 raises even the starting 1 to 2.
    const double finest = 1 / ratio;
    if (!(scale >= finest)) // a viewport too small, or of no size at all
        scale = finest;
    return scale;
}

Size Extent(const std::vector<Frame> &frames, double scale)
{
    Size s;
    for (const Frame &f : frames) {
        s.width = std::max(s.width, f.width * scale + f.left + f.right);
        s.height = std::max(s.height, f.height * scale + f.top + f.bottom);
    }
    return s;
}

Point Place(Point designed, double frameWidth, double frameHeight, double screenWidth, double screenHeight)
{
    const auto along = [](int at, double frame, double screen) {
        const int last = static_cast<int>(std::floor(screen - frame));
        // The outer max wins when the frame exceeds the screen and last is negative.
        return std::max(0, std::min(at, last));
    };
    return {along(designed.x, frameWidth, screenWidth), along(designed.y, frameHeight, screenHeight)};
}

} // namespace vcl::fit
