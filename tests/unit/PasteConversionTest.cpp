// Another program's bytes made the memo's text: the size told before, the text
// made after, in its own buffer.
#include <gtest/gtest.h>
#include <random>
#include <string>

#include "CaseName.h"
#include "vcl/PasteConversion.h"
#include "vcl/SysUtils.h"
#include "vcl/Utf8.h"

using vcl::PasteEncoding;

namespace {

using zerkol::test::operator<<;

vcl::PasteBuffer bufferOf(const std::string &s)
{
    vcl::PasteBuffer b;
    EXPECT_TRUE(b.reserve(s.size()));
    b.append(s.data(), s.size());
    return b;
}

// Measured, then converted: the text, and the size the measure told for it.
std::string converted(const std::string &bytes, PasteEncoding encoding, bool cut = false,
                      bool lineBreaks = true, vcl::PasteMeasure *measured = nullptr)
{
    vcl::PasteBuffer b = bufferOf(bytes);
    const vcl::PasteMeasure m = vcl::MeasurePaste(b, encoding, cut, lineBreaks);
    vcl::ConvertPaste(b, m);
    EXPECT_EQ(m.bytes, static_cast<Int64>(b.size())) << "the measure told another size";
    EXPECT_EQ(m.clean, std::string_view(b) == bytes);
    if (measured)
        *measured = m;
    return std::string(b);
}

struct ConversionCase {
    const char *name;
    std::string bytes;
    PasteEncoding encoding;
    bool cut;
    bool lineBreaks;
    std::string text;
};

class PasteConversion : public testing::TestWithParam<ConversionCase> {};

TEST_P(PasteConversion, MakesTheTextItMeasured)
{
    const ConversionCase &c = GetParam();
    EXPECT_EQ(converted(c.bytes, c.encoding, c.cut, c.lineBreaks), c.text);
}

const std::string kLong(100, 'a'); // past the eight bytes looked at in one go

INSTANTIATE_TEST_SUITE_P(
    Cases, PasteConversion,
    testing::Values(
        ConversionCase{"Empty", "", PasteEncoding::Utf8, false, true, ""},
        ConversionCase{"AsciiStaysAsItIs", kLong + "\n" + kLong, PasteEncoding::Utf8, false, true,
                       kLong + "\n" + kLong},
        ConversionCase{"LineEndsOfEveryKindBecomeOne", "a\r\nb\rc\n\r\n" + kLong + "\r", PasteEncoding::Utf8,
                       false, true, "a\nb\nc\n\n" + kLong + "\n"},
        ConversionCase{"AFieldKeepsItsLineEnds", "a\r\nb\r", PasteEncoding::Utf8, false, false, "a\r\nb\r"},
        ConversionCase{"ValidUtf8StaysAsItIs", kLong + "caf\xC3\xA9 \xF0\x9F\x98\x80", PasteEncoding::Utf8,
                       false, true, kLong + "caf\xC3\xA9 \xF0\x9F\x98\x80"},
        ConversionCase{"EachInvalidByteTakesAReplacement", "a\xFF\xFE" + kLong + "\xC3", PasteEncoding::Utf8,
                       false, true, "a\xEF\xBF\xBD\xEF\xBF\xBD" + kLong + "\xEF\xBF\xBD"},
        ConversionCase{"ASurrogateIsInvalid", "\xED\xA0\x80", PasteEncoding::Utf8, false, true,
                       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        ConversionCase{"ACutDropsAnUnfinishedLastCharacter", "ab\xE2\x82", PasteEncoding::Utf8, true, true,
                       "ab"},
        ConversionCase{"AnUnfinishedCharacterNotAtACutIsInvalid", "ab\xE2\x82", PasteEncoding::Utf8, false,
                       true, "ab\xEF\xBF\xBD\xEF\xBF\xBD"},
        ConversionCase{"Latin1TakesTwoBytesForItsUpperHalf", "caf\xE9\r\n\xFF" + kLong, PasteEncoding::Latin1,
                       false, true, "caf\xC3\xA9\n\xC3\xBF" + kLong},
        ConversionCase{"EitherIsUtf8WhenValid", "caf\xC3\xA9", PasteEncoding::Either, false, true,
                       "caf\xC3\xA9"},
        ConversionCase{"EitherIsLatin1WhenNot", "caf\xE9", PasteEncoding::Either, false, true,
                       "caf\xC3\xA9"}),
    [](const testing::TestParamInfo<ConversionCase> &info) { return std::string(info.param.name); });

// The size, the line breaks and the room the conversion takes are told before it:
// what the paste asks the system for.
TEST(PasteConversion, TheMeasureTellsWhatInvalidBytesAndLatin1WillTake)
{
    vcl::PasteMeasure m;
    converted(std::string(1000, '\xFF'), PasteEncoding::Utf8, false, true, &m);
    EXPECT_EQ(m.bytes, 3000);
    EXPECT_EQ(m.headroom, 2000) << "every byte grows to three, and all of it is ahead";
    EXPECT_TRUE(m.invalid);
    converted(std::string(1000, '\xE9'), PasteEncoding::Latin1, false, true, &m);
    EXPECT_EQ(m.bytes, 2000);
    EXPECT_EQ(m.headroom, 1000);
    converted("a\nb\r\nc\rd\n", PasteEncoding::Utf8, false, true, &m);
    EXPECT_EQ(m.breakCount, 4);
}

// Once caught by this very check: the text ran ahead of the bytes still to be
// read where it grows early and shrinks late. Any bytes at all, converted within
// their buffer, make what the plain cleaning makes.
TEST(PasteConversion, AnyBytesBecomeWhatTheCleaningMakes)
{
    std::mt19937 random(27);
    const char pool[] = {'a',    '\n',   '\r',   '\xFF', '\xC3', '\xA9',
                         '\xE2', '\x82', '\xAC', '\xF0', '\x9F', '\x80'};
    for (int round = 0; round < 2000; ++round) {
        std::string bytes(random() % 64, 'a');
        for (char &c : bytes)
            c = pool[random() % sizeof pool];
        SCOPED_TRACE(testing::PrintToString(bytes));
        EXPECT_EQ(converted(bytes, PasteEncoding::Utf8), vcl::utf8::clean(bytes));
    }
}

// The work hook has its turns in both passes, and stops them where it throws.
TEST(PasteConversion, BothPassesCanBeStopped)
{
    static int calls;
    calls = 0;
    vcl::SetWorkHook([](Int64, Int64, const vcl::WorkWords &) {
        if (++calls == 2)
            Abort();
    });
    vcl::PasteBuffer b = bufferOf(std::string(3 << 20, '\xFF'));
    EXPECT_THROW(vcl::MeasurePaste(b, PasteEncoding::Utf8, false), EAbort);
    calls = -100;
    const vcl::PasteMeasure m = vcl::MeasurePaste(b, PasteEncoding::Utf8, false);
    calls = 0;
    EXPECT_THROW(vcl::ConvertPaste(b, m), EAbort);
    vcl::SetWorkHook(nullptr);
}

} // namespace
