/*
 * Drives a TSpinEdit the way a user, a form and a screen reader do, and checks the text, value and
 * refusals that come back. The SpinEdit fixture puts a fresh control in a shown window for every
 * test and picks out its line edit and two buttons, so that keys and clicks can go straight to
 * those parts. What was entered is read with Text(), the number made from it with Value(), and
 * each keyRefused signal counts as a beep. Case tables run on fixtures derived from SpinEdit,
 * single scenarios on SpinEdit itself. The clipboard is shared by the whole process, so tests that
 * paste fill it first.
 */
#include <QAccessible>
#include <QClipboard>
#include <QElapsedTimer>
#include <QImage>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <limits>
#include <memory>
#include <ostream>

#include "CaseName.h"
#include "GuiTest.h"
#include "vcl/Spin.h"

namespace {

// The tables below spell these out as 2147483647 and -2147483648, so they count on a 32-bit
// Integer.
constexpr Integer kIntMax = std::numeric_limits<Integer>::max();
constexpr Integer kIntMin = std::numeric_limits<Integer>::min();

// Counts the key presses that reach a widget, to see what the spin edit lets through.
class KeyCounter : public QObject {
public:
    // Presses alone are counted; the release that ends a key click leaves it unchanged.
    int presses = 0;

protected:
    // Qt passes a key event that a widget ignores on to its parent, so a filter on the window sees
    // the keys that neither the line edit nor the control kept for itself.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            ++presses;
        // False lets the event go on to its target, so counting does not change what happens to
        // it.
        return false;
    }
};

// A spin edit as the form places it: 65 x 22 in MS Sans Serif 8 pt, between two
// other tab stops.
class SpinEdit : public testing::Test {
protected:
    void SetUp() override
    {
        // The parent owns the widgets created below, so the plain pointers stay valid as long as
        // the window does.
        window = std::make_unique<QWidget>();
        window->resize(240, 80);
        // Set on the window, not on the control: the children inherit it, and the font test
        // changes it here again to see them follow.
        window->setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
        before = new QLineEdit(window.get());
        before->setGeometry(4, 4, 60, 22);
        // Created between the two line edits because Qt's default tab order is the order of
        // creation, which the focus test walks.
        spin = new TSpinEdit(window.get());
        spin->setGeometry(109, 21, 65, 22);
        spin->setLocale(QLocale::c()); // "." separates decimals, whatever the machine's language
        after = new QLineEdit(window.get());
        after->setGeometry(4, 50, 60, 22);
        edit = spin->findChild<QLineEdit *>(QStringLiteral("edit"));
        up = spin->findChild<QToolButton *>(QStringLiteral("up"));
        down = spin->findChild<QToolButton *>(QStringLiteral("down"));
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
        // null part.
        ASSERT_TRUE(edit && up && down);
        // Needs the control to exist, and comes before the first key, so no refusal is missed.
        beeps = std::make_unique<QSignalSpy>(spin, &TSpinEdit::keyRefused);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // SetText says nothing about the caret, so end(false) puts it behind the last character with
    // nothing selected. The next key then appends: "12" and a 9 give "129".
    void setText(const char *text)
    {
        spin->SetText(text);
        edit->end(false);
    }
    void click(QToolButton *button) { QTest::mouseClick(button, Qt::LeftButton); }
    // Sends a press and a release with the text given by the caller. QTest::keyClick would derive
    // the text from the key code, but cases here need pairs that do not match, such as Key_Q
    // typing "@" or Ctrl+V arriving with or without its control character.
    void key(Qt::Key code, const QString &text = {}, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::sendKeyEvent(QTest::Click, edit, code, text, mods);
    }

    // Declared first and so destroyed last: the spy at the end of the list goes before the control
    // it listens to.
    std::unique_ptr<QWidget> window;
    QLineEdit *before = nullptr;
    TSpinEdit *spin = nullptr;
    QLineEdit *after = nullptr;
    QLineEdit *edit = nullptr;
    QToolButton *up = nullptr;
    QToolButton *down = nullptr;
    // Never cleared, so its count is the running total of refusals in the current test.
    std::unique_ptr<QSignalSpy> beeps;
};

// --- The value is the text -------------------------------------------------------

using zerkol::test::operator<<;

// No bounds are set in these cases, so the value is what the text says, unclamped.
struct TextCase {
    const char *name;
    const char *text;
    // 0 also stands for a text that holds no number.
    Integer value;
};

class SpinEditReads : public SpinEdit, public testing::WithParamInterface<TextCase> {};

// The text has to be a number as a whole: "12a" gives 0, not 12. Eight hex digits are taken as a
// bit pattern, so "$FFFFFFFF" is -1, while the decimal 2147483648 lies one past the maximum and
// gives 0.
TEST_P(SpinEditReads, TheNumberInItsText)
{
    spin->SetText(GetParam().text);
    EXPECT_EQ(spin->Value(), GetParam().value) << '"' << GetParam().text << '"';
    EXPECT_EQ(spin->Text(), GetParam().text); // reading never rewrites the text
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Texts, SpinEditReads, testing::Values(
    TextCase{"Decimal", "200", 200},
    TextCase{"BlanksAndMinus", "  -17", -17},
    TextCase{"Plus", "+5", 5},
    TextCase{"DollarHex", "$ff", 255},
    TextCase{"ZeroXHex", "0x10", 16},
    TextCase{"HexPatternOfMinusOne", "$FFFFFFFF", -1},
    TextCase{"Minimum", "-2147483648", kIntMin},
    TextCase{"PastTheMaximum", "2147483648", 0},
    TextCase{"Empty", "", 0},
    TextCase{"TrailingLetter", "12a", 0},
    TextCase{"Fraction", "1.5", 0},
    TextCase{"Cyrillic", "\xd0\xa7\xd0\xb8\xd1\x81\xd0\xbb\xd0\xbe", 0})); // Cyrillic text survives as UTF-8
// clang-format on

TEST_F(SpinEdit, StartsAtZero)
{
    EXPECT_EQ(spin->Value(), 0);
    // With both bounds at 0 a new control limits nothing, as the bounds table shows.
    EXPECT_EQ(spin->MinValue(), 0);
    EXPECT_EQ(spin->MaxValue(), 0);
}

// The value is asked for after each edit while the field keeps the focus, so a control that
// updated it on leaving the field or on Enter would fail here.
TEST_F(SpinEdit, ValueFollowsTypingWithNoSignalInBetween)
{
    edit->setFocus();
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("42"));
    EXPECT_EQ(spin->Value(), 42);
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(spin->Value(), 4);
    QTest::keyClicks(edit, QStringLiteral("-"));
    EXPECT_EQ(spin->Value(), 0); // "4-" holds no number
    // Set from code because "$" is refused as a typed key; QLineEdit::setText does not pass
    // through the key filter.
    edit->setText(QStringLiteral("$10"));
    EXPECT_EQ(spin->Value(), 16);
}

