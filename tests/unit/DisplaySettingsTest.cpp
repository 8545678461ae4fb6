// The environment's display settings checked before the toolkit reads them
// (vcl/DisplaySettings): a scale of 0, nan or inf once left a process that never
// showed its window, -1 a window 65,376 pixels wide, and a font DPI of 1 crashed
// the program at start with a division by zero.
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "CaseName.h"
#include "vcl/DisplaySettings.h"

namespace {

using zerkol::test::operator<<;

constexpr const char *kDropped = "(dropped)";
constexpr const char *kKept = "(kept)";

struct SettingCase {
    const char *name;
    const char *variable;
    const char *value;
    const char *result; // the value used, kDropped, or kKept where nothing changes
    bool said;          // whether a line on standard error says so
};

// The changes to an environment that holds just `environment`.
std::vector<vcl::SettingChange> checkedIn(const std::map<std::string, std::string> &environment)
{
    return vcl::CheckDisplaySettings([&](const char *name) -> const char * {
        const auto found = environment.find(name);
        return found == environment.end() ? nullptr : found->second.c_str();
    });
}

class DisplaySettingsTable : public testing::TestWithParam<SettingCase> {};

TEST_P(DisplaySettingsTable, RefusesOrBringsIntoRange)
{
    const SettingCase &c = GetParam();
    const auto changes = checkedIn({{c.variable, c.value}});
    if (std::string(c.result) == kKept) {
        EXPECT_TRUE(changes.empty()) << changes.front().note;
        return;
    }
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].name, c.variable);
    EXPECT_EQ(changes[0].value.value_or(kDropped), c.result);
    EXPECT_EQ(!changes[0].note.empty(), c.said) << changes[0].note;
    if (c.said) {
        EXPECT_EQ(changes[0].note.rfind("zerkol: ", 0), 0u) << changes[0].note;
        EXPECT_NE(changes[0].note.find(c.value), std::string::npos)
            << "the line names what was asked: " << changes[0].note;
        EXPECT_EQ(changes[0].note.find('\n'), std::string::npos) << "one line";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DisplaySettingsTable,
    testing::Values(
        SettingCase{"ScaleTwo", "QT_SCALE_FACTOR", "2", kKept, false},
        SettingCase{"ScaleUnderOne", "QT_SCALE_FACTOR", "0.5", kKept,
                    false}, // raised once the screen is known
        SettingCase{"ScaleWithBlanksAndSign", "QT_SCALE_FACTOR", " +1.5 ", kKept, false},
        SettingCase{"ScaleEmpty", "QT_SCALE_FACTOR", "", kKept, false},
        SettingCase{"ScaleZero", "QT_SCALE_FACTOR", "0", kDropped, true},
        SettingCase{"ScaleNegative", "QT_SCALE_FACTOR", "-1", kDropped, true},
        SettingCase{"ScaleNan", "QT_SCALE_FACTOR", "nan", kDropped, true},
        SettingCase{"ScaleInfinite", "QT_SCALE_FACTOR", "inf", kDropped, true},
        SettingCase{"ScaleNotANumber", "QT_SCALE_FACTOR", "big", kDropped, true},
        SettingCase{"ScaleTrailingText", "QT_SCALE_FACTOR", "2x", kDropped, true},
        // Brought down to the largest; the fit to the screen that follows says what is used.
        SettingCase{"ScaleThousand", "QT_SCALE_FACTOR", "1000", "16", false},
        SettingCase{"ScaleHuge", "QT_SCALE_FACTOR", "1e300", "16", false},
        SettingCase{"ScreenScales", "QT_SCREEN_SCALE_FACTORS", "2;1.5", kKept, false},
        SettingCase{"NamedScreenScales", "QT_SCREEN_SCALE_FACTORS", "HDMI-1=2;DP-1=1", kKept, false},
        // A bad factor counts as 1, so the screens after it keep theirs.
        SettingCase{"ScreenScaleNan", "QT_SCREEN_SCALE_FACTORS", "nan;2", "1;2", true},
        SettingCase{"NamedScreenScaleZero", "QT_SCREEN_SCALE_FACTORS", "HDMI-1=0", "HDMI-1=1", true},
        SettingCase{"ScreenScaleHuge", "QT_SCREEN_SCALE_FACTORS", "1;500", "1;16", false},
        SettingCase{"FontDpi", "QT_FONT_DPI", "120", kKept, false},
        SettingCase{"FontDpiHex", "QT_FONT_DPI", "0x60", kKept, false},
        SettingCase{"FontDpiOne", "QT_FONT_DPI", "1", kDropped, true},
        SettingCase{"FontDpiTenThousand", "QT_FONT_DPI", "10000", kDropped, true},
        SettingCase{"FontDpiZero", "QT_FONT_DPI", "0", kDropped, true},
        SettingCase{"FontDpiNegative", "QT_FONT_DPI", "-96", kDropped, true},
        SettingCase{"FontDpiFraction", "QT_FONT_DPI", "96.5", kDropped, true},
        SettingCase{"FontDpiOverflowing", "QT_FONT_DPI", "99999999999999999999999", kDropped, true}),
    testing::PrintToStringParamName());

TEST(DisplaySettings, NothingSetChangesNothing)
{
    EXPECT_TRUE(vcl::CheckDisplaySettings([](const char *) -> const char * { return nullptr; }).empty());
}

TEST(DisplaySettings, EachBadSettingIsSaidOnce)
{
    const auto changes =
        checkedIn({{"QT_SCALE_FACTOR", "nan"}, {"QT_SCREEN_SCALE_FACTORS", "inf"}, {"QT_FONT_DPI", "1"}});
    ASSERT_EQ(changes.size(), 3u);
    for (const auto &change : changes)
        EXPECT_FALSE(change.note.empty()) << change.name;
}

} // namespace
