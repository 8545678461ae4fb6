#pragma once
// A web page's windows kept whole in its viewport (WindowFitWeb.cpp): set up once,
// at start, before the first window shows.

namespace vcl::display {

void SetUpWindowFit();

} // namespace vcl::display