// A round trip, since SetValue writes the text that Value reads back. The minimum belongs in the
// list because it has no positive counterpart: a conversion that drops the sign and negates
// afterwards would overflow.
TEST_F(SpinEdit, SetValueWritesPlainDecimal)
{
    for (const Integer v : {0, 7, -17, kIntMax, kIntMin}) {
        spin->SetValue(v);
        EXPECT_EQ(spin->Text(), IntToStr(v));
        EXPECT_EQ(spin->Value(), v);
    }
}

TEST_F(SpinEdit, TakesItsSettingsFromAFormDescription)
{
    // What uic emits for <property name="value" stdset="0">, "minValue" and
    // "maxValue": the property system, which reaches the platform's setters.
    EXPECT_TRUE(spin->setProperty("value", 200));
    EXPECT_EQ(spin->Text(), "200");
    // Qt stores a property name the class does not declare as a dynamic property without
    // complaint, so a misspelt or missing declaration would show up here.
    EXPECT_TRUE(spin->dynamicPropertyNames().isEmpty()) << "a description's value became a dynamic property";
    EXPECT_TRUE(spin->setProperty("maxValue", 150));
    EXPECT_TRUE(spin->setProperty("minValue", 100));
    // The minimum is 100 and the maximum 150 by now, so the 200 in the field reads as 150. The 20
    // set next is below the minimum and is written as 100.
    EXPECT_EQ(spin->property("value").toInt(), 150);
    EXPECT_TRUE(spin->setProperty("value", 20));
    EXPECT_EQ(spin->Text(), "100");
    EXPECT_EQ(spin->MinValue(), 100);
    EXPECT_EQ(spin->MaxValue(), 150);
}

// --- Bounds ----------------------------------------------------------------------

struct BoundsCase {
    const char *name;
    Integer minValue;
    Integer maxValue;
    // Set after the bounds, and expected to stay as it is even where the value is clamped.
    const char *text;
    Integer value;
};

class SpinEditBounds : public SpinEdit, public testing::WithParamInterface<BoundsCase> {};

