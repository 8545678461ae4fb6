// What a screen reader acts on, on a real accessibility bus (tests/desktop/run):
// which object has the focus and what is sent about it, the text ranges it reads,
// what a dialog says as it opens; and the bus as another program's input, which
// may ask for too much or at the wrong time.
#include <QAccessible>
#include <QLineEdit>
#include <QToolButton>

#include "DesktopTest.h"
#include "MainWindowFixture.h"
#include "vcl/MemoAccessible.h"
#include "vcl/Spin.h"

namespace {

QAccessibleInterface *accessibleOf(QObject *object)
{
    return QAccessible::queryAccessibleInterface(object);
}

// The events the controls send, as the bridge to the bus would get them.
struct Heard {
    QAccessible::Event type;
    QObject *object;
    int a = -1; // a caret's position, a selection's start
    int b = -1; // a selection's end
    QVariant value;
};

class ScreenReader : public guitest::MainWindowFixture {
protected:
    void SetUp() override
    {
        QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 10000); // the bridge is on the bus
        MainWindowFixture::SetUp();
        ASSERT_TRUE(guitest::activate(Form1));
    }
    void TearDown() override
    {
        stopListening();
        vcl::MemoAccessible::textLimit = vcl::MemoAccessible::kTextLimit;
        MainWindowFixture::TearDown();
    }

    static inline std::vector<Heard> heard;
    void listen()
    {
        heard.clear();
        previous_ = QAccessible::installUpdateHandler([](QAccessibleEvent *e) {
            Heard h{e->type(), e->object(), -1, -1, {}};
            if (e->type() == QAccessible::TextCaretMoved)
                h.a = static_cast<QAccessibleTextCursorEvent *>(e)->cursorPosition();
            if (e->type() == QAccessible::TextSelectionChanged) {
                h.a = static_cast<QAccessibleTextSelectionEvent *>(e)->selectionStart();
                h.b = static_cast<QAccessibleTextSelectionEvent *>(e)->selectionEnd();
            }
            if (e->type() == QAccessible::ValueChanged)
                h.value = static_cast<QAccessibleValueChangeEvent *>(e)->value();
            heard.push_back(h);
        });
        listening_ = true;
    }
    void stopListening()
    {
        if (listening_)
            QAccessible::installUpdateHandler(previous_);
        listening_ = false;
    }
    static QLineEdit *textOf(TSpinEdit *spin) { return spin->findChild<QLineEdit *>(QStringLiteral("edit")); }
    static void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(QApplication::focusWidget(), k, mods);
    }
    static std::vector<QVariant> valuesOf(QObject *object)
    {
        std::vector<QVariant> values;
        for (const Heard &h : heard)
            if (h.type == QAccessible::ValueChanged && h.object == object)
                values.push_back(h.value);
        return values;
    }
    static QString runClient(const QStringList &arguments)
    {
        return desktoptest::runAlongside(
            "/usr/bin/python3", QStringList{desktoptest::kSourceDir + "/bus_client.py",
                                            QString::number(QCoreApplication::applicationPid())} +
                                    arguments);
    }

private:
    QAccessible::UpdateHandler previous_ = nullptr;
    bool listening_ = false;
};

// --- The spin fields --------------------------------------------------------------

