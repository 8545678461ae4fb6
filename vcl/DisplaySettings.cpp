#include "vcl/DisplaySettings.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <locale>
#include <sstream>
#include <string_view>

namespace {

std::string_view trimmed(std::string_view text)
{
    constexpr std::string_view blanks = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// A number as the toolkit reads one (blanks around it and a sign allowed), in
// the C locale's way whatever the user's; none where the text is not a number
// as a whole. Not-a-number and infinity are no numbers here: no scale is either.
std::optional<double> number(std::string_view text)
{
    std::istringstream in{std::string(trimmed(text))};
    in.imbue(std::locale::classic());
    double value = 0;
    if (in.str().empty() || !(in >> value) || !(in >> std::ws).eof())
        return std::nullopt;
    return value;
}

// A whole number as the toolkit reads one: decimal, 0x… hex or 0… octal.
std::optional<long long> wholeNumber(std::string_view text)
{
    const std::string copy(trimmed(text));
    if (copy.empty())
        return std::nullopt;
    char *end = nullptr;
    errno = 0;
    const long long value = std::strtoll(copy.c_str(), &end, 0);
    if (errno != 0 || end != copy.c_str() + copy.size())
        return std::nullopt;
    return value;
}

bool usableScale(std::optional<double> scale)
{
    return scale && std::isfinite(*scale) && *scale > 0;
}

std::string shown(double value)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

std::string said(const char *name, std::string_view value)
{
    return std::string("zerkol: ") + name + "=" + std::string(value);
}

// QT_SCALE_FACTOR: one scale for every screen.
void checkScale(const char *name, const char *value, std::vector<vcl::SettingChange> &changes)
{
    const std::optional<double> scale = number(value);
    if (!usableScale(scale))
        changes.push_back({name, std::nullopt, said(name, value) + " is not a scale; the scale 1 is used"});
    else if (*scale > vcl::kLargestScale)
        changes.push_back({name, shown(vcl::kLargestScale), {}});
}

// QT_SCREEN_SCALE_FACTORS: "2;1.5" by the screens' order or "name=2;other=1.5".
// A factor that is not a scale counts as 1, so that the screens after it keep
// theirs.
void checkScreenScales(const char *name, const char *value, std::vector<vcl::SettingChange> &changes)
{
    const std::string_view factors(value);
    std::string fixed, refused;
    bool changed = false;
    for (std::size_t start = 0; start <= factors.size();) {
        std::size_t end = factors.find(';', start);
        if (end == std::string_view::npos)
            end = factors.size();
        const std::string_view entry = factors.substr(start, end - start);
        const std::size_t equals = entry.rfind('=');
        const std::string_view screen =
            equals == std::string_view::npos ? std::string_view() : entry.substr(0, equals + 1);
        const std::string_view factor = equals == std::string_view::npos ? entry : entry.substr(equals + 1);
        const std::optional<double> scale = number(factor);
        if (start > 0)
            fixed += ';';
        if (!usableScale(scale)) {
            fixed += std::string(screen) + "1";
            refused += (refused.empty() ? "" : ", ") + std::string(factor.empty() ? "(nothing)" : factor);
            changed = true;
        } else if (*scale > vcl::kLargestScale) {
            fixed += std::string(screen) + shown(vcl::kLargestScale);
            changed = true;
        } else {
            fixed += entry;
        }
        start = end + 1;
    }
    if (!changed)
        return;
    changes.push_back({name, fixed,
                       refused.empty()
                           ? std::string()
                           : said(name, value) + ": not a scale (" + refused + "); " + fixed + " is used"});
}

// QT_FONT_DPI: the DPI fonts are sized by, and with them the windows.
void checkFontDpi(const char *name, const char *value, std::vector<vcl::SettingChange> &changes)
{
    const std::optional<long long> dpi = wholeNumber(value);
    if (!dpi || *dpi <= 0)
        changes.push_back(
            {name, std::nullopt, said(name, value) + " is not a DPI; the screen's own is used"});
    else if (*dpi < vcl::kSmallestFontDpi || *dpi > vcl::kLargestFontDpi)
        changes.push_back({name, std::nullopt,
                           said(name, value) + " is outside " + std::to_string(vcl::kSmallestFontDpi) +
                               " to " + std::to_string(vcl::kLargestFontDpi) +
                               "; the screen's own DPI is used"});
}

} // namespace

namespace vcl {

std::vector<SettingChange> CheckDisplaySettings(const std::function<const char *(const char *)> &get)
{
    std::vector<SettingChange> changes;
    // Set but empty is not set at all, to the toolkit as to a shell.
    const auto setting = [&](const char *name) -> const char * {
        const char *value = get(name);
        return value && !trimmed(value).empty() ? value : nullptr;
    };
    if (const char *value = setting("QT_SCALE_FACTOR"))
        checkScale("QT_SCALE_FACTOR", value, changes);
    if (const char *value = setting("QT_SCREEN_SCALE_FACTORS"))
        checkScreenScales("QT_SCREEN_SCALE_FACTORS", value, changes);
    if (const char *value = setting("QT_FONT_DPI"))
        checkFontDpi("QT_FONT_DPI", value, changes);
    return changes;
}

} // namespace vcl