// Clamping happens on reading: with bounds 10 and 20, "25" stays in the field while Value()
// answers 20. Bounds may also be crossed, as in 10 and 5: 7 is below the minimum and gives 10,
// while 12 passes that check, exceeds the maximum and gives 5.
TEST_P(SpinEditBounds, KeepTheValueWithinThem)
{
    const BoundsCase c = GetParam();
    spin->SetMinValue(c.minValue);
    spin->SetMaxValue(c.maxValue);
    spin->SetText(c.text);
    EXPECT_EQ(spin->Value(), c.value);
    EXPECT_EQ(spin->Text(), c.text);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, SpinEditBounds, testing::Values(
    BoundsCase{"NoBoundsNegative", 0, 0, "-100", -100},          // both 0: no bounds
    BoundsCase{"NoBoundsMaximum", 0, 0, "2147483647", kIntMax},
    BoundsCase{"Within", 10, 20, "15", 15},
    BoundsCase{"BelowTheMinimum", 10, 20, "5", 10},
    BoundsCase{"AboveTheMaximum", 10, 20, "25", 20},
    BoundsCase{"EmptyReadsAsTheMinimum", 10, 20, "", 10},               // no number reads as the minimum
    BoundsCase{"JunkReadsAsTheMinimum", 10, 20, "abc", 10},
    BoundsCase{"NegativeBounds", -20, -10, "0", -10},
    BoundsCase{"OneBoundSet", 0, 20, "-1", 0},               // one bound set is enough
    BoundsCase{"EqualBounds", 5, 5, "7", 5},
    BoundsCase{"CrossedBoundsBelow", 10, 5, "7", 10},               // crossed bounds: the minimum is checked first
    BoundsCase{"CrossedBoundsAbove", 10, 5, "12", 5}));
// clang-format on

TEST_F(SpinEdit, SetValueWritesTheBoundedValue)
{
    // A value set from code is clamped before it is written, unlike a text, which is kept and
    // clamped when read. So 30 leaves "20" in the field.
    spin->SetMinValue(10);
    spin->SetMaxValue(20);
    spin->SetValue(30);
    EXPECT_EQ(spin->Text(), "20");
    spin->SetValue(-30);
    EXPECT_EQ(spin->Text(), "10");
}

// --- Stepping --------------------------------------------------------------------

TEST_F(SpinEdit, ButtonsStepByOne)
{
    spin->SetValue(200);
    // A click ends well before the repeat delay, so it makes a single step.
    click(up);
    EXPECT_EQ(spin->Text(), "201");
    click(down);
    click(down);
    EXPECT_EQ(spin->Text(), "199");
}

TEST_F(SpinEdit, ArrowKeysStepByOne)
{
    spin->SetValue(200);
    key(Qt::Key_Up);
    EXPECT_EQ(spin->Text(), "201");
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_EQ(spin->Text(), "199");
    // Arrows on the keypad carry this modifier, and on macOS all arrow keys do, so stepping must
    // not depend on the modifiers being empty.
    key(Qt::Key_Up, {}, Qt::KeypadModifier);
    EXPECT_EQ(spin->Text(), "200");
    EXPECT_EQ(beeps->count(), 0);
}

struct StepCase {
    const char *name;
    const char *text;
    // Above 0 picks the up button and the Up key, anything else the down pair.
    int direction;
    const char *result;
};

class SpinEditSteps : public SpinEdit, public testing::WithParamInterface<StepCase> {};

// A step reads the value, moves it by one and writes plain decimal, so the notation of the old
// text is lost: "$ff" is 255 and becomes "256", and "abc" reads as 0 and becomes "1". Button and
// key have to agree in every case.
TEST_P(SpinEditSteps, FromTheValueInTheTextAndStopAtTheLimits)
{
    const StepCase c = GetParam();
    spin->SetText(c.text);
    click(c.direction > 0 ? up : down);
    EXPECT_EQ(spin->Text(), c.result) << "button";
    // The click has rewritten the text, so the key needs the starting text again.
    spin->SetText(c.text);
    key(c.direction > 0 ? Qt::Key_Up : Qt::Key_Down);
    EXPECT_EQ(spin->Text(), c.result) << "key";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, SpinEditSteps, testing::Values(
    StepCase{"HexUp", "$ff", 1, "256"},
    StepCase{"BlanksDown", "  9", -1, "8"},
    StepCase{"JunkUp", "abc", 1, "1"},
    StepCase{"EmptyDown", "", -1, "-1"},
    StepCase{"PatternOfMinusOneUp", "$FFFFFFFF", 1, "0"},
    StepCase{"UpToTheMaximum", "2147483646", 1, "2147483647"},
    StepCase{"AtTheMaximum", "2147483647", 1, "2147483647"},  // saturates, no wrap to the minimum
    StepCase{"HexMaximum", "$7FFFFFFF", 1, "2147483647"},
    StepCase{"AtTheMinimum", "-2147483648", -1, "-2147483648"},
    StepCase{"HexMinimum", "$80000000", -1, "-2147483648"}));