// Once caught: Tab into the count field was heard as "200 selected", then as a
// plain text, then as "20 selected": the selection before the focus, the focus
// on the text inside the field, the selection read in other units.
TEST_F(ScreenReader, TabIntoAFieldFocusesTheSpinBoxWithNothingSentBeforeIt)
{
    Form1->Memo1->setFocus(Qt::TabFocusReason);
    listen();
    key(Qt::Key_Tab);
    stopListening();

    auto focus = std::find_if(heard.begin(), heard.end(), [](const Heard &h) {
        return h.type == QAccessible::Focus && h.object == Form1->SpinEdit1;
    });
    ASSERT_NE(focus, heard.end()) << "the focus was not sent for the spin box";
    for (auto h = heard.begin(); h != focus; ++h)
        EXPECT_FALSE(h->object == Form1->SpinEdit1 &&
                     (h->type == QAccessible::TextSelectionChanged || h->type == QAccessible::TextCaretMoved))
            << "the field's selection or caret was sent before the field was named";

    QAccessibleInterface *spin = accessibleOf(QApplication::focusWidget());
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(spin->object(), Form1->SpinEdit1);
    EXPECT_EQ(spin->role(), QAccessible::SpinBox);
    EXPECT_TRUE(spin->state().focused);
    EXPECT_EQ(spin->text(QAccessible::Name), QStringLiteral("Число элементов:"));
    EXPECT_EQ(spin->text(QAccessible::Value), QStringLiteral("200"));
    EXPECT_EQ(spin->childCount(), 0) << "its parts are read through it";
    QAccessibleValueInterface *value = spin->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->currentValue().toInt(), 200);
    EXPECT_EQ(value->minimumValue().toLongLong(), std::numeric_limits<Integer>::min());
    EXPECT_EQ(value->maximumValue().toLongLong(), std::numeric_limits<Integer>::max());
    // The whole text is selected, and read whole.
    QAccessibleTextInterface *text = spin->textInterface();
    ASSERT_NE(text, nullptr);
    int start = 0, end = 0;
    text->selection(0, &start, &end);
    EXPECT_EQ(text->text(start, end), QStringLiteral("200"));
    // The text inside is never the focused object, nor selected apart.
    QAccessibleInterface *inner = accessibleOf(textOf(Form1->SpinEdit1));
    ASSERT_NE(inner, nullptr);
    EXPECT_FALSE(inner->state().focused);
    EXPECT_EQ(inner->textInterface()->selectionCount(), 0);
}

struct ValueCase {
    const char *name;
    std::function<void(TSpinEdit *)> act;
    Integer after;
    bool typed = false; // told once typing pauses
};
std::ostream &operator<<(std::ostream &os, const ValueCase &c)
{
    return os << c.name;
}

class SpinValueHeard : public ScreenReader, public testing::WithParamInterface<ValueCase> {};

// Once caught: Up and Down in a field said only "Text unselected"; the value was
// never sent where a screen reader looks for a spin button's.
TEST_P(SpinValueHeard, AsAValueChangeOfTheSpinBox)
{
    const ValueCase c = GetParam();
    TSpinEdit *spin = Form1->SpinEdit2;
    spin->setFocus(Qt::TabFocusReason);
    listen();
    c.act(spin);
    if (c.typed)
        QTest::qWait(TSpinEdit::kTypedValueDelayMs + 200);
    stopListening();
    const auto values = valuesOf(spin);
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.back().toInt(), c.after);
    EXPECT_EQ(accessibleOf(spin)->valueInterface()->currentValue().toInt(), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SpinValueHeard,
    testing::Values(ValueCase{"Up", [](TSpinEdit *) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up); },
                              256},
                    ValueCase{"Down", [](TSpinEdit *) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down); },
                              254},
                    ValueCase{"Typed", [](TSpinEdit *) { QTest::keyClicks(QApplication::focusWidget(), "12"); },
                              12, true},
                    ValueCase{"UpArrow",
                              [](TSpinEdit *s) {
                                  QTest::mouseClick(s->findChild<QToolButton *>(QStringLiteral("up")), Qt::LeftButton);
                              },
                              256},
                    ValueCase{"DownArrow",
                              [](TSpinEdit *s) {
                                  QTest::mouseClick(s->findChild<QToolButton *>(QStringLiteral("down")),
                                                    Qt::LeftButton);
                              },
                              254}),
    [](const auto &info) { return std::string(info.param.name); });

// Once caught: typing 5368 was heard as "5, 5, 3, 6, 536, 8, 5368": each key's
// echo and then a partial value after it. The keys are echoed; the value is
// told once, when typing pauses, and not at all when the focus moves on first.
TEST_F(ScreenReader, TypedDigitsTellTheValueOnceTypingPauses)
{
    TSpinEdit *spin = Form1->SpinEdit1;
    spin->setFocus(Qt::TabFocusReason);
    listen();
    QTest::keyClicks(QApplication::focusWidget(), "5368");
    EXPECT_TRUE(valuesOf(spin).empty()) << "a value was told while typing";
    QTest::qWait(TSpinEdit::kTypedValueDelayMs + 200);
    const auto values = valuesOf(spin);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values.front().toInt(), 5368);
    // A step is told at once, as ever.
    key(Qt::Key_Up);
    EXPECT_EQ(valuesOf(spin).size(), 2u);
    // Typed, then left at once: nothing is told after the next control's name.
    QTest::keyClicks(QApplication::focusWidget(), "1");
    key(Qt::Key_Tab);
    QTest::qWait(TSpinEdit::kTypedValueDelayMs + 200);
    stopListening();
    EXPECT_EQ(valuesOf(spin).size(), 2u);
}

