/*
 * Holds the table of things a test can do to the main window, and the generator that draws random
 * ones. Each table row joins the picking of arguments, a printable description, the step on the
 * model and the matching step on the real widgets, so that both sides can be run in parallel and
 * compared. ActionSource::next reads the model as it stands before the action, draws a row by
 * weight, and replaces actions that would grow a text too far or run too long. The draws come from
 * one seeded generator, so adding, removing or reordering a draw changes the sequence that a given
 * seed yields.
 */
#include "ModelActions.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QTest>
#include <QToolButton>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "LiveWindow.h"
#include "ui/Unit1.h"

namespace model {

namespace {

// The ends of the Integer range serve as edge values for the texts, and kIntMin also marks the
// lowest negative that numberText may write as a 32-bit pattern.
constexpr Integer kIntMin = std::numeric_limits<Integer>::min();
constexpr Integer kIntMax = std::numeric_limits<Integer>::max();

using namespace std::string_literals; // "\0"s keeps the NUL

// Texts that are no number, or not quite one.
const std::string JunkTexts[] = {"",      " ",   "-",    "+",    "$",    "0x",  "x",    "X",    "--1",
                                 "+-1",   "-+1", "1 ",   " 1 ",  "\t1",  "1e3", "0.5",  "1,5",  "1.",
                                 "0b101", "#FF", "&HFF", "$-1",  "0x-1", "$ 1", "0 x1", "abc",  "Я",
                                 "二",    "😀",   "١٢٣",  "１２", "½",    "$G",  "0xFG", "00x1", "0$1",
                                 "x$1",   "∞",   "NaN",  "1\n2", "\r\n", "7\r", "1\0"s, "\0"s};

std::string fieldName(const Action &a)
{
    return a.field == Field::Count ? "count" : "maximum";
}

std::string arrow(const Action &a)
{
    return a.direction > 0 ? "up" : "down";
}

// Runs for each random action before its kind is known, so kinds without a pick function still get
// a field and a direction. The direction is 1 or -1 and never 0, as the steps only test whether it
// is positive.
void anyField(ActionSource &source, Action &a)
{
    a.field = source.chance(0.55) ? Field::Count : Field::Maximum;
    a.direction = source.chance(0.5) ? 1 : -1;
}

// The model step for actions that must leave the model as it was. It returns false like the other
// model steps, except Fill, which returns what ClickFill reports.
bool noChange(Window &, const Action &, std::u32string_view)
{
    return false;
}

// The click goes through clickWatched, because a box opened by the button has to be closed from
// within the click for the test to go on.
std::optional<Difference> click(QWidget *button, bool boxExpected)
{
    return LiveWindow::clickWatched([button] { QTest::mouseClick(button, Qt::LeftButton); }, boxExpected);
}

// Pastes through the system clipboard and real key presses, so the text takes the path a user's
// paste takes. The clipboard keeps the text afterwards. A missing line edit is returned as a
// difference, not treated as a crash.
std::optional<Difference> paste(const Action &a, bool over)
{
    QLineEdit *edit = LiveWindow::focusedEdit(a.field);
    if (!edit)
        return Difference{"field parts", "no line edit named \"edit\" in the field"};
    QGuiApplication::clipboard()->setText(QString::fromStdString(a.text));
    // Ctrl+A selects the old text so that the paste replaces it; without it the paste goes in at
    // the caret that focusedEdit left.
    if (over)
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    return std::nullopt;
}

// Runs the step at once, before returning, so callers may capture their locals and the action by
// reference.
std::optional<Difference> withEdit(const Action &a, const std::function<void(QLineEdit *)> &step)
{
    QLineEdit *edit = LiveWindow::focusedEdit(a.field);
    if (!edit)
        return Difference{"field parts", "no line edit named \"edit\" in the field"};
    step(edit);
    return std::nullopt;
}

// --- The table ---------------------------------------------------------------------

const std::vector<ActionKind> kinds{
    {"set text", 40, Counted::Edit,
     [](ActionSource &s, Action &a) {
         // The field is drawn again with its own odds, replacing the one from anyField. This must
         // come before the text, since the two fields draw from different mixes of numbers.
         a.field = s.chance(0.6) ? Field::Count : Field::Maximum;
         a.text = a.field == Field::Count ? s.countText() : s.maximumText();
     },
     [](const Action &a) { return "SetText(" + fieldName(a) + ", " + quoted(a.text) + ")"; },
     [](Window &m, const Action &a, std::u32string_view) {
         m.SetText(a.field, a.text);
         return false;
     },
     [](LiveWindow &, const Action &a, bool) -> std::optional<Difference> {
         LiveWindow::spin(a.field)->SetText(a.text);
         return std::nullopt;
     }},

    {"type", 16, Counted::Edit, [](ActionSource &s, Action &a) { a.text = s.keys(); },
     [](const Action &a) { return "type(" + fieldName(a) + ", " + quoted(a.text) + ")"; },
     [](Window &m, const Action &a, std::u32string_view point) {
         // The text is decoded so that the model sees whole characters, as the widget does, and
         // not UTF-8 bytes. The decimal point is passed along because it depends on the running
         // system, and the model can't know it.
         m.Type(a.field, DecodeUtf8(a.text), point);
         return false;
     },
     [](LiveWindow &, const Action &a, bool) {
         return withEdit(
             a, [&](QLineEdit *edit) { LiveWindow::typeKeys(edit, QString::fromStdString(a.text)); });
     },
     "set text"},

    // Characters an input method commits go through the key filter as typed ones do.
    {"compose", 4, Counted::Edit,
     [](ActionSource &s, Action &a) { a.text = EncodeUtf8(DecodeUtf8(s.keys()).substr(0, 1)); },
     [](const Action &a) { return "input method commits(" + fieldName(a) + ", " + quoted(a.text) + ")"; },
     [](Window &m, const Action &a, std::u32string_view point) {
         // The text is at most one character here: the pick decodes the keys, keeps the first code
         // point and encodes it again. Cutting the bytes instead would split a character such as
         // "Я", which takes two.
         m.Type(a.field, DecodeUtf8(a.text), point);
         return false;
     },
     [](LiveWindow &, const Action &a, bool) {
         return withEdit(a, [&](QLineEdit *edit) {
             QInputMethodEvent commit;
             commit.setCommitString(QString::fromStdString(a.text));
             // sendEvent delivers the event before it returns and does not take ownership, so the
             // event can live on the stack.
             QApplication::sendEvent(edit, &commit);
         });
     },
     "set text"},

    {"backspace", 6, Counted::Edit, nullptr,
     [](const Action &a) { return "key(" + fieldName(a) + ", Backspace)"; },
     [](Window &m, const Action &a, std::u32string_view) {
         m.Backspace(a.field);
         return false;
     },
     [](LiveWindow &, const Action &a, bool) {
         return withEdit(a, [](QLineEdit *edit) { QTest::keyClick(edit, Qt::Key_Backspace); });
     }},

    // Enter (direction > 0) or the keypad's: refused, and no default button fires.
    {"enter", 4, Counted::Edit, nullptr,
     [](const Action &a) {
         return "key(" + fieldName(a) + (a.direction > 0 ? ", Enter)" : ", keypad Enter)");
     },
     noChange,
     [](LiveWindow &, const Action &a, bool) -> std::optional<Difference> {
         QLineEdit *edit = LiveWindow::focusedEdit(a.field);
         if (!edit)
             return Difference{"field parts", "no line edit named \"edit\" in the field"};
         // Direction has no up or down meaning here; it only selects the main Enter key or the
         // keypad's, which Qt reports as a different key with the keypad modifier.
         const Qt::Key key = a.direction > 0 ? Qt::Key_Return : Qt::Key_Enter;
         const Qt::KeyboardModifiers mods = a.direction > 0 ? Qt::NoModifier : Qt::KeypadModifier;
         // The key is watched like a click, since a default button fired by Enter could open the
         // error box. No box is expected, so one that appears is recorded as a difference.
         return LiveWindow::clickWatched([edit, key, mods] { QTest::keyClick(edit, key, mods); }, false);
     }},

    // Ctrl+V with the caret at the end.
    {"paste at end", 5, Counted::Edit,
     [](ActionSource &s, Action &a) {
         // About a third of the texts are junk or extreme numbers whichever the field is; the rest
         // suit the field.
         a.text = s.chance(0.3) ? s.anyText() : a.field == Field::Count ? s.countText() : s.maximumText();
     },
     [](const Action &a) { return "paste at end(" + fieldName(a) + ", " + quoted(a.text) + ")"; },
     [](Window &m, const Action &a, std::u32string_view) {
         m.Append(a.field, a.text);
         return false;
     },
     [](LiveWindow &, const Action &a, bool) { return paste(a, false); }, "select all and paste"},

    // Ctrl+A, then Ctrl+V.
    {"select all and paste", 5, Counted::Edit,
     [](ActionSource &s, Action &a) {
         a.text = s.chance(0.3) ? s.anyText() : a.field == Field::Count ? s.countText() : s.maximumText();
     },
     [](const Action &a) { return "select all and paste(" + fieldName(a) + ", " + quoted(a.text) + ")"; },
     [](Window &m, const Action &a, std::u32string_view) {
         m.SetText(a.field, a.text);
         return false;
     },
     [](LiveWindow &, const Action &a, bool) { return paste(a, true); }},

    {"step button", 16, Counted::FieldStep, nullptr,
     [](const Action &a) { return "click " + arrow(a) + " button(" + fieldName(a) + ")"; },
     [](Window &m, const Action &a, std::u32string_view) {
         m.Step(a.field, a.direction);
         return false;
     },
     [](LiveWindow &, const Action &a, bool) -> std::optional<Difference> {
         // The buttons are found by object name, so renaming "up" or "down" in the widget turns
         // this step into a reported difference.
         auto *button = LiveWindow::spin(a.field)->findChild<QToolButton *>(a.direction > 0 ? "up" : "down");
         if (!button)
             return Difference{"step buttons", "no \"up\"/\"down\" button in the field"};
         QTest::mouseClick(button, Qt::LeftButton);
         return std::nullopt;
     }},

    {"step key", 12, Counted::FieldStep, nullptr,
     [](const Action &a) { return "key(" + fieldName(a) + ", " + (a.direction > 0 ? "Up" : "Down") + ")"; },
     [](Window &m, const Action &a, std::u32string_view) {
         m.Step(a.field, a.direction);
         return false;
     },
     [](LiveWindow &, const Action &a, bool) {
         return withEdit(
             a, [&](QLineEdit *edit) { QTest::keyClick(edit, a.direction > 0 ? Qt::Key_Up : Qt::Key_Down); });
     }},

    {"fill", 32, Counted::Fill, [](ActionSource &s, Action &a) { a.clock = s.clock(); },
     [](const Action &a) { return "click Fill (clock " + std::to_string(a.clock) + " ms)"; },
     [](Window &m, const Action &a, std::u32string_view) { return m.ClickFill(a.clock); },
     [](LiveWindow &, const Action &a, bool boxExpected) {
         // The clock is copied because the installed function outlives this step: it stays until
         // another fill replaces it or the window is destroyed, when a reference to the action
         // could be dangling. It must be installed before the click, so that the window fills from
         // the same time as the model.
         const std::uint32_t clock = a.clock;
         vcl::SetTimeOfDayClock([clock] { return clock; });
         return click(Form1->Button1, boxExpected);
     },
     nullptr, [](const Window &m) { return m.WorkFor(true); }},

    {"find", 24, Counted::Find, nullptr, [](const Action &) { return std::string("click Find"); },
     [](Window &m, const Action &, std::u32string_view) {
         m.ClickFind();
         return false;
     },
     [](LiveWindow &, const Action &, bool) { return click(Form1->Button3, false); }},

    {"swap", 28, Counted::Swap, nullptr, [](const Action &) { return std::string("click Swap"); },
     [](Window &m, const Action &, std::u32string_view) {
         m.ClickSwap();
         return false;
     },
     [](LiveWindow &, const Action &, bool) { return click(Form1->Button2, false); }, nullptr,
     [](const Window &m) { return m.WorkFor(false); }},

    {"resize", 8, Counted::Resize,
     [](ActionSource &s, Action &a) {
         a.width = s.uniform(60, 1400);
         a.height = s.uniform(40, 1000);
     },
     [](const Action &a) {
         return "resize(" + std::to_string(a.width) + " x " + std::to_string(a.height) + ")";
     },
     noChange,
     [](LiveWindow &, const Action &a, bool) -> std::optional<Difference> {
         Form1->resize(a.width, a.height);
         // Lets pending layout and paint events run now, so that a comparison made afterwards sees
         // the window at its new size.
         QApplication::processEvents();
         return std::nullopt;
     }},
};

} // namespace

const std::vector<ActionKind> &AllKinds()
{
    return kinds;
}

// Returns a reference into the constant table, so its address stays valid for the rest of the run
// and actions can keep it as a pointer. An unknown name throws, which makes a misspelt name in a
// test fail at once.
const ActionKind &KindNamed(std::string_view name)
{
    for (const ActionKind &k : kinds)
        if (name == k.name)
            return k;
    throw std::invalid_argument("no action named " + std::string(name));
}

// Builds a fixed action, for written-out tests and for the replacement in next. The clock and the
// size are not set here and keep the defaults of Action.
Action Do(std::string_view kind, Field field, std::string text, int direction)
{
    Action a;
    a.kind = &KindNamed(kind);
    a.field = field;
    a.text = std::move(text);
    a.direction = direction;
    return a;
}

// A text as C++ would write it; long runs of one character are counted instead
// ("-" + 33000 * "0" + "7").
std::string quoted(const std::string &s)
{
    auto escaped = [](unsigned char c) {
        static const char hex[] = "0123456789ABCDEF";
        if (c == '"' || c == '\\')
            return std::string("\\") + static_cast<char>(c);
        // Control characters become two hex digits, a tab giving \x09. Bytes from 0x80 up pass
        // unchanged, so UTF-8 text stays readable.
        if (c < 0x20 || c == 0x7F)
            return std::string("\\x") + hex[c >> 4] + hex[c & 15];
        return std::string(1, static_cast<char>(c));
    };
    std::vector<std::string> parts;
    std::string literal;
    for (size_t i = 0; i < s.size();) {
        size_t run = 1;
        while (i + run < s.size() && s[i + run] == s[i])
            ++run;
        // Only runs of 16 or more are counted. A shorter run is added one character at a time, and
        // what is left of it is shorter still, so it can't be counted later. For "-", 20 zeros and
        // "7" the parts are "-", then 20 * "0", then "7".
        if (run < 16) {
            literal += escaped(static_cast<unsigned char>(s[i]));
            ++i;
            continue;
        }
        if (!literal.empty())
            parts.push_back("\"" + literal + "\"");
        literal.clear();
        parts.push_back(std::to_string(run) + " * \"" + escaped(static_cast<unsigned char>(s[i])) + "\"");
        i += run;
    }
    // An empty text has no parts, so it is given an empty pair of quotes; this also guarantees
    // that parts.front() below exists.
    if (!literal.empty() || parts.empty())
        parts.push_back("\"" + literal + "\"");
    std::string out = parts.front();
    for (size_t k = 1; k < parts.size(); ++k)
        out += " + " + parts[k];
    return out;
}

std::string Describe(const std::vector<Action> &actions)
{
    std::ostringstream out;
    for (size_t i = 0; i < actions.size(); ++i)
        out << "  " << (i + 1) << ". " << actions[i].kind->describe(actions[i]) << "\n";
    return out.str();
}

// The model must be in its state before the action, as the work is worked out from it. Kinds
// without a work function are always within the limit.
bool WithinLimits(const Window &m, const Action &a)
{
    return !a.kind->work || a.kind->work(m) <= kWorkLimit;
}

// --- Random actions ----------------------------------------------------------------

ActionSource::ActionSource(std::uint64_t seed, std::u32string decimalPoint)
    : rng_(seed), decimalPoint_(std::move(decimalPoint))
{
}

// Draws the field and direction, then the kind, then the kind's own arguments, and last applies
// the two replacements. The model is only read; performing the action is left to the caller.
Action ActionSource::next(const Window &m)
{
    Action a;
    anyField(*this, a);
    // Swap is enabled only between a find and the next fill; go on swapping
    // there more often, so that runs of swaps with changing counts come up.
    if (m.SwapEnabled() && chance(0.3)) {
        // This branch skips the pick function, which is fine because swap has none.
        a.kind = &KindNamed("swap");
    } else {
        int total = 0;
        for (const ActionKind &k : kinds)
            total += k.weight;
        // Walks the table, taking off each weight until the roll falls below zero. The weights add
        // up to 200, so a roll of 58 goes to 18 after "set text", to 2 after "type" and to -2 at
        // "compose", which is chosen. A row's chance is thus its weight out of the total, and new
        // rows need no other change.
        int roll = uniform(0, total - 1);
        for (const ActionKind &k : kinds) {
            if ((roll -= k.weight) < 0) {
                a.kind = &k;
                break;
            }
        }
        if (a.kind->pick)
            a.kind->pick(*this, a);
    }
    // A long text is set afresh rather than grown further.
    if (a.kind->whenTextLong && m.Text(a.field).size() + a.text.size() > 60)
        a.kind = &KindNamed(a.kind->whenTextLong);
    // A count that would take too long is replaced before the command runs.
    if (!WithinLimits(m, a))
        a = Do("set text", Field::Count, numberText(smallCount()));
    // When a long text changes the kind, the text and field stay as drawn: typing 6 characters
    // after 55 makes 61, over 60, so those 6 are set as the whole text instead. The work check
    // comes after this and its replacement isn't checked again, which is fine as "set text" has no
    // work function.
    return a;
}

// Mostly a handful of values, sometimes thousands, rarely about 10^5, and now
// and then a negative count.
std::int64_t ActionSource::smallCount()
{
    // Of 1000 rolls, 780 give at most 50, 150 give 51 to 3000, 5 give about 10^5, 55 give -1 to
    // -50 and the last 10 give an extreme negative. The large counts are kept rare because they
    // make the later commands slow.
    const int roll = uniform(0, 999);
    if (roll < 780)
        return chance(0.3) ? uniform(0, 3) : uniform(0, 50);
    if (roll < 930)
        return uniform(51, 3000);
    if (roll < 935)
        return uniform(90'000, 110'000);
    if (roll < 990)
        return -uniform(1, 50);
    return oneOf<std::int64_t>({kIntMin, kIntMin + 1, -1'000'000});
}

std::string ActionSource::countText()
{
    return chance(0.85) ? numberText(smallCount()) : anyText();
}

std::string ActionSource::maximumText()
{
    // Half of the rolls give small numbers: 30% are 1 to 300, 10% are 0, 1 or 2, and 10% are
    // negative. Another 10% lie at the ends of the Integer range, 25% anywhere in it, and 15% come
    // from anyText.
    const int roll = uniform(0, 99);
    if (roll < 30)
        return numberText(uniform(1, 300));
    if (roll < 40)
        return numberText(oneOf<std::int64_t>({0, 1, 2}));
    if (roll < 50)
        return numberText(-uniform(1, 300));
    if (roll < 60)
        return numberText(oneOf<std::int64_t>({kIntMin, kIntMin + 1, kIntMax, kIntMax - 1}));
    if (roll < 85)
        return numberText(uniform64(kIntMin, kIntMax));
    return anyText();
}

// Junk, the ends of the 32-bit range and numbers past them.
std::string ActionSource::anyText()
{
    const int roll = uniform(0, 99);
    if (roll < 35)
        return JunkTexts[static_cast<size_t>(uniform(0, static_cast<int>(std::size(JunkTexts)) - 1))];
    // The limits are widened to 64 bits before 1 is added or taken away, as the sum would overflow
    // in Integer.
    if (roll < 75)
        return numberText(
            oneOf<std::int64_t>({kIntMin, kIntMax, std::int64_t{kIntMax} + 1, std::int64_t{kIntMin} - 1,
                                 0xFFFFFFFFll, 0x100000000ll, 0x80000000ll, 10'000'000'000ll,
                                 -10'000'000'000ll, -0xFFFFFFFFll, -0x100000000ll}));
    if (roll < 90) {
        // Digits are drawn one by one, so the text can be longer than any 64-bit number and can
        // begin with zeros.
        std::string digits(static_cast<size_t>(uniform(11, 30)), '0');
        for (char &c : digits)
            c = static_cast<char>('0' + uniform(0, 9));
        return (chance(0.3) ? "-" : "") + digits;
    }
    if (roll < 94) {
        // Long padding: within a field's limit, and around it, where a paste is cut.
        const size_t pad =
            static_cast<size_t>(chance(0.5) ? uniform(kFieldMaxLength - 40, kFieldMaxLength + 40)
                                            : uniform(100, kFieldMaxLength - 3));
        // The longest ending adds three characters to the padding, "$" and "1F". That is why the
        // range meant to fit stops at kFieldMaxLength - 3.
        switch (uniform(0, 2)) {
        case 0:
            return std::string(pad, ' ') + "42";
        case 1:
            return "-" + std::string(pad, '0') + "7";
        default:
            return "$" + std::string(pad, '0') + "1F";
        }
    }
    // The range is four times as wide as the 32-bit one, so about three in four of these numbers
    // don't fit in an Integer.
    return numberText(uniform64(-0x1FFFFFFFFll, 0x1FFFFFFFFll));
}

// A number written any way the field reads it, now and then spoilt (mostly so
// that it reads as 0).
std::string ActionSource::numberText(std::int64_t v)
{
    std::string s(chance(0.2) ? static_cast<size_t>(uniform(1, 3)) : 0, ' ');
    // Negating after the cast to unsigned is defined for every value, even the lowest 64-bit one,
    // whose positive counterpart doesn't fit in int64_t.
    const std::uint64_t magnitude = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    // With a pattern no minus is written: -1 becomes 4294967295, or FFFFFFFF in hex. Values below
    // kIntMin are left out, since cutting them to 32 bits would give another number.
    const bool pattern = v < 0 && v >= kIntMin && chance(0.3); // a negative as its 32-bit pattern
    if (v < 0 && !pattern)
        s += '-';
    else if (chance(0.1))
        s += '+';
    if (chance(0.4)) {
        s += oneOf<std::string>({"$", "x", "X", "0x", "0X"});
        if (chance(0.15))
            s += std::string(static_cast<size_t>(uniform(1, 6)), '0');
        std::uint64_t h = pattern ? static_cast<std::uint32_t>(v) : magnitude;
        std::string digits;
        // Builds the digits from the lowest up, putting each in front: 255 gives F, then FF. The
        // loop body runs before the test so that 0 still gives one digit. Each letter draws its
        // own case, so "fF" can come up too.
        do {
            const int d = static_cast<int>(h % 16);
            digits.insert(digits.begin(),
                          static_cast<char>(d < 10 ? '0' + d : (chance(0.5) ? 'a' : 'A') + d - 10));
            h /= 16;
        } while (h != 0);
        s += digits;
    } else {
        if (chance(0.1))
            s += std::string(static_cast<size_t>(uniform(1, 12)), '0');
        s += std::to_string(pattern ? static_cast<std::uint32_t>(v) : magnitude);
    }
    if (chance(0.1))
        spoil(s);
    return s;
}

void ActionSource::spoil(std::string &s)
{
    // The position may equal the size, which means appending. numberText passes only ASCII here,
    // so an insertion can't split a character.
    const size_t at = static_cast<size_t>(uniform(0, static_cast<int>(s.size())));
    switch (uniform(0, 5)) {
    case 0:
        s += ' ';
        break;
    case 1:
        s.insert(at, oneOf<std::string>({"a", "#", ".", ",", "_", "Я", "\t"}));
        break;
    case 2:
        // The pair goes after the leading spaces, so " 42" becomes " -+42"; for a text of spaces
        // only it goes at the end.
        s.insert(s.find_first_not_of(' ') == std::string::npos ? s.size() : s.find_first_not_of(' '), "-+");
        break;
    case 3:
        s = "\t" + s;
        break;
    case 4:
        s += "e1";
        break;
    default:
        s.insert(at, " ");
        break;
    }
}

// Characters typed one at a time: the ones the field takes and the ones it refuses.
std::string ActionSource::keys()
{
    std::u32string out;
    const int n = uniform(1, 8);
    for (int i = 0; i < n; ++i) {
        // About 45% are digits, 10% signs, 7% decimal points and 38% other characters. Within the
        // points, rolls 55 to 58 use the system's own decimal point if there is one, and the rest
        // a plain dot or comma. The system's point is added whole, so the text may exceed n
        // characters if it is longer than one.
        const int roll = uniform(0, 99);
        if (roll < 45)
            out += static_cast<char32_t>(U'0' + uniform(0, 9));
        else if (roll < 55)
            out += oneOf<char32_t>({U'+', U'-'});
        else if (roll < 62)
            out += roll < 59 && !decimalPoint_.empty() ? decimalPoint_
                                                       : std::u32string(1, chance(0.5) ? U'.' : U',');
        else
            out += oneOf<char32_t>({U' ', U'a', U'x', U'X', U'$', U'e', U'#', U'_', U'Я', U'é', U'½', U'٣'});
    }
    return model::EncodeUtf8(out);
}

std::uint32_t ActionSource::clock()
{
    // Seven in ten are real times of day, up to 86,399,999 ms, one millisecond short of 24 hours.
    // The others are edge values or any 32 bits, which lie mostly beyond a day.
    const int roll = uniform(0, 9);
    if (roll < 7)
        return static_cast<std::uint32_t>(uniform(0, 86'399'999));
    if (roll < 8)
        return oneOf<std::uint32_t>({0u, 1u, 0xFFFFFFFFu, 0x80000000u});
    return static_cast<std::uint32_t>(rng_());
}

} // namespace model