// clang-format on

TEST_F(SpinEdit, StepsStayWithinTheBounds)
{
    // A step starts from the clamped value and its result is clamped too. From "99" one step down
    // gives 19, because the text counts as 20; working from the raw 99 would end at 20.
    spin->SetMinValue(10);
    spin->SetMaxValue(20);
    spin->SetText("20");
    click(up);
    EXPECT_EQ(spin->Text(), "20");
    spin->SetText("10");
    key(Qt::Key_Down);
    EXPECT_EQ(spin->Text(), "10");
    spin->SetText("abc"); // reads as 10
    click(up);
    EXPECT_EQ(spin->Text(), "11");
    spin->SetText("99"); // reads as 20
    click(down);
    EXPECT_EQ(spin->Text(), "19");
}

TEST_F(SpinEdit, HeldButtonRepeatsAfterADelay)
{
    spin->SetValue(0);
    QElapsedTimer clock;
    QTest::mousePress(up, Qt::LeftButton);
    // Started right after the press, so the times below are measured from the moment the button
    // went down.
    clock.start();
    EXPECT_EQ(spin->Value(), 1) << "the press steps at once";
    QTest::qWait(250);
    EXPECT_EQ(spin->Value(), 1) << "no repeat before the delay";
    // Waits for what is left of 750 ms, so a first wait that overran does not lengthen the hold.
    // The end falls midway between the repeats at 700 and 800 ms, which leaves 50 ms of slack on
    // both sides.
    QTest::qWait(int(750 - clock.elapsed()));
    const Integer held = spin->Value();
    // Repeats at 400, 500, 600 and 700 ms: 5 steps; a slow machine may lose some.
    EXPECT_GE(held, 3);
    // One more than the 5 expected, for a wait that runs past the repeat at 800 ms.
    EXPECT_LE(held, 6);
    QTest::mouseRelease(up, Qt::LeftButton);
    EXPECT_EQ(spin->Value(), held) << "the release adds no step";
    // Three repeat intervals long, so a timer still running after the release would show.
    QTest::qWait(300);
    EXPECT_EQ(spin->Value(), held) << "released: no more repeats";

    QTest::mousePress(down, Qt::LeftButton);
    QTest::qWait(650);
    QTest::mouseRelease(down, Qt::LeftButton);
    // The press alone brings the value to held - 1, so anything lower takes at least one repeat.
    EXPECT_LT(spin->Value(), held - 1) << "down repeats too";
}

// --- Keys that type --------------------------------------------------------------

struct KeyCase {
    const char *name;
    // Key_unknown stands where the typed text is what matters and no particular key is meant.
    Qt::Key code;
    const char *text; // UTF-8, what the key types
    Qt::KeyboardModifiers mods;
    const char *result; // the text after the key, from "12" with the caret at the end
    // One beep for the key, not one for each character: "1a" counts once.
    bool beeps;
};

class SpinEditKeys : public SpinEdit, public testing::WithParamInterface<KeyCase> {};

