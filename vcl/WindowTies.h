#pragma once
// How the program's windows stand to one another on the desktop: a window opened
// from another stays above it, and a modal window keeps the keyboard.

class QWidget;

namespace vcl {

// When a modal window that asked for the keyboard back checks that it has it.
constexpr int kHandBackRecheckMs = 250;

// Opened from `opener`: the window stays above it and is placed by it (X11's
// transient-for hint, the toplevel's parent on Wayland), and a modal one keeps the
// desktop from raising the opener over it.
void tieTo(QWidget *window, QWidget *opener);

// Gives the keyboard back to the modal window `modal` after `delayMs`, should a
// window it blocks have it then.
void handKeyboardBackAfter(QWidget *modal, int delayMs);

// Gives the keyboard back to the modal window `modal`, once the toolkit has done
// with what took it away, and once more a little later.
void handKeyboardBack(QWidget *modal);

// Answers every modal window open as Cancel, or No where it asks a question (a
// box with only OK is acknowledged), innermost first: for when nobody is left to
// answer them, so that whatever waits on an answer does nothing.
void answerModalWindows();

} // namespace vcl
