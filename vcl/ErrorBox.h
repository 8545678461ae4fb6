#pragma once
// The error box: how an error that ends a command, or an input the program
// refuses, is told to the user.

#include <exception>

#include "vcl/System.h"

namespace vcl {

// A message box with the error's text, the application's title as caption, the
// error icon and an OK button; it returns once the user has closed it.
void ShowException(const std::exception &E);

// The report of an error raised during a command: the error box, but nothing for
// EAbort, which ends a command silently by design.
void HandleException(std::exception_ptr E);

// The text an error box shows for a message: a "." is added when the last
// character sorts after ".".
String ErrorBoxText(const String &Message);

} // namespace vcl