// Passing the filter does not make the text a number: "12-" is let in though a trailing sign reads
// as 0. Text from one key goes in or is refused as a whole, so "1a" leaves "12" and not "121". An
// Arabic digit is refused, so a filter built on QChar::isDigit(), which accepts digits of other
// scripts, would fail here.
TEST_P(SpinEditKeys, DigitsSignsAndControlsPassOthersBeep)
{
    const KeyCase c = GetParam();
    setText("12");
    key(c.code, QString::fromUtf8(c.text), c.mods);
    EXPECT_EQ(spin->Text(), c.result);
    EXPECT_EQ(beeps->count(), c.beeps ? 1 : 0);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, SpinEditKeys, testing::Values(
    KeyCase{"Digit0", Qt::Key_0, "0", Qt::NoModifier, "120", false},
    KeyCase{"Digit9", Qt::Key_9, "9", Qt::NoModifier, "129", false},
    KeyCase{"KeypadDigit", Qt::Key_5, "5", Qt::KeypadModifier, "125", false},
    KeyCase{"Plus", Qt::Key_Plus, "+", Qt::ShiftModifier, "12+", false},
    KeyCase{"Minus", Qt::Key_Minus, "-", Qt::NoModifier, "12-", false},
    KeyCase{"DecimalPoint", Qt::Key_Period, ".", Qt::NoModifier, "12.", false},
    KeyCase{"Backspace", Qt::Key_Backspace, "\b", Qt::NoModifier, "1", false},
    KeyCase{"Escape", Qt::Key_Escape, "\x1b", Qt::NoModifier, "12", false},
    KeyCase{"Left", Qt::Key_Left, "", Qt::NoModifier, "12", false},
    KeyCase{"ControlAlone", Qt::Key_Control, "", Qt::ControlModifier, "12", false},
    KeyCase{"LetterA", Qt::Key_A, "a", Qt::NoModifier, "12", true},
    KeyCase{"HexF", Qt::Key_F, "F", Qt::ShiftModifier, "12", true},
    KeyCase{"Dollar", Qt::Key_Dollar, "$", Qt::ShiftModifier, "12", true},
    KeyCase{"LetterX", Qt::Key_X, "x", Qt::NoModifier, "12", true},
    KeyCase{"Space", Qt::Key_Space, " ", Qt::NoModifier, "12", true},
    KeyCase{"Comma", Qt::Key_Comma, ",", Qt::NoModifier, "12", true},
    KeyCase{"Star", Qt::Key_Asterisk, "*", Qt::KeypadModifier, "12", true},
    KeyCase{"ArabicDigit", Qt::Key_unknown, "\xd9\xa3", Qt::NoModifier, "12", true},
    KeyCase{"Cyrillic", Qt::Key_unknown, "\xd0\xb6", Qt::NoModifier, "12", true},
    KeyCase{"AltGrLetter", Qt::Key_Q, "@", Qt::ControlModifier | Qt::AltModifier, "12", true},
    KeyCase{"DigitThenLetter", Qt::Key_unknown, "1a", Qt::NoModifier, "12", true}),
    [](const auto &info) { return std::string(info.param.name); });
// clang-format on

// Found by the model test's random runs: the field took any character an input
// method committed (a compose sequence, a dead key, IBus), where the same
// character from a key was refused. Committed text is typed text.
TEST_F(SpinEdit, InputMethodTextIsFilteredLikeTypedKeys)
{
    setText("12");
    // One event for each text, and each must beep, which makes the count 4. "$" is in the list
    // because it is valid in a number the field reads, yet cannot be typed.
    for (const char *refused : {"a", "\xc3\xa9", "$", " "}) {
        QInputMethodEvent commit;
        commit.setCommitString(QString::fromUtf8(refused));
        QApplication::sendEvent(edit, &commit);
    }
    EXPECT_EQ(spin->Text(), "12");
    EXPECT_EQ(beeps->count(), 4);
    // A digit sent the same way must still go in at the caret, so turning input methods off
    // altogether would not pass.
    QInputMethodEvent digit;
    digit.setCommitString(QStringLiteral("7"));
    QApplication::sendEvent(edit, &digit);
    EXPECT_EQ(spin->Text(), "127");
    EXPECT_EQ(beeps->count(), 4);
}

TEST_F(SpinEdit, AcceptsTheLocalesDecimalSeparator)
{
    // Replaces the C locale from SetUp on a control already in use, so a separator remembered from
    // earlier would fail. The comma takes the place of the period instead of joining it: "," now
    // passes and "." beeps, the reverse of the key table.
    spin->setLocale(QLocale(QLocale::German, QLocale::Germany));
    setText("12");
    key(Qt::Key_Comma, QStringLiteral(","));
    EXPECT_EQ(spin->Text(), "12,");
    key(Qt::Key_Period, QStringLiteral("."));
    EXPECT_EQ(spin->Text(), "12,");
    EXPECT_EQ(beeps->count(), 1);
}

// Enter is refused but still consumed. Were it ignored, it would travel up to the form, where a
// dialog would take it as a press of its default button.
TEST_F(SpinEdit, RefusesEnterAndKeepsItFromTheForm)
{
    KeyCounter formKeys;
    // The counter dies before the window does; Qt drops a destroyed event filter by itself.
    window->installEventFilter(&formKeys);
    // A line edit emits this on Enter by itself, so a count of 0 shows that the key was stopped
    // before the normal handling.
    QSignalSpy returnPressed(edit, &QLineEdit::returnPressed);
    setText("12");
    key(Qt::Key_Return, QStringLiteral("\r"));
    key(Qt::Key_Enter, QStringLiteral("\r"), Qt::KeypadModifier);
    EXPECT_EQ(spin->Text(), "12");
    EXPECT_EQ(beeps->count(), 2);
    EXPECT_EQ(returnPressed.count(), 0);
    EXPECT_EQ(formKeys.presses, 0);
}

