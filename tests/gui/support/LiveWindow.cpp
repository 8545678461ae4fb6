/*
 * Puts actions through the real widgets of Form1 and checks the outcome against the model's
 * Window. The constructor records how the list looks before any action, perform carries out one
 * action through its table entry, and compare then reads the window without changing it. Each
 * check returns the first Difference it meets, or nothing when all agrees, so the order of the
 * checks decides what a report names. Form1, Stream and MinMax are globals of the program itself,
 * so what is compared is its live state and not a copy.
 */
#include "LiveWindow.h"

#include <QLocale>
#include <QTimer>
#include <algorithm>
#include <random>
#include <set>

#include "ui/Unit1.h"

namespace model {

namespace {

// Lists up to this long are compared line by line, longer ones by a sample.
constexpr Integer kFullListLimit = 5'000;

std::string joined(const std::array<std::string, 4> &v)
{
    return "{" + quoted(v[0]) + ", " + quoted(v[1]) + ", " + quoted(v[2]) + ", " + quoted(v[3]) + "}";
}

} // namespace

// The lines are copied because compareList needs them until the first listing, to tell an
// untouched list from a changed one. The decimal separator is asked of the field and not of the
// default QLocale, since a widget can carry a locale of its own.
LiveWindow::LiveWindow()
{
    guitest::activate(Form1);
    TStrings *lines = Form1->Memo1->Lines();
    for (Integer i = 0; i < lines->Count(); ++i)
        initialLines_.push_back(lines->Strings(i));
    const QString point = Form1->SpinEdit1->locale().decimalPoint();
    decimalPoint_ = DecodeUtf8(point.toStdString());
}

// The line edit is looked up by name before the step runs, so a renamed or missing one comes back
// as a difference and not as a null pointer inside the step. This holds for every action, as each
// carries a field.
std::optional<Difference> LiveWindow::perform(const Action &a, bool boxExpected)
{
    if (!spin(a.field)->findChild<QLineEdit *>(QStringLiteral("edit")))
        return Difference{"field parts", "no line edit named \"edit\" in the field"};
    return a.kind->toWindow(*this, a, boxExpected);
}

TSpinEdit *LiveWindow::spin(Field f)
{
    return f == Field::Count ? Form1->SpinEdit1 : Form1->SpinEdit2;
}

// Null when the field has no child named "edit". The focus reason matters: Tab or shortcut focus
// makes a QLineEdit select its whole text, which the next key would replace, while
// OtherFocusReason leaves the selection alone.
QLineEdit *LiveWindow::focusedEdit(Field f)
{
    auto *edit = spin(f)->findChild<QLineEdit *>(QStringLiteral("edit"));
    if (edit)
        edit->setFocus(Qt::OtherFocusReason);
    return edit;
}

// The list goes first, so a wrong line is reported ahead of a wrong label or stream that came with
// it.
std::optional<Difference> LiveWindow::compare(const Window &m) const
{
    if (auto d = compareList(m))
        return d;
    const std::array<std::string, 4> labels{Form1->Label1->Caption(), Form1->Label2->Caption(),
                                            Form1->Label3->Caption(), Form1->Label4->Caption()};
    if (labels != m.Labels())
        return Difference{"labels", "expected " + joined(m.Labels()) + ", shown " + joined(labels)};
    // The model has no state for this button: Fill must be enabled after every action.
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
        // The texts are equal by now, so a difference here means the field read the same text as
        // another number, say "$FF" as 0 where the model reads 255.
        if (spin->Value() != m.Value(f))
            return Difference{f == Field::Count ? "count value" : "maximum value",
                              "text " + quoted(spin->Text()) + ": expected " + std::to_string(m.Value(f)) +
                                  ", read " + std::to_string(spin->Value())};
    }
    if (auto d = compareStream(m))
        return d;
    const MinMaxValues shown{MinMax.Min, MinMax.Max, MinMax.MinPos, MinMax.MaxPos};
    if (!(shown == m.MinMax())) {
        auto text = [](const MinMaxValues &v) {
            return "{Min " + std::to_string(v.Min) + ", Max " + std::to_string(v.Max) + ", MinPos " +
                   std::to_string(v.MinPos) + ", MaxPos " + std::to_string(v.MaxPos) + "}";
        };
        return Difference{"MinMax", "expected " + text(m.MinMax()) + ", holds " + text(shown)};
    }
    // The last two checks look for what a finished command may leave behind: an open modal window
    // or an override cursor that was never restored.
    if (QApplication::activeModalWidget())
        return Difference{"modal", "a modal window is still open"};
    if (QApplication::overrideCursor())
        return Difference{"cursor", "the busy cursor outlived the command"};
    return std::nullopt;
}

