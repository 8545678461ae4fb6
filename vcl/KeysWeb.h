#pragma once
// The keys a web page's windows use, kept from the browser (KeysWeb.cpp): set up
// once, at start.

namespace vcl::display {

void KeepKeys();

} // namespace vcl::display