// "$", "F", blank and "x" each beep as typed keys, yet all go in by paste. This is how a user can
// enter hexadecimal.
TEST_F(SpinEdit, PastedTextIsNotFiltered)
{
    QApplication::clipboard()->setText(QStringLiteral("$1F x"));
    setText("");
    key(Qt::Key_V, QStringLiteral("v"), Qt::ControlModifier);
    EXPECT_EQ(spin->Text(), "$1F x");
    EXPECT_EQ(beeps->count(), 0);
    QApplication::clipboard()->setText(QStringLiteral("$1F"));
    edit->selectAll();
    key(Qt::Key_V, QStringLiteral("\x16"), Qt::ControlModifier); // as X11 reports Ctrl+V
    // The paste replaced the selected text, so the field holds "$1F" alone: 1 * 16 + 15 = 31.
    EXPECT_EQ(spin->Value(), 31);
    EXPECT_EQ(beeps->count(), 0);
}

// --- The text limit --------------------------------------------------------------

// 300 MB pasted into a field froze the window for half a minute and then crashed
// in the text layout; a million characters kept a core busy while idle. A field
// holds kMaxLength units, enough for any number it reads with a thousand blanks or
// zeros in front; a longer paste is cut with a beep. (Before, the model test's
// runs had found a field cutting silently at a line edit's default of 32767.)
TEST_F(SpinEdit, TakesAnyNumberPaddedUpToItsLimit)
{
    // "-2147483648" has 11 characters, so the blanks bring the text to exactly kMaxLength.
    const QString padded =
        QString(TSpinEdit::kMaxLength - 11, QLatin1Char(' ')) + QStringLiteral("-2147483648");
    QApplication::clipboard()->setText(padded);
    // Whatever a new control shows is selected and replaced; left in place, it would take room
    // that the padded number needs.
    edit->selectAll();
    key(Qt::Key_V, QStringLiteral("v"), Qt::ControlModifier);
    EXPECT_EQ(spin->Value(), kIntMin);
    EXPECT_EQ(beeps->count(), 0);
    // "$" and "1F" take the 3 units left out of the zeros, so this text fills the field exactly as
    // well.
    setText(("$" + std::string(TSpinEdit::kMaxLength - 3, '0') + "1F").c_str());
    EXPECT_EQ(spin->Value(), 31);
}

TEST_F(SpinEdit, CutsALongerPasteWithABeepAndKeepsWhatWasThere)
{
    setText("12");
    // Ten million characters: the cut comes before any layout of them.
    QApplication::clipboard()->setText(QString(10'000'000, QLatin1Char('0')) + QStringLiteral("7"));
    key(Qt::Key_V, QStringLiteral("v"), Qt::ControlModifier);
    // The "12" uses 2 units, so kMaxLength - 2 zeros fit and the rest is cut, the 7 at the end
    // included.
    EXPECT_EQ(spin->Text(), "12" + std::string(TSpinEdit::kMaxLength - 2, '0'));
    EXPECT_EQ(beeps->count(), 1);
    // Shift+Insert pastes the same way, over a selection.
    edit->selectAll();
    key(Qt::Key_Insert, {}, Qt::ShiftModifier);
    // The selection is replaced, so its room counts as free and a full kMaxLength of zeros goes
    // in.
    EXPECT_EQ(spin->Text(), std::string(TSpinEdit::kMaxLength, '0'));
    EXPECT_EQ(beeps->count(), 2);
    // A full field takes no more.
    key(Qt::Key_V, QStringLiteral("v"), Qt::ControlModifier);
    // A paste of which nothing fits beeps once, like one that is cut.
    EXPECT_EQ(beeps->count(), 3);
    EXPECT_EQ(spin->Text(), std::string(TSpinEdit::kMaxLength, '0'));
}

TEST_F(SpinEdit, AFullFieldRefusesTypedCharactersWithABeep)
{
    setText(std::string(TSpinEdit::kMaxLength, '1').c_str());
    key(Qt::Key_2, QStringLiteral("2"));
    EXPECT_EQ(spin->Text(), std::string(TSpinEdit::kMaxLength, '1'));
    EXPECT_EQ(beeps->count(), 1);
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("3"));
    // Committed text has to meet the limit too, not just the check on its characters.
    QApplication::sendEvent(edit, &commit);
    EXPECT_EQ(beeps->count(), 2);
    key(Qt::Key_Backspace, QStringLiteral("\b"));
    // Text() is UTF-8, but a digit takes one byte, so its size equals the number of units in the
    // field.
    EXPECT_EQ(spin->Text().size(), size_t(TSpinEdit::kMaxLength - 1)) << "Backspace still works";
    key(Qt::Key_2, QStringLiteral("2"));
    EXPECT_EQ(spin->Text().back(), '2');
    // Neither Backspace nor the digit that fills the freed place adds a beep.
    EXPECT_EQ(beeps->count(), 2);
}