// Offsets of the caret and the selection are the text's own, and what is sent
// about them is the spin box's.
TEST_F(ScreenReader, AFieldsCaretAndSelectionAreInTheUnitsOfItsText)
{
    TSpinEdit *spin = Form1->SpinEdit1;
    spin->SetText("-0x1F");
    spin->setFocus(Qt::OtherFocusReason);
    listen();
    key(Qt::Key_Home);
    key(Qt::Key_Right);
    for (int i = 0; i < 3; ++i)
        key(Qt::Key_Right, Qt::ShiftModifier);
    stopListening();
    QAccessibleTextInterface *text = accessibleOf(spin)->textInterface();
    int start = 0, end = 0;
    ASSERT_EQ(text->selectionCount(), 1);
    text->selection(0, &start, &end);
    EXPECT_EQ(start, 1);
    EXPECT_EQ(end, 4);
    EXPECT_EQ(text->text(start, end), QStringLiteral("0x1"));
    EXPECT_EQ(text->cursorPosition(), 4);
    ASSERT_FALSE(heard.empty());
    const auto last = std::find_if(heard.rbegin(), heard.rend(), [&](const Heard &h) {
        return h.type == QAccessible::TextSelectionChanged && h.object == spin;
    });
    ASSERT_NE(last, heard.rend()) << "the selection was not sent for the spin box";
    EXPECT_EQ(last->a, 1);
    EXPECT_EQ(last->b, 4);
    // Each character lies where the text shows it, left to right.
    for (int i = 0; i + 1 < text->characterCount(); ++i)
        EXPECT_LT(text->characterRect(i).left(), text->characterRect(i + 1).left()) << i;
    EXPECT_EQ(text->offsetAtPoint(text->characterRect(2).center()), 2);
}

// Once caught: the texts reported runs of attributes of no length (0-0), which a
// screen reader read as cut texts. One run covers each text, at every offset.
TEST_F(ScreenReader, OneRunOfAttributesCoversEachText)
{
    Form1->SpinEdit2->SetText("1234");
    Form1->Memo1->Lines()->Add("Привет");
    Form1->Memo1->Lines()->Add("12; ");
    click(Form1->Button1);
    click(Form1->Button3);
    for (QObject *object : std::initializer_list<QObject *>{Form1->SpinEdit2, Form1->Memo1, Form1->Label1}) {
        QAccessibleTextInterface *text = accessibleOf(object)->textInterface();
        ASSERT_NE(text, nullptr) << object->objectName().toStdString();
        const int count = text->characterCount();
        ASSERT_GT(count, 0) << object->objectName().toStdString();
        for (int offset : {0, count / 2, count}) {
            int start = -2, end = -2;
            text->attributes(offset, &start, &end);
            EXPECT_EQ(start, 0) << object->objectName().toStdString() << " at " << offset;
            EXPECT_EQ(end, count) << object->objectName().toStdString() << " at " << offset;
        }
        int start = 0, end = 0;
        text->attributes(count + 1, &start, &end);
        EXPECT_EQ(start, -1) << "past the end";
    }
}

// --- The results ------------------------------------------------------------------

// Once caught: before a Find, reading the window said the empty values by their
// names ("Позиция: Позиция минимума"). An empty value takes no room on the
// screen, and a screen reader's review passes over it.
// Once caught too: the value label was made anew as its value came, and Orca
// dropped its events as a dead object's. It is the same object throughout, and
// never off the screen, which the bus's client would remember for good.
TEST_F(ScreenReader, AnEmptyValueTakesNoRoomUntilItIsFoundAndKeepsItsObject)
{
    for (TLabel *label : {Form1->Label1, Form1->Label2, Form1->Label3, Form1->Label4}) {
        QAccessibleInterface *iface = accessibleOf(label);
        EXPECT_TRUE(iface->rect().size().isEmpty()) << label->objectName().toStdString();
        EXPECT_FALSE(iface->state().offscreen) << label->objectName().toStdString();
        EXPECT_FALSE(iface->state().invisible) << label->objectName().toStdString();
    }
    EXPECT_FALSE(accessibleOf(Form1->StaticText5)->rect().isEmpty()) << "a caption takes its room";
    const QAccessible::Id before = QAccessible::uniqueId(accessibleOf(Form1->Label2));
    listen();
    click(Form1->Button1);
    click(Form1->Button3);
    stopListening();
    QAccessibleInterface *found = accessibleOf(Form1->Label2);
    EXPECT_FALSE(found->rect().isEmpty());
    EXPECT_TRUE(found->rect().contains(found->textInterface()->characterRect(0).center()));
    EXPECT_EQ(found->text(QAccessible::Value), QString::fromStdString(IntToStr(MinMax.MinPos)));
    EXPECT_EQ(found->text(QAccessible::Name), QStringLiteral("Позиция минимума"));
    EXPECT_EQ(QAccessible::uniqueId(found), before);
    EXPECT_FALSE(std::any_of(heard.begin(), heard.end(), [&](const Heard &h) {
        return h.object == Form1->Label2 &&
               (h.type == QAccessible::ObjectDestroyed || h.type == QAccessible::ObjectCreated);
    }));
}