// Characters outside ASCII are sent as explicit key events that carry their text. For "é" the key
// is the code of its capital, 0xC9, which is also Qt's key value for it, and the text stays "é".
void LiveWindow::typeKeys(QWidget *w, const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClicks(w, QString(c));
        else
            QTest::sendKeyEvent(QTest::Click, w, static_cast<Qt::Key>(c.toUpper().unicode()), QString(c),
                                Qt::NoModifier);
    }
}

// A modal box blocks click() in its own event loop, so whatever closes it must be armed beforehand
// and run from a timer. Without that, the click would never return.
std::optional<Difference> LiveWindow::clickWatched(const std::function<void()> &click, bool boxExpected)
{
    if (boxExpected) {
        // closeNextMessageBox keeps its timer to itself, so the timer is found as the child of
        // qApp that appears between the two snapshots. Both are taken before the click, which
        // keeps timers started by the command out of the comparison.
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
        if (box->text != QLatin1String(Window::kOutOfMemoryText) || box->title != title ||
            box->icon != QMessageBox::Critical || box->buttons != QStringList{QStringLiteral("OK")})
            return Difference{"error box", "shown " + quoted(box->title.toStdString()) + ": " +
                                               quoted(box->text.toStdString()) + ", icon " +
                                               std::to_string(box->icon) + ", buttons " +
                                               box->buttons.join(QLatin1Char(',')).toStdString()};
        return std::nullopt;
    }
    // Declared before the guard, whose handler writes to it by reference, so it outlives the
    // timer.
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

std::optional<Difference> LiveWindow::compareList(const Window &m) const
{
    TStrings *lines = Form1->Memo1->Lines();
    const Integer count = lines->Count();
    // Once checkStart_ is set, even a window that has listed nothing goes through the full
    // comparison below.
    if (!m.Listed() && !checkStart_) {
        // How the list starts is checked once, by StartsAsTheModelSays; until the
        // first listing the runs only check that nothing changed it.
        bool same = count == static_cast<Integer>(initialLines_.size());
        // The lengths already agree whenever this loop runs, so the index stays inside
        // initialLines_.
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
    if (count <= kFullListLimit) {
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
    // Seeded with the line count, so a replay that reaches the same count looks at the same lines
    // and finds the same difference.
    std::minstd_rand spread(static_cast<unsigned>(count));
    for (int i = 0; i < 200; ++i)
        sample.insert(std::uniform_int_distribution<Integer>(0, count - 1)(spread));
    for (Integer i : sample)
        if (auto d = lineAt(i))
            return d;
    return std::nullopt;
}

// Before the first fill the model holds no values, and then a stream must not exist at all, not
// even an empty one.
std::optional<Difference> LiveWindow::compareStream(const Window &m) const
{
    const auto &expected = m.StreamValues();
    if (!expected)
        return Stream ? std::optional(Difference{"stream", "a stream exists before any fill"}) : std::nullopt;
    if (!Stream)
        return Difference{"stream", "no stream after a fill"};
    // Four bytes per value, so 3 values need 12. Checking the size first keeps the loop below
    // within the stream's memory.
    if (Stream->Size() != static_cast<Int64>(expected->size()) * 4)
        return Difference{"stream", "expected " + std::to_string(expected->size() * 4) +
                                        " bytes, the stream has " + std::to_string(Stream->Size())};
    const auto *bytes = static_cast<const unsigned char *>(Stream->Memory());
    for (size_t i = 0; i < expected->size(); ++i) {
        // Little-endian, put together byte by byte.
        const std::uint32_t shown = std::uint32_t{bytes[4 * i]} | std::uint32_t{bytes[4 * i + 1]} << 8 |
                                    std::uint32_t{bytes[4 * i + 2]} << 16 |
                                    std::uint32_t{bytes[4 * i + 3]} << 24;
        // The cast brings back the sign: bytes FF FF FF FF join to 0xFFFFFFFF, which reads as -1.
        if (static_cast<Integer>(shown) != (*expected)[i])
            return Difference{"stream", "value " + std::to_string(i) + " (offset " + std::to_string(4 * i) +
                                            "): expected " + std::to_string((*expected)[i]) + ", holds " +
                                            std::to_string(static_cast<Integer>(shown))};
    }
    return std::nullopt;
}

} // namespace model
