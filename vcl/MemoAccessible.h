#pragma once
// Screen readers see the memo as editable text through its own accessible interface,
// which reads the store directly: asking about a line or a character near the caret
// never copies the whole text, however long.

namespace vcl {

// Registers the memo's accessible interface with Qt; the first memo calls it.
void installMemoAccessibility();

} // namespace vcl