// --- The About box ----------------------------------------------------------------

// Once caught: the box opened as its title and two of its lines; the one-word
// lines and the task were never said.
TEST_F(ScreenReader, TheAboutBoxIsDescribedByAllItShowsInOrder)
{
    withAboutBox([] { QTest::keyClick(Form1, Qt::Key_F1); },
                 [](TAboutBox *box) {
                     QAccessibleInterface *dialog = accessibleOf(box);
                     QStringList expected{"Зерколь", "По дисциплине объектно-ориентированое", "программирование",
                                          "Версия 1.0", QString::fromStdString(box->Copyright->Caption())};
                     expected << guitest::taskLines().join('\n').trimmed();
                     EXPECT_EQ(dialog->text(QAccessible::Description), expected.join('\n'));
                     EXPECT_EQ(dialog->text(QAccessible::Name), QStringLiteral("О программе"));
                     // Its lines are said as the description, not again on their own.
                     for (QLabel *label : {static_cast<QLabel *>(box->ProductName),
                                           static_cast<QLabel *>(box->StaticText2),
                                           static_cast<QLabel *>(box->Version)}) {
                         bool labelsTheBox = false;
                         for (const auto &[other, kind] : accessibleOf(label)->relations(QAccessible::Labelled))
                             labelsTheBox |= other->object() == box;
                         EXPECT_TRUE(labelsTheBox) << label->objectName().toStdString();
                     }
                     EXPECT_EQ(QApplication::focusWidget(), box->OKButton) << "the box opens on OK";
                 });
}

// Once caught: Tab never left OK, so the task could be read only by flat review.
TEST_F(ScreenReader, TheTaskIsReachedByTabAndReadRowByRowAsShown)
{
    withAboutBox([] { QTest::keyClick(Form1, Qt::Key_F1); },
                 [](TAboutBox *box) {
                     QTest::keyClick(box->OKButton, Qt::Key_Tab);
                     ASSERT_EQ(QApplication::focusWidget(), box->Memo1);
                     QAccessibleInterface *memo = accessibleOf(box->Memo1);
                     EXPECT_TRUE(memo->state().focused);
                     EXPECT_TRUE(memo->state().readOnly);
                     QAccessibleTextInterface *text = memo->textInterface();
                     // Row after row, as the caret goes down: together the whole text,
                     // each row below the one before.
                     QString together;
                     int rows = 0, lastTop = -1;
                     for (int at = 0, start = 0, end = 0; at < text->characterCount(); at = end, ++rows) {
                         const QString row = text->textAtOffset(at, QAccessible::LineBoundary, &start, &end);
                         ASSERT_EQ(start, at);
                         ASSERT_GT(end, start);
                         together += row;
                         const int top = text->characterRect(start).top();
                         EXPECT_GT(top, lastTop) << "row " << rows;
                         lastTop = top;
                         EXPECT_EQ(text->cursorPosition(), start) << "row " << rows;
                         QTest::keyClick(box->Memo1, Qt::Key_Down);
                     }
                     EXPECT_EQ(together, text->text(0, text->characterCount()));
                     EXPECT_TRUE(together.startsWith(guitest::taskLines().join('\n')));
                     EXPECT_GT(rows, guitest::taskLines().size()) << "the long lines wrap";
                     QTest::keyClick(box->Memo1, Qt::Key_Tab);
                     EXPECT_EQ(QApplication::focusWidget(), box->OKButton);
                 });
}

// --- The bus as another program's input -------------------------------------------

