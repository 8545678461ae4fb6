#pragma once
// A finger on a web page's windows (TouchWeb.cpp): set up once, at start.

namespace vcl::display {

void SetUpTouch();

} // namespace vcl::display
