#pragma once
// The settings of the display that the toolkit reads from the environment as it
// starts: a scale, a font DPI. They come from the user or from whatever started
// the program, so they can be anything; one that would crash the toolkit, hang it
// or leave it showing nothing is refused or brought into range before any window
// exists. Whether the windows fit the screen at what is left is seen only once
// the screen is known.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vcl {

// The largest scale a setting may ask for: no screen shows the windows at more.
constexpr double kLargestScale = 16;
// What a font DPI may be: from half to eight times the usual 96.
constexpr int kSmallestFontDpi = 48;
constexpr int kLargestFontDpi = 768;

struct SettingChange {
    std::string name;
    std::optional<std::string> value; // the value to use; none: the setting is dropped
    // One line on what is used instead; empty where the fit to the screen that
    // follows says it (a scale only brought down to the largest).
    std::string note;
};

// The changes to make to the settings that `get` reads (null where one is not set).
std::vector<SettingChange> CheckDisplaySettings(const std::function<const char *(const char *)> &get);

} // namespace vcl
