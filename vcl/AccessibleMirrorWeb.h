#pragma once
// The page's accessible document (AccessibleMirrorWeb.cpp): the canvas the
// windows are drawn on says nothing to a screen reader, so the page holds DOM
// elements that mirror every shown window's accessible objects, kept up to date
// from the toolkit's accessibility events. Set up once, at start, before any
// window exists.

namespace vcl::display {

void SetUpAccessibleMirror();

} // namespace vcl::display