TEST_F(SpinEdit, SetTextKeepsItsLimitAndSplitsNoCharacter)
{
    spin->SetText(std::string(TSpinEdit::kMaxLength + 5, '4'));
    EXPECT_EQ(spin->Text(), std::string(TSpinEdit::kMaxLength, '4'));
    // A character outside the basic plane takes two units; one unit short, it goes whole.
    spin->SetText(std::string(TSpinEdit::kMaxLength - 1, '5') + "\U0001F600");
    // Half a surrogate pair would not be valid text, so the field stays one unit below its limit
    // instead.
    EXPECT_EQ(spin->Text(), std::string(TSpinEdit::kMaxLength - 1, '5'));
}

TEST_F(SpinEdit, ContextMenuPastesWithTheSameLimit)
{
    setText("9");
    QApplication::clipboard()->setText(QString(TSpinEdit::kMaxLength, QLatin1Char('8')));
    bool pasted = false;
    // Queued before the event is sent because the menu blocks: sendEvent below does not return
    // while it is open. The timer fires in the menu's own event loop, when it is the active popup.
    QTimer::singleShot(0, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_TRUE(menu);
        // Looked up by object name, since the label depends on the language.
        QAction *paste = menu->findChild<QAction *>(QStringLiteral("edit-paste"));
        ASSERT_TRUE(paste);
        EXPECT_TRUE(paste->isEnabled());
        pasted = true;
        paste->trigger();
        // Triggering an action from code leaves the menu open, and the test would hang in
        // sendEvent.
        menu->close();
    });
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, edit->rect().center(),
                                edit->mapToGlobal(edit->rect().center()));
    QApplication::sendEvent(edit, &menuEvent);
    // An ASSERT inside the lambda leaves just the lambda, so this flag is what ends the test when
    // the menu or its action was not found.
    ASSERT_TRUE(pasted);
    // The "9" uses one unit, so one of the kMaxLength eights is cut, and that causes the beep.
    EXPECT_EQ(spin->Text(), "9" + std::string(TSpinEdit::kMaxLength - 1, '8'));
    EXPECT_EQ(beeps->count(), 1);
}

TEST_F(SpinEdit, TakesNoDroppedText)
{
    // Qt turns drops on for a line edit, so the control has to turn them off.
    EXPECT_FALSE(edit->acceptDrops());
}

// --- Focus -----------------------------------------------------------------------

TEST_F(SpinEdit, IsOneTabStopWithTheCaretInTheText)
{
    // Qt gives focus to widgets of the active window, so without this the focus checks below would
    // say nothing about the control.
    ASSERT_TRUE(guitest::activate(window.get()));
    EXPECT_EQ(up->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(down->focusPolicy(), Qt::NoFocus);

    // The control holds the focus (a screen reader meets the spin box) and hands
    // its keys to the text, which shows the caret.
    spin->setFocus();
    EXPECT_EQ(QApplication::focusWidget(), spin);
    // QWidget::hasFocus() is also true for a widget whose focus proxy has the focus, so this and
    // the line above can hold together.
    EXPECT_TRUE(edit->hasFocus());

    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), spin);
    // Sent to the control because it is the focus widget. A single Tab reaches the next field, so
    // the text and the buttons are not stops of their own.
    QTest::keyClick(spin, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after);
    QTest::keyClick(after, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), spin);
    edit->setFocus();
    EXPECT_EQ(QApplication::focusWidget(), spin) << "the text gives its focus to the control";
}

TEST_F(SpinEdit, PressingAButtonPutsTheCaretInTheText)
{
    ASSERT_TRUE(guitest::activate(window.get()));
    // Starts elsewhere so that the press has to move the focus. The buttons have no focus policy
    // of their own, so Qt's click-to-focus would not do it.
    after->setFocus();
    click(up);
    EXPECT_EQ(QApplication::focusWidget(), spin);
    EXPECT_TRUE(edit->hasFocus());
}

// --- Looks -----------------------------------------------------------------------

