#pragma once
// Text from a device's input method or on-screen keyboard on a web page
// (InputMethodWeb.cpp): set up once, at start.

namespace vcl::display {

void SetUpInputMethod();

} // namespace vcl::display
