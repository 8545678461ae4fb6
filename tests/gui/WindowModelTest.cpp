// The whole main window against a model of it (support/WindowModel.h): long random
// runs of typing, pasting, stepping, resizing and clicks on the real widgets, with
// the window compared to the model after every step. A run that differs is cut
// down to the fewest actions that still show the difference, and printed with its
// seed; ZERKOL_MODEL_SEED and ZERKOL_MODEL_STEPS replay one run.
#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QLocale>
#include <QToolButton>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <set>
#include <sstream>

#include "GuiTest.h"
#include "WindowModel.h"
#include "ui/Unit1.h"

namespace {

using model::Field;

constexpr Integer IntMin = std::numeric_limits<Integer>::min();
constexpr Integer IntMax = std::numeric_limits<Integer>::max();

// Fills and listings past this many values would make a run slow; the generator
// keeps below it, and a shrunk run that would pass it is not tried.
constexpr Integer WorkLimit = 150'000;
// Characters committed by an input method go through the key filter too (see
// InputMethodTextIsFilteredLikeTypedKeys), so the runs commit any character.
constexpr bool InputMethodFiltered = true;
// Padding in generated texts stays below this, past QLineEdit's default maximum
// length of 32767 (see FieldKeepsTextsLongerThanALineEditsDefault).
constexpr int FieldHolds = 40'000;
// Lists up to this long are compared line by line, longer ones by a sample.
constexpr Integer FullListLimit = 5'000;

// --- Actions -----------------------------------------------------------------

enum class Kind {
    SetText,    // the program's SetText
    Type,       // typed keys, one character each
    Compose,    // one character committed by an input method
    Backspace,  // the Backspace key
    Enter,      // the Enter key (direction > 0) or the keypad's
    PasteAtEnd, // Ctrl+V with the caret at the end
    PasteOver,  // Ctrl+A, then Ctrl+V
    StepButton, // a click on the "up" or "down" button
    StepKey,    // the Up or Down key
    Fill,
    Find,
    Swap,
    Resize,
};

struct Action {
    Kind kind = Kind::Find;
    Field field = Field::Count;
    std::string text;        // set, typed or pasted
    int direction = 0;       // +1 up, -1 down
    std::uint32_t clock = 0; // the time of day a fill seeds the generator from
    int width = 0, height = 0;
};

// A text as C++ would write it; long runs of one character are counted instead
// ("-" + 33000 * "0" + "7").
std::string quoted(const std::string &s)
{
    auto escaped = [](unsigned char c) {
        static const char hex[] = "0123456789ABCDEF";
        if (c == '"' || c == '\\')
            return std::string("\\") + static_cast<char>(c);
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
    if (!literal.empty() || parts.empty())
        parts.push_back("\"" + literal + "\"");
    std::string out = parts.front();
    for (size_t k = 1; k < parts.size(); ++k)
        out += " + " + parts[k];
    return out;
}

std::string describe(const Action &a)
{
    const std::string field = a.field == Field::Count ? "count" : "maximum";
    const std::string arrow = a.direction > 0 ? "up" : "down";
    switch (a.kind) {
    case Kind::SetText:
        return "SetText(" + field + ", " + quoted(a.text) + ")";
    case Kind::Type:
        return "type(" + field + ", " + quoted(a.text) + ")";
    case Kind::Compose:
        return "input method commits(" + field + ", " + quoted(a.text) + ")";
    case Kind::Backspace:
        return "key(" + field + ", Backspace)";
    case Kind::Enter:
        return "key(" + field + (a.direction > 0 ? ", Enter)" : ", keypad Enter)");
    case Kind::PasteAtEnd:
        return "paste at end(" + field + ", " + quoted(a.text) + ")";
    case Kind::PasteOver:
        return "select all and paste(" + field + ", " + quoted(a.text) + ")";
    case Kind::StepButton:
        return "click " + arrow + " button(" + field + ")";
    case Kind::StepKey:
        return "key(" + field + ", " + (a.direction > 0 ? "Up" : "Down") + ")";
    case Kind::Fill:
        return "click Fill (clock " + std::to_string(a.clock) + " ms)";
    case Kind::Find:
        return "click Find";
    case Kind::Swap:
        return "click Swap";
    case Kind::Resize:
        return "resize(" + std::to_string(a.width) + " x " + std::to_string(a.height) + ")";
    }
    return "?";
}

std::string describe(const std::vector<Action> &actions)
{
    std::ostringstream out;
    for (size_t i = 0; i < actions.size(); ++i)
        out << "  " << (i + 1) << ". " << describe(actions[i]) << "\n";
    return out.str();
}

// Applies an action to the model; returns whether the error box must show.
bool applyToModel(model::Window &m, const Action &a, std::u32string_view decimalPoint)
{
    switch (a.kind) {
    case Kind::SetText:
    case Kind::PasteOver:
        m.SetText(a.field, a.text);
        return false;
    case Kind::PasteAtEnd:
        m.Append(a.field, a.text);
        return false;
    case Kind::Type:
    case Kind::Compose:
        m.Type(a.field, model::DecodeUtf8(a.text), decimalPoint);
        return false;
    case Kind::Backspace:
        m.Backspace(a.field);
        return false;
    case Kind::Enter:
    case Kind::Resize:
        return false;
    case Kind::StepButton:
    case Kind::StepKey:
        m.Step(a.field, a.direction);
        return false;
    case Kind::Fill:
        return m.ClickFill(a.clock);
    case Kind::Find:
        m.ClickFind();
        return false;
    case Kind::Swap:
        m.ClickSwap();
        return false;
    }
    return false;
}

// Whether the action keeps the run short: no fill or listing of more than
// WorkLimit values.
bool withinLimits(const model::Window &m, const Action &a)
{
    if (a.kind == Kind::Fill)
        return m.WorkFor(true) <= WorkLimit;
    if (a.kind == Kind::Swap)
        return m.WorkFor(false) <= WorkLimit;
    return true;
}

// --- Random actions ------------------------------------------------------------

// Texts that are no number, or not quite one.
using namespace std::string_literals; // "\0"s keeps the NUL

const std::string JunkTexts[] = {"",      " ",   "-",    "+",    "$",    "0x",  "x",    "X",    "--1",
                                 "+-1",   "-+1", "1 ",   " 1 ",  "\t1",  "1e3", "0.5",  "1,5",  "1.",
                                 "0b101", "#FF", "&HFF", "$-1",  "0x-1", "$ 1", "0 x1", "abc",  "Я",
                                 "二",    "😀",   "١٢٣",  "１２", "½",    "$G",  "0xFG", "00x1", "0$1",
                                 "x$1",   "∞",   "NaN",  "1\n2", "\r\n", "7\r", "1\0"s, "\0"s};

class ActionSource {
public:
    // The locale's decimal separator is typed too: the fields take it.
    ActionSource(std::uint64_t seed, std::u32string decimalPoint)
        : rng_(seed), decimalPoint_(std::move(decimalPoint))
    {
    }

    Action next(const model::Window &m)
    {
        Action a = pick(m);
        // A long text is set afresh rather than grown further.
        const bool grows = a.kind == Kind::Type || a.kind == Kind::Compose || a.kind == Kind::PasteAtEnd;
        if (grows && m.Text(a.field).size() + a.text.size() > 60)
            a.kind = a.kind == Kind::PasteAtEnd ? Kind::PasteOver : Kind::SetText;
        // A count that would take too long is replaced before the command runs.
        if (!withinLimits(m, a))
            a = Action{Kind::SetText, Field::Count, numberText(smallCount())};
        return a;
    }

private:
    Action pick(const model::Window &m)
    {
        Action a;
        a.field = chance(0.55) ? Field::Count : Field::Maximum;
        a.direction = chance(0.5) ? 1 : -1;
        // Swap is enabled only between a find and the next fill; go on swapping
        // there more often, so that runs of swaps with changing counts come up.
        if (m.SwapEnabled() && chance(0.3)) {
            a.kind = Kind::Swap;
            return a;
        }
        // Weights out of 100.
        int roll = uniform(0, 99);
        auto take = [&roll](int weight) { return (roll -= weight) < 0; };
        if (take(12)) {
            a.kind = Kind::SetText;
            a.field = Field::Count;
            a.text = countText();
        } else if (take(8)) {
            a.kind = Kind::SetText;
            a.field = Field::Maximum;
            a.text = maximumText();
        } else if (take(8)) {
            a.kind = Kind::Type;
            a.text = keys();
        } else if (take(2)) {
            a.kind = Kind::Compose;
            do
                a.text = model::EncodeUtf8(model::DecodeUtf8(keys()).substr(0, 1));
            while (!InputMethodFiltered && !model::KeyTypes(model::DecodeUtf8(a.text)[0], decimalPoint_));
        } else if (take(3)) {
            a.kind = Kind::Backspace;
        } else if (take(2)) {
            a.kind = Kind::Enter;
        } else if (take(5)) {
            a.kind = chance(0.5) ? Kind::PasteAtEnd : Kind::PasteOver;
            a.text = chance(0.3) ? anyText() : a.field == Field::Count ? countText() : maximumText();
        } else if (take(8)) {
            a.kind = Kind::StepButton;
        } else if (take(6)) {
            a.kind = Kind::StepKey;
        } else if (take(16)) {
            a.kind = Kind::Fill;
            a.clock = clock();
        } else if (take(12)) {
            a.kind = Kind::Find;
        } else if (take(14)) {
            a.kind = Kind::Swap;
        } else {
            a.kind = Kind::Resize;
            a.width = uniform(60, 1400);
            a.height = uniform(40, 1000);
        }
        return a;
    }

    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    std::int64_t uniform64(std::int64_t lo, std::int64_t hi)
    {
        return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng_);
    }
    bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
    template <class T> T oneOf(std::initializer_list<T> items)
    {
        return items.begin()[uniform(0, static_cast<int>(items.size()) - 1)];
    }

    // Mostly a handful of values, sometimes thousands, rarely about 10^5, and now
    // and then a negative count.
    std::int64_t smallCount()
    {
        const int roll = uniform(0, 999);
        if (roll < 780)
            return chance(0.3) ? uniform(0, 3) : uniform(0, 50);
        if (roll < 930)
            return uniform(51, 3000);
        if (roll < 935)
            return uniform(90'000, 110'000);
        if (roll < 990)
            return -uniform(1, 50);
        return oneOf<std::int64_t>({IntMin, IntMin + 1, -1'000'000});
    }

    std::string countText() { return chance(0.85) ? numberText(smallCount()) : anyText(); }

    std::string maximumText()
    {
        const int roll = uniform(0, 99);
        if (roll < 30)
            return numberText(uniform(1, 300));
        if (roll < 40)
            return numberText(oneOf<std::int64_t>({0, 1, 2}));
        if (roll < 50)
            return numberText(-uniform(1, 300));
        if (roll < 60)
            return numberText(oneOf<std::int64_t>({IntMin, IntMin + 1, IntMax, IntMax - 1}));
        if (roll < 85)
            return numberText(uniform64(IntMin, IntMax));
        return anyText();
    }

    // Junk, the ends of the 32-bit range and numbers past them.
    std::string anyText()
    {
        const int roll = uniform(0, 99);
        if (roll < 35)
            return JunkTexts[static_cast<size_t>(uniform(0, static_cast<int>(std::size(JunkTexts)) - 1))];
        if (roll < 75)
            return numberText(
                oneOf<std::int64_t>({IntMin, IntMax, std::int64_t{IntMax} + 1, std::int64_t{IntMin} - 1,
                                     0xFFFFFFFFll, 0x100000000ll, 0x80000000ll, 10'000'000'000ll,
                                     -10'000'000'000ll, -0xFFFFFFFFll, -0x100000000ll}));
        if (roll < 90) {
            std::string digits(static_cast<size_t>(uniform(11, 30)), '0');
            for (char &c : digits)
                c = static_cast<char>('0' + uniform(0, 9));
            return (chance(0.3) ? "-" : "") + digits;
        }
        if (roll < 94) {
            // Long padding, up to the most a field holds for now (see
            // FieldKeepsTextsLongerThanALineEditsDefault).
            const size_t pad =
                static_cast<size_t>(chance(0.5) ? uniform(32'000, FieldHolds - 3) : uniform(100, 20'000));
            switch (uniform(0, 2)) {
            case 0:
                return std::string(pad, ' ') + "42";
            case 1:
                return "-" + std::string(pad, '0') + "7";
            default:
                return "$" + std::string(pad, '0') + "1F";
            }
        }
        return numberText(uniform64(-0x1FFFFFFFFll, 0x1FFFFFFFFll));
    }

    // A number written any way the field reads it, now and then spoilt (mostly so
    // that it reads as 0).
    std::string numberText(std::int64_t v)
    {
        std::string s(chance(0.2) ? static_cast<size_t>(uniform(1, 3)) : 0, ' ');
        const std::uint64_t magnitude =
            v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
        const bool pattern = v < 0 && v >= IntMin && chance(0.3); // a negative as its 32-bit pattern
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

    void spoil(std::string &s)
    {
        const size_t at = static_cast<size_t>(uniform(0, static_cast<int>(s.size())));
        switch (uniform(0, 5)) {
        case 0:
            s += ' ';
            break;
        case 1:
            s.insert(at, oneOf<std::string>({"a", "#", ".", ",", "_", "Я", "\t"}));
            break;
        case 2:
            s.insert(s.find_first_not_of(' ') == std::string::npos ? s.size() : s.find_first_not_of(' '),
                     "-+");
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
    std::string keys()
    {
        std::u32string out;
        const int n = uniform(1, 8);
        for (int i = 0; i < n; ++i) {
            const int roll = uniform(0, 99);
            if (roll < 45)
                out += static_cast<char32_t>(U'0' + uniform(0, 9));
            else if (roll < 55)
                out += oneOf<char32_t>({U'+', U'-'});
            else if (roll < 62)
                out += roll < 59 && !decimalPoint_.empty() ? decimalPoint_
                                                           : std::u32string(1, chance(0.5) ? U'.' : U',');
            else
                out +=
                    oneOf<char32_t>({U' ', U'a', U'x', U'X', U'$', U'e', U'#', U'_', U'Я', U'é', U'½', U'٣'});
        }
        return model::EncodeUtf8(out);
    }

    std::uint32_t clock()
    {
        const int roll = uniform(0, 9);
        if (roll < 7)
            return static_cast<std::uint32_t>(uniform(0, 86'399'999));
        if (roll < 8)
            return oneOf<std::uint32_t>({0u, 1u, 0xFFFFFFFFu, 0x80000000u});
        return static_cast<std::uint32_t>(rng_());
    }

    std::mt19937_64 rng_;
    std::u32string decimalPoint_;
};

// --- The real window --------------------------------------------------------------

struct Difference {
    std::string what;    // which part differs: stays the same while a run is cut down
    std::string details; // expected and actual
};

std::string joined(const std::array<std::string, 4> &v)
{
    return "{" + quoted(v[0]) + ", " + quoted(v[1]) + ", " + quoted(v[2]) + ", " + quoted(v[3]) + "}";
}

// A fresh main window on fresh globals, as the program starts.
class LiveWindow {
public:
    LiveWindow()
    {
        delete Stream;
        Stream = nullptr;
        MinMax = TMinMax{};
        Form1 = new TForm1(nullptr);
        Form1->show();
        exposed_ = QTest::qWaitForWindowExposed(Form1);
        QApplication::setActiveWindow(Form1);
        TStrings *lines = Form1->Memo1->Lines();
        for (Integer i = 0; i < lines->Count(); ++i)
            initialLines_.push_back(lines->Strings(i));
        const QString point = Form1->SpinEdit1->locale().decimalPoint();
        decimalPoint_ = model::DecodeUtf8(point.toStdString());
    }
    ~LiveWindow()
    {
        vcl::SetTimeOfDayClock({});
        delete Form1;
        Form1 = nullptr;
        delete Stream;
        Stream = nullptr;
        MinMax = TMinMax{};
    }
    LiveWindow(const LiveWindow &) = delete;
    LiveWindow &operator=(const LiveWindow &) = delete;

    bool exposed() const { return exposed_; }
    // Compare the list with the model's start too, not only with how this window started.
    void checkStart() { checkStart_ = true; }
    std::u32string_view decimalPoint() const { return decimalPoint_; }

    // Performs the action on the widgets; a difference in the error box is returned.
    std::optional<Difference> perform(const Action &a, bool boxExpected)
    {
        TSpinEdit *spin = a.field == Field::Count ? Form1->SpinEdit1 : Form1->SpinEdit2;
        auto *edit = spin->findChild<QLineEdit *>(QStringLiteral("edit"));
        if (!edit)
            return Difference{"field parts", "no line edit named \"edit\" in the field"};
        auto focusEdit = [edit] {
            // Not by Tab: that would select the whole text.
            edit->setFocus(Qt::OtherFocusReason);
        };
        switch (a.kind) {
        case Kind::SetText:
            spin->SetText(a.text);
            return std::nullopt;
        case Kind::Type:
            focusEdit();
            typeKeys(edit, QString::fromStdString(a.text));
            return std::nullopt;
        case Kind::Compose: {
            focusEdit();
            QInputMethodEvent commit;
            commit.setCommitString(QString::fromStdString(a.text));
            QApplication::sendEvent(edit, &commit);
            return std::nullopt;
        }
        case Kind::Backspace:
            focusEdit();
            QTest::keyClick(edit, Qt::Key_Backspace);
            return std::nullopt;
        case Kind::Enter: {
            focusEdit();
            const Qt::Key key = a.direction > 0 ? Qt::Key_Return : Qt::Key_Enter;
            const Qt::KeyboardModifiers mods = a.direction > 0 ? Qt::NoModifier : Qt::KeypadModifier;
            return clickWatched([edit, key, mods] { QTest::keyClick(edit, key, mods); }, false);
        }
        case Kind::PasteAtEnd:
        case Kind::PasteOver:
            focusEdit();
            QGuiApplication::clipboard()->setText(QString::fromStdString(a.text));
            if (a.kind == Kind::PasteOver)
                QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
            return std::nullopt;
        case Kind::StepButton: {
            auto *button = spin->findChild<QToolButton *>(a.direction > 0 ? "up" : "down");
            if (!button)
                return Difference{"step buttons", "no \"up\"/\"down\" button in the field"};
            QTest::mouseClick(button, Qt::LeftButton);
            return std::nullopt;
        }
        case Kind::StepKey:
            focusEdit();
            QTest::keyClick(edit, a.direction > 0 ? Qt::Key_Up : Qt::Key_Down);
            return std::nullopt;
        case Kind::Fill: {
            const std::uint32_t clock = a.clock;
            vcl::SetTimeOfDayClock([clock] { return clock; });
            return clickWatched([] { QTest::mouseClick(Form1->Button1, Qt::LeftButton); }, boxExpected);
        }
        case Kind::Find:
            return clickWatched([] { QTest::mouseClick(Form1->Button3, Qt::LeftButton); }, false);
        case Kind::Swap:
            return clickWatched([] { QTest::mouseClick(Form1->Button2, Qt::LeftButton); }, false);
        case Kind::Resize:
            Form1->resize(a.width, a.height);
            QApplication::processEvents();
            return std::nullopt;
        }
        return std::nullopt;
    }

    // The first way the window differs from the model, if any.
    std::optional<Difference> compare(const model::Window &m) const
    {
        if (auto d = compareList(m))
            return d;
        const std::array<std::string, 4> labels{Form1->Label1->Caption(), Form1->Label2->Caption(),
                                                Form1->Label3->Caption(), Form1->Label4->Caption()};
        if (labels != m.Labels())
            return Difference{"labels", "expected " + joined(m.Labels()) + ", shown " + joined(labels)};
        if (!Form1->Button1->Enabled())
            return Difference{"Fill enabled", "Fill is disabled"};
        if (Form1->Button3->Enabled() != m.FindEnabled())
            return Difference{"Find enabled",
                              std::string("Find should be ") + (m.FindEnabled() ? "enabled" : "disabled")};
        if (Form1->Button2->Enabled() != m.SwapEnabled())
            return Difference{"Swap enabled",
                              std::string("Swap should be ") + (m.SwapEnabled() ? "enabled" : "disabled")};
        for (Field f : {Field::Count, Field::Maximum}) {
            const TSpinEdit *spin = f == Field::Count ? Form1->SpinEdit1 : Form1->SpinEdit2;
            const char *name = f == Field::Count ? "count text" : "maximum text";
            if (spin->Text() != m.Text(f))
                return Difference{name, "expected " + quoted(m.Text(f)) + ", shown " + quoted(spin->Text())};
            if (spin->Value() != m.Value(f))
                return Difference{f == Field::Count ? "count value" : "maximum value",
                                  "text " + quoted(spin->Text()) + ": expected " +
                                      std::to_string(m.Value(f)) + ", read " + std::to_string(spin->Value())};
        }
        if (auto d = compareStream(m))
            return d;
        const model::MinMaxValues shown{MinMax.Min, MinMax.Max, MinMax.MinPos, MinMax.MaxPos};
        if (!(shown == m.MinMax())) {
            auto text = [](const model::MinMaxValues &v) {
                return "{Min " + std::to_string(v.Min) + ", Max " + std::to_string(v.Max) + ", MinPos " +
                       std::to_string(v.MinPos) + ", MaxPos " + std::to_string(v.MaxPos) + "}";
            };
            return Difference{"MinMax", "expected " + text(m.MinMax()) + ", holds " + text(shown)};
        }
        if (QApplication::activeModalWidget())
            return Difference{"modal", "a modal window is still open"};
        if (QApplication::overrideCursor())
            return Difference{"cursor", "the busy cursor outlived the command"};
        return std::nullopt;
    }

private:
    // Types each character as its own key; Qt Test's keyClicks takes Latin-1 only.
    static void typeKeys(QWidget *w, const QString &text)
    {
        for (const QChar c : text) {
            if (c.unicode() < 0x80)
                QTest::keyClicks(w, QString(c));
            else
                QTest::sendKeyEvent(QTest::Click, w, static_cast<Qt::Key>(c.toUpper().unicode()), QString(c),
                                    Qt::NoModifier);
        }
    }

    // Runs a click (or key) that may open the error box. The expected box is closed
    // with OK as a user would; any other box is recorded and closed too.
    std::optional<Difference> clickWatched(const std::function<void()> &click, bool boxExpected)
    {
        if (boxExpected) {
            const auto before = qApp->findChildren<QTimer *>(Qt::FindDirectChildrenOnly);
            auto box = guitest::closeNextMessageBox();
            const auto after = qApp->findChildren<QTimer *>(Qt::FindDirectChildrenOnly);
            click();
            if (!box->seen) {
                // Disarm the watcher so that it cannot take a later box.
                for (QTimer *t : after)
                    if (!before.contains(t))
                        delete t;
                return Difference{"error box", "no error box was shown"};
            }
            const QString title = QString::fromStdString(Application->Title());
            if (box->text != QLatin1String(model::Window::OutOfMemoryText) || box->title != title ||
                box->icon != QMessageBox::Critical || box->buttons != QStringList{QStringLiteral("OK")})
                return Difference{"error box", "shown " + quoted(box->title.toStdString()) + ": " +
                                                   quoted(box->text.toStdString()) + ", icon " +
                                                   std::to_string(box->icon) + ", buttons " +
                                                   box->buttons.join(QLatin1Char(',')).toStdString()};
            return std::nullopt;
        }
        QString unexpected;
        QTimer guard;
        guard.setInterval(20);
        QObject::connect(&guard, &QTimer::timeout, [&unexpected] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                unexpected = box->text();
                box->done(QMessageBox::Ok);
            }
        });
        guard.start();
        click();
        guard.stop();
        if (!unexpected.isNull())
            return Difference{"error box", "unexpected box: " + quoted(unexpected.toStdString())};
        return std::nullopt;
    }

    std::optional<Difference> compareList(const model::Window &m) const
    {
        TStrings *lines = Form1->Memo1->Lines();
        const Integer count = lines->Count();
        if (!m.Listed() && !checkStart_) {
            // How the list starts is checked once, by StartsAsTheModelSays; until the
            // first listing the runs only check that nothing changed it.
            bool same = count == static_cast<Integer>(initialLines_.size());
            for (Integer i = 0; same && i < count; ++i)
                same = lines->Strings(i) == initialLines_[static_cast<size_t>(i)];
            if (!same)
                return Difference{"lines", "the list changed before any command listed the stream"};
            return std::nullopt;
        }
        if (count != m.LineCount())
            return Difference{"line count", "expected " + std::to_string(m.LineCount()) +
                                                " lines, the list has " + std::to_string(count)};
        auto lineAt = [&](Integer i) -> std::optional<Difference> {
            const String shown = lines->Strings(i);
            const std::string expected = m.Line(i);
            if (shown != expected)
                return Difference{"lines", "line " + std::to_string(i) + " of " + std::to_string(count) +
                                               ": expected " + quoted(expected) + ", shown " + quoted(shown)};
            return std::nullopt;
        };
        if (count <= FullListLimit) {
            for (Integer i = 0; i < count; ++i)
                if (auto d = lineAt(i))
                    return d;
            return std::nullopt;
        }
        // Both ends, where the stored values end, and a spread in between.
        std::set<Integer> sample;
        for (Integer i = 0; i < 50; ++i) {
            sample.insert(i);
            sample.insert(count - 1 - i);
        }
        if (const auto &v = m.StreamValues())
            for (Integer i = -2; i <= 1; ++i)
                sample.insert(std::clamp<Integer>(static_cast<Integer>(v->size()) + i, 0, count - 1));
        std::minstd_rand spread(static_cast<unsigned>(count));
        for (int i = 0; i < 200; ++i)
            sample.insert(std::uniform_int_distribution<Integer>(0, count - 1)(spread));
        for (Integer i : sample)
            if (auto d = lineAt(i))
                return d;
        return std::nullopt;
    }

    std::optional<Difference> compareStream(const model::Window &m) const
    {
        const auto &expected = m.StreamValues();
        if (!expected)
            return Stream ? std::optional(Difference{"stream", "a stream exists before any fill"})
                          : std::nullopt;
        if (!Stream)
            return Difference{"stream", "no stream after a fill"};
        if (Stream->Size() != static_cast<Int64>(expected->size()) * 4)
            return Difference{"stream", "expected " + std::to_string(expected->size() * 4) +
                                            " bytes, the stream has " + std::to_string(Stream->Size())};
        const auto *bytes = static_cast<const unsigned char *>(Stream->Memory());
        for (size_t i = 0; i < expected->size(); ++i) {
            // Little-endian, put together byte by byte.
            const std::uint32_t shown = std::uint32_t{bytes[4 * i]} | std::uint32_t{bytes[4 * i + 1]} << 8 |
                                        std::uint32_t{bytes[4 * i + 2]} << 16 |
                                        std::uint32_t{bytes[4 * i + 3]} << 24;
            if (static_cast<Integer>(shown) != (*expected)[i])
                return Difference{"stream", "value " + std::to_string(i) + " (offset " +
                                                std::to_string(4 * i) + "): expected " +
                                                std::to_string((*expected)[i]) + ", holds " +
                                                std::to_string(static_cast<Integer>(shown))};
        }
        return std::nullopt;
    }

    bool exposed_ = false;
    std::u32string decimalPoint_;
    std::vector<String> initialLines_;
    bool checkStart_ = false;
};

// --- Runs --------------------------------------------------------------------------

struct Outcome {
    enum Result { Passed, Failed, OutOfLimits } result = Passed;
    size_t steps = 0; // actions performed; for a failure, up to and including the one that showed it
    Difference difference;
    std::vector<Action> actions;
};

// Runs actions from `next` on a fresh window, comparing after each.
Outcome run(const std::function<std::optional<Action>(const model::Window &)> &next)
{
    Outcome out;
    LiveWindow window;
    model::Window m;
    if (!window.exposed())
        return {Outcome::Failed, 0, {"window", "the window was never exposed"}, {}};
    if (auto d = window.compare(m))
        return {Outcome::Failed, 0, *d, {}};
    while (auto a = next(m)) {
        if (!withinLimits(m, *a))
            return {Outcome::OutOfLimits, out.steps, {}, out.actions};
        out.actions.push_back(*a);
        ++out.steps;
        const bool box = applyToModel(m, *a, window.decimalPoint());
        auto d = window.perform(*a, box);
        if (!d)
            d = window.compare(m);
        if (d) {
            out.result = Outcome::Failed;
            out.difference = *d;
            return out;
        }
    }
    return out;
}

Outcome replay(const std::vector<Action> &actions)
{
    size_t i = 0;
    return run([&](const model::Window &) -> std::optional<Action> {
        if (i == actions.size())
            return std::nullopt;
        return actions[i++];
    });
}

// Cuts a failing run down (delta debugging): drops ever smaller chunks of actions
// as long as the same part of the window still differs, each try on a fresh window.
Outcome shrink(Outcome failing)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    auto stillFails = [&](const std::vector<Action> &candidate, Outcome &result) {
        result = replay(candidate);
        return result.result == Outcome::Failed && result.difference.what == failing.difference.what;
    };
    size_t parts = 2;
    while (failing.actions.size() >= 2 && Clock::now() < deadline) {
        const size_t n = failing.actions.size();
        const size_t chunk = (n + parts - 1) / parts;
        bool cut = false;
        for (size_t start = 0; start < n && !cut && Clock::now() < deadline; start += chunk) {
            std::vector<Action> candidate(failing.actions.begin(),
                                          failing.actions.begin() + static_cast<long>(start));
            candidate.insert(candidate.end(),
                             failing.actions.begin() + static_cast<long>(std::min(n, start + chunk)),
                             failing.actions.end());
            Outcome result;
            if (stillFails(candidate, result)) {
                failing = result; // its actions end where it failed
                parts = std::max<size_t>(parts - 1, 2);
                cut = true;
            }
        }
        if (!cut) {
            if (parts >= n)
                break;
            parts = std::min(parts * 2, n);
        }
    }
    return failing;
}

// The offscreen platform warns each time a window's size hints change, which a
// resize does; hundreds of those would bury a report.
class QuietSizeHints {
public:
    QuietSizeHints() { previous_ = qInstallMessageHandler(handler); }
    ~QuietSizeHints() { qInstallMessageHandler(previous_); }
    QuietSizeHints(const QuietSizeHints &) = delete;
    QuietSizeHints &operator=(const QuietSizeHints &) = delete;

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (type == QtWarningMsg && message.contains(QLatin1String("propagateSizeHints")))
            return;
        if (previous_)
            previous_(type, context, message);
    }
    static inline QtMessageHandler previous_ = nullptr;
};

std::optional<std::uint64_t> environmentNumber(const char *name)
{
    const char *v = std::getenv(name);
    if (!v || !*v)
        return std::nullopt;
    return std::strtoull(v, nullptr, 0);
}

// What the runs did, to see at a glance that every part got its share.
struct Coverage {
    size_t steps = 0, fills = 0, boxes = 0, finds = 0, findsDisabled = 0, swaps = 0, swapsDisabled = 0;
    size_t edits = 0, stepsOfFields = 0, resizes = 0;
    Integer longestList = 0;

    void count(const model::Window &m, const Action &a)
    {
        ++steps;
        switch (a.kind) {
        case Kind::Fill:
            ++fills;
            boxes += m.Value(Field::Count) < 0;
            longestList = std::max(longestList, m.Value(Field::Count));
            break;
        case Kind::Find:
            ++finds;
            findsDisabled += !m.FindEnabled();
            break;
        case Kind::Swap:
            ++swaps;
            swapsDisabled += !m.SwapEnabled();
            break;
        case Kind::StepButton:
        case Kind::StepKey:
            ++stepsOfFields;
            break;
        case Kind::Resize:
            ++resizes;
            break;
        default:
            ++edits;
            break;
        }
    }
    std::string summary() const
    {
        std::ostringstream out;
        out << steps << " steps: " << fills << " fills (" << boxes << " with the error box), " << finds
            << " finds (" << findsDisabled << " disabled), " << swaps << " swaps (" << swapsDisabled
            << " disabled), " << edits << " edits, " << stepsOfFields << " steps of a field, " << resizes
            << " resizes; longest fill " << longestList << " values";
        return out.str();
    }
};

// Runs one random sequence; reports it, cut down, when the window differs.
bool runSeed(std::uint64_t seed, size_t steps, Coverage &coverage)
{
    ActionSource source(seed, model::DecodeUtf8(QLocale().decimalPoint().toStdString()));
    size_t done = 0;
    const Outcome outcome = run([&](const model::Window &m) -> std::optional<Action> {
        if (done == steps)
            return std::nullopt;
        ++done;
        Action a = source.next(m);
        coverage.count(m, a);
        return a;
    });
    if (outcome.result != Outcome::Failed)
        return true;

    const Outcome again = replay(outcome.actions);
    std::ostringstream report;
    report << "seed " << seed << ": after step " << outcome.steps << " the window differs from the model ("
           << outcome.difference.what << "): " << outcome.difference.details << "\n"
           << "replay with ZERKOL_MODEL_SEED=" << seed << " ZERKOL_MODEL_STEPS=" << outcome.steps << "\n";
    if (again.result != Outcome::Failed || again.difference.what != outcome.difference.what) {
        report << "on a fresh window the same actions do not show it again; they were:\n"
               << describe(outcome.actions);
    } else {
        const Outcome small = shrink(again);
        report << "shortest run found that shows it (" << small.actions.size() << " of " << outcome.steps
               << " actions): " << small.difference.details << "\n"
               << describe(small.actions);
    }
    ADD_FAILURE() << report.str();
    return false;
}

// --- The model's own rules, against values worked out by hand ----------------------

struct ReadCase {
    const char *text;
    Integer value;
};

TEST(WindowModelRules, ReadsFieldTextsAsNumbersOrZero)
{
    const ReadCase cases[] = {
        {"200", 200},
        {"  -17", -17},
        {"+5", 5},
        {"$FF", 255},
        {"x10", 16},
        {"X1f", 31},
        {"0x7fffffff", IntMax},
        {"0XFFFFFFFF", -1},
        {"-$1", -1},
        {"-0x80000000", IntMin},
        {"$100000000", 0},
        {"$000000001", 1},
        {"2147483647", IntMax},
        {"2147483648", 0},
        {"-2147483648", IntMin},
        {"-2147483649", 0},
        {"0000000000012", 12},
        {"", 0},
        {" ", 0},
        {"-", 0},
        {"$", 0},
        {"0x", 0},
        {"5 ", 0},
        {"\t5", 0},
        {"- 5", 0},
        {"+-5", 0},
        {"1e3", 0},
        {"0.5", 0},
        {"$-1", 0},
        {"00x1", 0},
        {"１２", 0},
        {"99999999999999999999", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(model::ReadNumber(c.text), c.value) << quoted(c.text);
}

TEST(WindowModelRules, StepsStopAtTheEndsOfTheRange)
{
    EXPECT_EQ(model::Stepped(IntMax, 1), IntMax);
    EXPECT_EQ(model::Stepped(IntMin, -1), IntMin);
    EXPECT_EQ(model::Stepped(-1, 1), 0);
    model::Window m;
    m.SetText(Field::Count, "junk");
    m.Step(Field::Count, -1);
    EXPECT_EQ(m.Text(Field::Count), "-1");
}

TEST(WindowModelRules, DrawsTheGeneratorsKnownValues)
{
    // state 0 -> 1013904223 -> 1196435762: the high halves of state * Range.
    model::Generator g{0};
    EXPECT_EQ(g.Draw(255), 60);
    EXPECT_EQ(g.state, 1013904223u);
    EXPECT_EQ(g.Draw(-1), 1196435761);
    EXPECT_EQ(g.Draw(0), 0);
}

TEST(WindowModelRules, SwapListsTheFieldsCountAndRepeatsTheLastValue)
{
    model::Window m;
    m.SetText(Field::Count, "3");
    m.SetText(Field::Maximum, "1000");
    ASSERT_FALSE(m.ClickFill(12345));
    m.ClickFind();
    m.SetText(Field::Count, "5");
    m.ClickSwap();
    ASSERT_EQ(m.LineCount(), 5);
    EXPECT_EQ(m.Line(3), m.Line(2));
    EXPECT_EQ(m.Line(4), m.Line(2));
    m.SetText(Field::Count, "-2");
    m.ClickSwap();
    EXPECT_EQ(m.LineCount(), 0);
    EXPECT_TRUE(m.ClickFill(1));
    EXPECT_EQ(m.LineCount(), 0) << "a failed fill keeps the list";
    EXPECT_FALSE(m.SwapEnabled());
}

// --- The window against the model ---------------------------------------------------

TEST(WindowModel, StartsAsTheModelSays)
{
    LiveWindow window;
    ASSERT_TRUE(window.exposed());
    window.checkStart();
    const model::Window m;
    const auto d = window.compare(m);
    EXPECT_FALSE(d) << d->what << ": " << d->details;
}

// Faults the random runs found, each as the shortest run that shows it.

// A field takes any text whole: behind more padding than a QLineEdit holds by
// default (32767 characters) a number still reads as that number.
TEST(WindowModelFound, FieldKeepsTextsLongerThanALineEditsDefault)
{
    const std::vector<Action> actions{
        {Kind::SetText, Field::Count, std::string(35'675, ' ') + "42"},
        {Kind::PasteOver, Field::Maximum, "-" + std::string(33'099, '0') + "7"},
    };
    const Outcome outcome = replay(actions);
    EXPECT_EQ(outcome.result, Outcome::Passed)
        << "step " << outcome.steps << ": " << outcome.difference.what << ": " << outcome.difference.details;
}

// Text an input method commits (a compose sequence, a dead key, IBus) is typed
// text too: the field refuses what it would refuse from a key.
TEST(WindowModelFound, InputMethodTextIsFilteredLikeTypedKeys)
{
    const std::vector<Action> actions{
        {Kind::Compose, Field::Count, "a"},
        {Kind::Compose, Field::Maximum, "é"},
        {Kind::Compose, Field::Maximum, "7"},
    };
    const Outcome outcome = replay(actions);
    EXPECT_EQ(outcome.result, Outcome::Passed)
        << "step " << outcome.steps << ": " << outcome.difference.what << ": " << outcome.difference.details;
}

TEST(WindowModel, RandomSequencesMatchTheModel)
{
    const auto seed = environmentNumber("ZERKOL_MODEL_SEED");
    const size_t steps = environmentNumber("ZERKOL_MODEL_STEPS").value_or(300);
    const size_t sequences = seed ? 1 : environmentNumber("ZERKOL_MODEL_RUNS").value_or(30);
    const std::uint64_t first = seed.value_or(1);
    const QuietSizeHints quiet;
    int reported = 0;
    size_t ran = 0;
    Coverage coverage;
    for (; ran < sequences && reported < 3; ++ran)
        if (!runSeed(first + ran, steps, coverage))
            ++reported;
    std::printf("%zu runs from seed %llu, decimal separator \"%s\"; %s\n", ran,
                static_cast<unsigned long long>(first), QLocale().decimalPoint().toUtf8().constData(),
                coverage.summary().c_str());
}

} // namespace
