#pragma once
// The scale the windows are shown at, kept to what the toolkit can paint and the
// screen can show: the environment's settings checked before the toolkit reads
// them, then the scale it arrived at checked against the screen.

class QWidget;

namespace vcl {

// Before the toolkit's application exists: refuses or brings into range the
// display settings it would read, with one line on standard error for each.
void ApplyDisplaySettings();

// Once the screens are known and before any window exists: a scale under one
// device pixel a pixel is raised to the least the toolkit paints right.
void KeepScalePaintable();

// Before `window` is first shown: a scale at which it would not fit its screen is
// brought down to the largest at which it does (never under one device pixel a
// pixel), with one line on standard error.
void FitScaleToScreen(QWidget *window);

} // namespace vcl
