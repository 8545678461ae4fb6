#pragma once
// What screen readers are told about our controls where Qt's own interfaces say
// too little or the wrong thing:
//  - a form is a window, or a dialog when it has a dialog border (Qt calls a plain
//    top-level widget a "client" area);
//  - a label or static text that another static text names (its buddy, VCL's
//    FocusControl) is called by that name and reads its caption as its value and
//    text, so that an empty result reads as empty rather than as the group's title;
//  - a static text with a click handler is a push button that can be pressed, with
//    the key that clicks it (the form's "ShortCut");
//  - a line bevel is a separator, a panel is a pane; neither borrows a name;
//  - a spin edit is a spin box whose value is kept to 32 bits;
//  - the memo is editable text read in pieces (vcl/MemoAccessible.h).
// Buttons and group boxes keep Qt's own. One factory makes them all.

class QWidget;

namespace vcl {

// Registers the factory with Qt, once however often it is called. The application
// calls it before any control is made, so that none is described by Qt's generic
// interface first.
void installAccessibility();

// Whether a control that is no tab stop is reached by Tab all the same: a text
// to read (a read-only memo) while a screen reader is on, which reads it line
// by line only where the focus is. Nothing changes for anyone else.
bool readByTab(const QWidget *control);

// The part that takes a control's focus (the spin edit's line edit) is given the
// control's accessible name, so that the focus is announced with the right name.
// Forms call it once their controls are loaded and labelled.
void lendNamesToFocusProxies(QWidget *form);

} // namespace vcl
