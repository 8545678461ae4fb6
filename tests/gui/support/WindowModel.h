#pragma once
// What the main window must show after each thing a user can do, worked out on its
// own: no widgets, and none of the program's code. The rules are written out again
// here so that a fault in the program's reading of a field, its generator or its
// stream shows as a difference instead of being copied into the expectation.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vcl/System.h"

namespace model {

// A field's text read as a number: blanks, a sign, then decimal digits within 32
// signed bits or hexadecimal digits after "$", "x" or "0x" (either case) within 32
// unsigned bits; anything else reads as 0.
Integer ReadNumber(std::string_view text);

// The value after one step up (+1) or down (-1), stopping at the 32-bit ends.
Integer Stepped(Integer value, int direction);

// Whether a typed character gets into a field: digits, signs, the decimal separator
// and control characters do.
bool KeyTypes(char32_t c, std::u32string_view decimalPoint);

// The generator behind Random: a 32-bit linear congruential one.
struct Generator {
    std::uint32_t state = 0;
    // One draw spread over 0 .. Range - 1, Range taken as unsigned 32 bits.
    Integer Draw(Integer range);
};

// UTF-8 helpers for texts built a character at a time.
std::u32string DecodeUtf8(std::string_view s);
std::string EncodeUtf8(std::u32string_view s);

enum class Field { Count, Maximum };

// The longest text a field holds, in UTF-16 units as the toolkit counts them (a
// character beyond the basic plane takes two). A text put in whole is cut there,
// one added at the caret to the room left; a character is never cut in half, and
// a typed one that does not fit is refused.
constexpr int kFieldMaxLength = 1024;
// A text's length in those units, and its longest start that takes at most `room`.
int Utf16Length(std::string_view text);
std::string CutToUtf16(std::string_view text, int room);

struct MinMaxValues {
    Integer Min = 0, Max = 0, MinPos = 0, MaxPos = 0;
    bool operator==(const MinMaxValues &) const = default;
};

class Window {
public:
    static constexpr const char *kOutOfMemoryText = "Out of memory while expanding memory stream.";

    // Texts put in whole (set or replacing a selection) or added at the caret,
    // which the test keeps at the end of the text.
    void SetText(Field f, const std::string &text) { text_(f) = CutToUtf16(text, kFieldMaxLength); }
    void Append(Field f, const std::string &text)
    {
        text_(f) += CutToUtf16(text, kFieldMaxLength - Utf16Length(text_(f)));
    }
    // Characters typed one by one; those the field turns away change nothing.
    void Type(Field f, std::u32string_view keys, std::u32string_view decimalPoint);
    void Backspace(Field f);
    void Step(Field f, int direction);

    // Clicks on the three commands; a click on a disabled one does nothing. Fill
    // returns whether it shows the out-of-memory box.
    bool ClickFill(std::uint32_t clockMs);
    void ClickFind();
    void ClickSwap();

    const std::string &Text(Field f) const { return f == Field::Count ? countText_ : maximumText_; }
    Integer Value(Field f) const { return ReadNumber(Text(f)); }

    // The list: the lines it must hold, built on demand so that long lists cost
    // no strings.
    Integer LineCount() const;
    std::string Line(Integer index) const;
    // False until a command first lists the stream: the list is as it started.
    bool Listed() const { return listed_; }

    const std::array<std::string, 4> &Labels() const { return labels_; }
    bool FindEnabled() const { return findEnabled_; }
    bool SwapEnabled() const { return swapEnabled_; }
    const std::optional<std::vector<Integer>> &StreamValues() const { return stream_; }
    const MinMaxValues &MinMax() const { return minMax_; }

    // The count a command would work through now: Fill draws it, Swap lists it.
    // The test keeps it bounded so that a run stays short.
    Integer WorkFor(bool fill) const;

private:
    std::string &text_(Field f) { return f == Field::Count ? countText_ : maximumText_; }
    void list(Integer count);
    void find();

    std::string countText_ = "200";
    std::string maximumText_ = "255";
    // Before the first listing the list holds one empty line.
    bool listed_ = false;
    std::vector<Integer> listedValues_; // the stream as it was when listed
    Integer listedCount_ = 0;
    std::array<std::string, 4> labels_;
    bool findEnabled_ = false;
    bool swapEnabled_ = false;
    std::optional<std::vector<Integer>> stream_;
    MinMaxValues minMax_;
};

} // namespace model