// The columns holding dark (text) pixels in the line edit's own rendering; the
// buttons are the control's children, not the edit's, so they are not drawn.
std::pair<int, int> inkColumns(QLineEdit *edit)
{
    const QImage image = edit->grab().toImage();
    int first = -1;
    int last = -1;
    for (int x = 1; x < image.width() - 1; ++x)
        for (int y = 1; y < image.height() - 1; ++y)
            if (qGray(image.pixel(x, y)) < 96) {
                // The first dark column is kept while the last moves on with each one found. One
                // dark pixel settles a column, hence the break.
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    // Stays {-1, -1} when no pixel is dark enough, so callers must rule that out before comparing
    // two results.
    return {first, last};
}

TEST_F(SpinEdit, ButtonsAreStackedInsideTheRightEdge)
{
    const QRect box = spin->rect();
    EXPECT_EQ(spin->size(), QSize(65, 22));
    // The line edit fills the whole control and the buttons lie on top of it, so a long text could
    // run under them; the next test checks that.
    EXPECT_EQ(edit->geometry(), box);
    EXPECT_TRUE(box.contains(up->geometry()));
    EXPECT_TRUE(box.contains(down->geometry()));
    EXPECT_EQ(up->x(), down->x());
    EXPECT_EQ(up->width(), down->width());
    // QRect::bottom() is the last row inside, so one more is the first row below: the buttons
    // touch with no gap and no overlap.
    EXPECT_EQ(up->geometry().bottom() + 1, down->y());
    EXPECT_GE(up->height(), 9);
    EXPECT_GE(down->height(), 9);
    EXPECT_GE(up->width(), 11);
    EXPECT_LE(box.right() - up->geometry().right(), 2) << "at the right edge";
    EXPECT_LE(up->y(), 2);
    EXPECT_LE(box.bottom() - down->geometry().bottom(), 2);
}

TEST_F(SpinEdit, TenCharacterNumbersShowWhole)
{
    // The eights exceed the Integer range and have no value of their own, but the field must show
    // any text of this length.
    for (const char *text : {"2147483647", "-123456789", "8888888888"}) {
        spin->SetText(text);
        edit->home(false);
        const auto atHome = inkColumns(edit);
        edit->end(false);
        const auto atEnd = inkColumns(edit);
        // An empty picture gives {-1, -1} at both caret positions, and the comparison below would
        // pass on it.
        ASSERT_GE(atHome.first, 0) << text;
        EXPECT_EQ(atHome, atEnd) << text << ": the text scrolls, so part of it is hidden";
        EXPECT_LT(atEnd.second, up->x()) << text << ": the text runs under the buttons";
        // Guards the other side: a text could also fit by being narrowed until it is unreadable.
        EXPECT_GE(atEnd.second - atHome.first, 35) << text << ": squeezed too far";
    }
}

TEST_F(SpinEdit, NarrowsOnlyTextsThatNeedIt)
{
    // Measures a fixed string, not the field's text, so the result depends on the font alone. The
    // control's own font serves as the unnarrowed reference.
    const auto width = [](const QWidget *w) {
        return w->fontMetrics().horizontalAdvance(QStringLiteral("200"));
    };
    spin->SetValue(200);
    EXPECT_EQ(width(edit), width(spin));
    spin->SetValue(kIntMax);
    EXPECT_LT(width(edit), width(spin));
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClick(edit, Qt::Key_Backspace);
    // Whether the shorter number still needs narrowing depends on the font, so all that is ruled
    // out is a font wider than the control's.
    EXPECT_LE(width(edit), width(spin));
    spin->SetValue(200);
    // Narrowing has to be undone when a short text returns, not just applied for a long one.
    EXPECT_EQ(width(edit), width(spin));
}

TEST_F(SpinEdit, KeepsTheFormsFontAndFollowsItsChanges)
{
    EXPECT_EQ(spin->font().family(), QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(spin->font().pointSize(), 8);
    EXPECT_EQ(edit->font().pointSize(), 8);
    // The control adjusts the edit's font itself to narrow long texts, and a size fixed by that
    // would stop following the form. The change has to arrive all the same.
    window->setFont(QFont(QStringLiteral("MS Sans Serif"), 6));
    EXPECT_EQ(edit->font().pointSize(), 6);
}

// --- Accessibility ---------------------------------------------------------------

TEST_F(SpinEdit, ReportsItselfAsASpinBox)
{
    spin->SetValue(200);
    // Qt keeps the interfaces in a cache and owns them, so the test must not delete them.
    QAccessibleInterface *control = QAccessible::queryAccessibleInterface(spin);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->role(), QAccessible::SpinBox);
    ASSERT_NE(control->valueInterface(), nullptr);
    EXPECT_EQ(control->valueInterface()->currentValue().toInt(), 200);
    // Assistive tools set the value by this route, and it has to end up in the text like SetValue.
    control->valueInterface()->setCurrentValue(7);
    EXPECT_EQ(spin->Text(), "7");
    QAccessibleInterface *text = QAccessible::queryAccessibleInterface(edit);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->role(), QAccessible::EditableText);
    // The pointers can be compared because Qt caches one interface for each object.
    EXPECT_EQ(text->parent(), control);
}

} // namespace