// Once caught: a press of «Zu» over the bus got no answer while the box it opened
// was open.
TEST_F(ScreenReader, APressOverTheBusIsAnsweredBeforeItRuns)
{
    bool opened = false;
    QString out;
    withAboutBox([&] { out = runClient({"press", "Zu"}); },
                 [&](TAboutBox *) { opened = true; });
    EXPECT_TRUE(opened);
    EXPECT_TRUE(out.contains("answer True")) << out.toStdString();
    EXPECT_TRUE(out.contains("alive")) << out.toStdString();
}

// Once caught: with the About box open, a press of Fill over the bus ran the fill
// underneath it, which a click cannot.
TEST_F(ScreenReader, AWindowBlockedByTheAboutBoxRefusesPressesAndEdits)
{
    withAboutBox([] { QTest::keyClick(Form1, Qt::Key_F1); },
                 [&](TAboutBox *) {
                     accessibleOf(Form1->Button1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
                     accessibleOf(Form1->StaticText7)
                         ->actionInterface()
                         ->doAction(QAccessibleActionInterface::pressAction());
                     accessibleOf(Form1->Memo1)->editableTextInterface()->insertText(0, "1; ");
                     accessibleOf(Form1->SpinEdit1)->valueInterface()->setCurrentValue(5);
                     QTest::qWait(300); // a click's press and release
                     EXPECT_EQ(Stream, nullptr) << "the fill ran under the box";
                     EXPECT_EQ(AboutBox->isVisible(), true);
                 });
    EXPECT_EQ(Form1->SpinEdit1->Value(), 200);
    EXPECT_EQ(lines(), std::vector<String>{""});
}

// Once caught: an insert of 100 MB into the list answered after seconds, inserted
// nothing and cut the program off the bus for the rest of the run.
TEST_F(ScreenReader, AnInsertLongerThanAnAnswerMayCarryIsRefusedAndTheProgramStaysOnTheBus)
{
    vcl::MemoAccessible::textLimit = 100'000;
    const QString out = runClient({"insert", "Список значений", "100001"});
    EXPECT_TRUE(out.contains("alive")) << out.toStdString();
    EXPECT_EQ(lines(), std::vector<String>{""}) << "the insert was taken";
    // One that fits is taken, and the program goes on answering.
    const QString fits = runClient({"insert", "Список значений", "1000"});
    EXPECT_TRUE(fits.contains("alive")) << fits.toStdString();
    EXPECT_EQ(lines(), std::vector<String>{String(1000, '7')});
    const QString count = runClient({"count", "Список значений"});
    const int inside = accessibleOf(Form1->Memo1)->textInterface()->characterCount();
    EXPECT_TRUE(count.contains("answer " + QString::number(inside))) << count.toStdString();
}

// Once caught: DeleteText(5, -1) deleted the first five characters; -1 is the
// text's end to GTK and ATK, and to every caller that follows them.
TEST_F(ScreenReader, ADeleteToAnEndOfMinusOneDeletesToTheEnd)
{
    Form1->Memo1->Lines()->Add("1234567890");
    const QString memo = runClient({"delete", "Список значений", "5", "-1"});
    EXPECT_TRUE(memo.contains("alive")) << memo.toStdString();
    EXPECT_EQ(lines(), (std::vector<String>{"", "1234"})) << "the first line and 1234 were to stay";
    Form1->SpinEdit1->SetText("123456");
    const QString field = runClient({"delete", "Число элементов:", "2", "-1"});
    EXPECT_TRUE(field.contains("alive")) << field.toStdString();
    EXPECT_EQ(Form1->SpinEdit1->Text(), "12");
}

// Once caught: a press of a disabled button over the bus got "No such object
// path", as if the button had gone. It is answered, and nothing runs, as a
// click on it runs nothing.
TEST_F(ScreenReader, ADisabledButtonIsReachedAndItsPressDoesNothing)
{
    ASSERT_FALSE(Form1->Button3->isEnabled());
    const QString out = runClient({"press", "Найти минимум и максимум"});
    EXPECT_TRUE(out.contains("answer")) << out.toStdString();
    EXPECT_FALSE(out.contains("error")) << out.toStdString();
    QTest::qWait(300); // a click's press and release
    EXPECT_TRUE(Form1->Label1->Caption().empty());
    EXPECT_TRUE(out.contains("alive")) << out.toStdString();
}

} // namespace
