// What a screen reader learns from the windows, read through Qt's accessibility
// interfaces the way its bridge reads them: roles, names, values, texts and
// relations; and the whole window driven by the keyboard alone.
#include <QAccessible>
#include <QScrollBar>
#include <QWindow>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include "vcl/Announcement.h"

#include "MainWindowFixture.h"

namespace {

// Qt keeps one interface for each live object and owns it, so nobody here deletes the result and
// the tests may compare these pointers with ==. A null object gives a null interface.
QAccessibleInterface *accessibleOf(QObject *object)
{
    return QAccessible::queryAccessibleInterface(object);
}

// The interface whose object has this name, found by walking down the tree from
// `root` as a screen reader does.
QAccessibleInterface *findInTree(QAccessibleInterface *root, const QString &objectName)
{
    // A null child ends its branch here, so the loops below need no check of their own.
    if (!root)
        return nullptr;
    // An interface need not have a QObject behind it. Such a node cannot match, but its children
    // are still searched. The first match in depth-first order wins, so the choice of root
    // matters: StaticText1 and Memo1 exist both in the main window and in the About box.
    if (root->object() && root->object()->objectName() == objectName)
        return root;
    for (int i = 0; i < root->childCount(); ++i)
        if (QAccessibleInterface *found = findInTree(root->child(i), objectName))
            return found;
    return nullptr;
}

// The first interface under `root` with this role and name.
QAccessibleInterface *findByRole(QAccessibleInterface *root, QAccessible::Role role, const QString &name)
{
    if (!root)
        return nullptr;
    // Both the role and the whole name must match exactly. The error box's parts are looked up
    // this way, by what a user would hear instead of by object name.
    if (root->role() == role && root->text(QAccessible::Name) == name)
        return root;
    for (int i = 0; i < root->childCount(); ++i)
        if (QAccessibleInterface *found = findByRole(root->child(i), role, name))
            return found;
    return nullptr;
}

// The object names of everything tied to `iface` by this relation. The flag says what the other
// side is to `iface`: asking a field for Label gives its captions, asking a caption for Labelled
// gives the field it belongs to.
QStringList relatedNames(QAccessibleInterface *iface, QAccessible::Relation relation)
{
    QStringList names;
    for (const auto &[other, kind] : iface->relations(relation))
        if (other && other->object())
            names << other->object()->objectName();
    return names;
}

// An interface without text support reads as an empty string here, the same as one with no
// characters. A test that has to tell the two apart must check textInterface() itself, as the
// result label test does.
QString wholeText(QAccessibleInterface *iface)
{
    QAccessibleTextInterface *text = iface->textInterface();
    return text ? text->text(0, text->characterCount()) : QString();
}

// The shared base of the main window tests, including the parameterised ones. It looks things up
// from Form1 downwards and sends keys to whatever has the focus, so a test that uses press() or
// focusedControl() has to call activate() first.
class Accessibility : public guitest::MainWindowFixture {
protected:
    QAccessibleInterface *window() const { return accessibleOf(Form1); }
    QAccessibleInterface *inWindow(const char *name) const
    {
        // A missing name is recorded as a failure but still returned as null, because an ASSERT
        // cannot be used in a function that returns a value. A caller that goes on to use the
        // pointer should assert on it.
        QAccessibleInterface *found = findInTree(window(), QLatin1String(name));
        EXPECT_NE(found, nullptr) << name << " is not in the window's accessibility tree";
        return found;
    }

    void activate()
    {
        // QApplication::focusWidget() is null while no window of the program is active, so both
        // the keys and the focus checks depend on this wait having succeeded.
        QApplication::setActiveWindow(Form1);
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
    }
    static void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // The target is looked up afresh at each call, so a key sent after Tab goes to the newly
        // focused widget and not to the old one.
        QTest::keyClick(QApplication::focusWidget(), key, mods);
    }
    // The designed control that has the focus (a spin edit's lives in its line edit).
    static QWidget *focusedControl()
    {
        // Climbs from the focus widget until the parent is the form or a group box. With the
        // cursor in SpinEdit1, the inner line edit's parent is the spin edit, so the loop goes up
        // once; SpinEdit1's parent is GroupBox1, so SpinEdit1 is returned. With no focus, or the
        // focus in another window, the result is null.
        for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget())
            if (w->parentWidget() == Form1 || qobject_cast<TGroupBox *>(w->parentWidget()))
                return w;
        return nullptr;
    }
};

// --- The main window's tree -----------------------------------------------------

struct ControlCase {
    const char *object;
    QAccessible::Role role;
    // UTF-8, since the captions are Cyrillic; the object names beside it are plain ASCII and are
    // read as Latin-1.
    const char *name;
    // Empty for Form1, whose parent in the tree is the application object, expected to have no
    // object name.
    const char *parent; // the object the tree shows it in
};
// GoogleTest prints a failing parameter through this operator; without it the report would show
// the struct's raw bytes.
std::ostream &operator<<(std::ostream &os, const ControlCase &c)
{
    return os << c.object;
}

class AccessibleControl : public Accessibility, public testing::WithParamInterface<ControlCase> {};

TEST_P(AccessibleControl, IsInTheTreeWithItsRoleAndName)
{
    const ControlCase c = GetParam();
    QAccessibleInterface *iface = inWindow(c.object);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), c.role);
    EXPECT_EQ(iface->text(QAccessible::Name), QString::fromUtf8(c.name));
    ASSERT_NE(iface->parent(), nullptr);
    EXPECT_EQ(iface->parent()->object()->objectName(), QLatin1String(c.parent));
    EXPECT_TRUE(iface->isValid());
    EXPECT_FALSE(iface->state().invisible);
}

// The generator at the end turns the object column into the test name, so each object may appear
// once only and must be a valid identifier. Label1 and Label3 are expected to carry the caption of
// the static text beside them, while Label2 and Label4 have names of their own, because both of
// their captions read the same.
INSTANTIATE_TEST_SUITE_P(
    MainWindow, AccessibleControl,
    testing::Values(ControlCase{"Form1", QAccessible::Window, "Зерколь", ""},
                    ControlCase{"Memo1", QAccessible::EditableText, "Список значений", "Form1"},
                    ControlCase{"GroupBox1", QAccessible::Grouping, "Исходные данные", "Form1"},
                    ControlCase{"StaticText1", QAccessible::StaticText, "Число элементов:", "GroupBox1"},
                    ControlCase{"SpinEdit1", QAccessible::SpinBox, "Число элементов:", "GroupBox1"},
                    ControlCase{"StaticText2", QAccessible::StaticText, "Максимум:", "GroupBox1"},
                    ControlCase{"SpinEdit2", QAccessible::SpinBox, "Максимум:", "GroupBox1"},
                    // The caption's trailing space is no part of the name.
                    ControlCase{"Button1", QAccessible::Button, "Заполнить поток", "Form1"},
                    ControlCase{"Button3", QAccessible::Button, "Найти минимум и максимум", "Form1"},
                    ControlCase{"Button2", QAccessible::Button, "Поменять местами", "Form1"},
                    ControlCase{"GroupBox2", QAccessible::Grouping, "Результаты", "Form1"},
                    ControlCase{"StaticText3", QAccessible::StaticText, "Минимум:", "GroupBox2"},
                    ControlCase{"Label1", QAccessible::StaticText, "Минимум:", "GroupBox2"},
                    ControlCase{"StaticText5", QAccessible::StaticText, "Позиция:", "GroupBox2"},
                    ControlCase{"Label2", QAccessible::StaticText, "Позиция минимума", "GroupBox2"},
                    ControlCase{"Bevel1", QAccessible::Separator, "", "GroupBox2"},
                    ControlCase{"StaticText4", QAccessible::StaticText, "Максимум:", "GroupBox2"},
                    ControlCase{"Label3", QAccessible::StaticText, "Максимум:", "GroupBox2"},
                    ControlCase{"StaticText6", QAccessible::StaticText, "Позиция:", "GroupBox2"},
                    ControlCase{"Label4", QAccessible::StaticText, "Позиция максимума", "GroupBox2"},
                    ControlCase{"StaticText7", QAccessible::Button, "Zu", "Form1"}),
    [](const auto &info) { return std::string(info.param.object); });

TEST_F(Accessibility, TheWindowIsAnApplicationWindowWithEveryDesignedControlNamed)
{
    QAccessibleInterface *app = accessibleOf(qApp);
    ASSERT_NE(app, nullptr);
    // The link is checked in both directions: down, where indexOfChild() gives -1 for a stranger,
    // and up through parent(). A bridge walks either way.
    EXPECT_GE(app->indexOfChild(window()), 0) << "the window is not among the application's";
    EXPECT_EQ(window()->parent(), app);
    // Only the separator goes without a name.
    for (QWidget *w : Form1->findChildren<QWidget *>()) {
        // findChildren() also returns the inner parts of controls, such as a spin edit's line
        // edit. Only direct children of the form or of a group box count as designed controls.
        const bool designed = w->parentWidget() == Form1 || qobject_cast<TGroupBox *>(w->parentWidget());
        if (!designed || qobject_cast<TBevel *>(w))
            continue;
        QAccessibleInterface *iface = findInTree(window(), w->objectName());
        ASSERT_NE(iface, nullptr) << w->objectName().toStdString();
        EXPECT_FALSE(iface->text(QAccessible::Name).isEmpty()) << w->objectName().toStdString();
    }
}

struct LabelledCase {
    const char *label;
    const char *control;
};
std::ostream &operator<<(std::ostream &os, const LabelledCase &c)
{
    return os << c.control;
}

class LabelledControl : public Accessibility, public testing::WithParamInterface<LabelledCase> {};

TEST_P(LabelledControl, TheStaticTextBesideItLabelsIt)
{
    const LabelledCase c = GetParam();
    auto *label = Form1->findChild<QLabel *>(QLatin1String(c.label));
    auto *control = Form1->findChild<QWidget *>(QLatin1String(c.control));
    ASSERT_TRUE(label && control);
    EXPECT_EQ(label->buddy(), control);
    EXPECT_EQ(relatedNames(inWindow(c.label), QAccessible::Labelled), QStringList{QLatin1String(c.control)});
    // A field is named by its label and not told of it again: once caught as
    // Orca's "where am I" saying the field's name twice.
    const bool field = qobject_cast<TSpinEdit *>(control);
    EXPECT_EQ(relatedNames(inWindow(c.control), QAccessible::Label).contains(QLatin1String(c.label)), !field);
    if (field) {
        EXPECT_EQ(inWindow(c.control)->text(QAccessible::Name), label->text());
    }
    // Giving a label a buddy shows no mnemonic and changes nothing on screen.
    EXPECT_FALSE(label->text().contains(QLatin1Char('&')));
}

// The pairs do not follow the numbering: StaticText5 belongs to Label2 and StaticText4 to Label3.
// The test is named after the control, so a control can be listed once only.
INSTANTIATE_TEST_SUITE_P(
    MainWindow, LabelledControl,
    testing::Values(LabelledCase{"StaticText1", "SpinEdit1"}, LabelledCase{"StaticText2", "SpinEdit2"},
                    LabelledCase{"StaticText3", "Label1"}, LabelledCase{"StaticText5", "Label2"},
                    LabelledCase{"StaticText4", "Label3"}, LabelledCase{"StaticText6", "Label4"}),
    [](const auto &info) { return std::string(info.param.control); });

TEST_F(Accessibility, TheTwoPositionsAndTheTwoMaximaCanBeToldApart)
{
    QStringList seen;
    for (const char *name : {"Label1", "Label2", "Label3", "Label4", "SpinEdit1", "SpinEdit2"}) {
        QAccessibleInterface *iface = inWindow(name);
        ASSERT_NE(iface, nullptr);
        // Name within its group, or failing that the description.
        const QString key = iface->parent()->text(QAccessible::Name) + QLatin1Char('/') +
                            iface->text(QAccessible::Name) + QLatin1Char('/') +
                            iface->text(QAccessible::Description);
        EXPECT_FALSE(seen.contains(key)) << key.toStdString();
        seen << key;
    }
    // A position is a byte offset into the stream, not an element number (the keyboard test
    // divides it by 4 to get the index), so the description has to name the unit.
    EXPECT_TRUE(inWindow("Label2")->text(QAccessible::Description).contains(QStringLiteral("байт")));
}

TEST_F(Accessibility, TheFocusInAFieldIsAnnouncedWithTheFieldsName)
{
    activate();
    Form1->SpinEdit2->setFocus(Qt::TabFocusReason);
    // The focus widget may be the line edit inside the spin edit, so this asks for the interface
    // of whatever Qt reports, as a focus event would, and not for SpinEdit2's directly.
    QAccessibleInterface *focused = accessibleOf(QApplication::focusWidget());
    ASSERT_NE(focused, nullptr);
    // The spin box itself, as a screen reader must meet it to say Up and Down
    // change it; once caught as the bare text inside it.
    EXPECT_EQ(focused->role(), QAccessible::SpinBox);
    EXPECT_TRUE(focused->state().focused);
    ASSERT_NE(focused->valueInterface(), nullptr);
    ASSERT_NE(focused->textInterface(), nullptr);
    EXPECT_EQ(focused->text(QAccessible::Name), QStringLiteral("Максимум:"));
    EXPECT_EQ(focused->text(QAccessible::Value), QStringLiteral("255"));
    // Compares pointers: going down from the window has to end at the very same interface as
    // asking the focused widget.
    EXPECT_EQ(window()->focusChild(), focused);
}

TEST_F(Accessibility, FieldsReportTheirValueAsItChanges)
{
    activate();
    // Fetched once and kept across the key press, so the second reading shows that the interface
    // looks at the live control and holds no copy of the old value.
    QAccessibleValueInterface *value = inWindow("SpinEdit1")->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->currentValue().toInt(), 200);
    Form1->SpinEdit1->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Up);
    EXPECT_EQ(value->currentValue().toInt(), 201);
    EXPECT_EQ(inWindow("SpinEdit1")->text(QAccessible::Value), QStringLiteral("201"));
    // The neighbouring field must not have moved along with the first.
    EXPECT_EQ(inWindow("SpinEdit2")->valueInterface()->currentValue().toInt(), 255);
}

// Once caught: a field's characters lay five pixels left of where they are
// drawn, the first of them outside the field: the line edit's caret rectangle
// is wider than the caret on either side.
TEST_F(Accessibility, AFieldsCharactersLieWhereTheyAreDrawn)
{
    activate();
    for (const char *name : {"SpinEdit1", "SpinEdit2"}) {
        QAccessibleInterface *field = inWindow(name);
        QAccessibleTextInterface *text = field->textInterface();
        ASSERT_GT(text->characterCount(), 0) << name;
        // The text starts just inside the frame and its margin.
        const int inset = text->characterRect(0).left() - field->rect().left();
        EXPECT_GE(inset, 1) << name;
        EXPECT_LE(inset, 8) << name;
        for (int i = 0; i < text->characterCount(); ++i)
            EXPECT_TRUE(field->rect().contains(text->characterRect(i))) << name << " " << i;
    }
}

// Once caught: a value past 32 bits set through the bridge wrapped around
// (2147483648 became -2147483648).
TEST(AccessibleSpinEdit, AValueBeyond32BitsIsClampedAndNoNumberIsRefused)
{
    TSpinEdit spin;
    QAccessibleValueInterface *value = QAccessible::queryAccessibleInterface(&spin)->valueInterface();
    ASSERT_NE(value, nullptr);
    // The rows share one spin edit and their order matters: the text that is no number expects the
    // value left by the row before it. The smallest value is written as -2147483647 - 1 because
    // 2147483648 does not fit an int literal.
    const std::pair<QVariant, Integer> cases[] = {
        {QVariant(qlonglong{2147483648}), 2147483647},
        {QVariant(1e12), 2147483647},
        {QVariant(-1e12), -2147483647 - 1},
        {QVariant(QStringLiteral("no number")), -2147483647 - 1}, // refused: the value stays
        {QVariant(42.4), 42},
    };
    for (const auto &[set, expected] : cases) {
        value->setCurrentValue(set);
        EXPECT_EQ(spin.Value(), expected) << set.toString().toStdString();
        EXPECT_EQ(value->currentValue().toLongLong(), expected);
    }
    spin.SetMinValue(1);
    spin.SetMaxValue(100);
    // 4294967297 is 2^32 + 1. Cut to 32 bits it would be 1, which lies within 1 to 100 and would
    // look valid, so a result of 100 shows that the limit is applied before the number is
    // narrowed.
    value->setCurrentValue(qlonglong{4294967297});
    EXPECT_EQ(spin.Value(), 100);
}

TEST_F(Accessibility, ResultLabelsReadEmptyUntilFoundThenTheirCaptions)
{
    for (const char *name : {"Label1", "Label2", "Label3", "Label4"}) {
        QAccessibleInterface *iface = inWindow(name);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->text(QAccessible::Value), QString()) << name;
        ASSERT_NE(iface->textInterface(), nullptr) << name;
        EXPECT_EQ(iface->textInterface()->characterCount(), 0) << name;
        EXPECT_NE(iface->text(QAccessible::Name), QStringLiteral("Результаты")) << "named after its group";
    }
    // The order is fixed: Find is disabled until Fill has made a stream, and a click on a disabled
    // button would leave the labels empty.
    QTest::mouseClick(Form1->Button1, Qt::LeftButton);
    QTest::mouseClick(Form1->Button3, Qt::LeftButton);
    const std::pair<const char *, TLabel *> labels[] = {{"Label1", Form1->Label1},
                                                        {"Label2", Form1->Label2},
                                                        {"Label3", Form1->Label3},
                                                        {"Label4", Form1->Label4}};
    for (const auto &[name, label] : labels) {
        QAccessibleInterface *iface = inWindow(name);
        const QString caption = QString::fromStdString(label->Caption());
        ASSERT_FALSE(caption.isEmpty());
        EXPECT_EQ(iface->text(QAccessible::Value), caption) << name;
        EXPECT_EQ(wholeText(iface), caption) << name;
        EXPECT_NE(iface->text(QAccessible::Name), caption) << name << " lost its name to its value";
        // The characters lie inside the label on the screen.
        const QRect first = iface->textInterface()->characterRect(0);
        EXPECT_TRUE(iface->rect().contains(first.center())) << name;
        EXPECT_EQ(iface->textInterface()->offsetAtPoint(first.center()), 0) << name;
    }
    EXPECT_EQ(inWindow("Label2")->text(QAccessible::Value), QString::fromStdString(IntToStr(MinMax.MinPos)));
}

// Once caught: a disabled button offered no action, so that a press over the bus
// got "No such object path" as if the button had gone. It keeps its action, and
// the press does nothing, as a click on it does nothing.
TEST_F(Accessibility, ButtonsArePressedThroughTheirActionAndDisabledOnesRefuseIt)
{
    QAccessibleInterface *find = inWindow("Button3");
    EXPECT_TRUE(find->state().disabled);
    EXPECT_TRUE(find->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    find->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTest::qWait(200); // a click's press and release
    EXPECT_TRUE(Form1->Label1->Caption().empty()) << "a disabled button's press ran its command";
    EXPECT_TRUE(inWindow("Button2")->state().disabled);
    Form1->StaticText7->setEnabled(false);
    inWindow("StaticText7")->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTest::qWait(50);
    EXPECT_EQ(AboutBox, nullptr) << "a disabled clickable text opened its box";
    Form1->StaticText7->setEnabled(true);

    QAccessibleInterface *fill = inWindow("Button1");
    EXPECT_FALSE(fill->state().disabled);
    EXPECT_TRUE(fill->state().focusable);
    ASSERT_NE(fill->actionInterface(), nullptr);
    // Pressed as a click the user sees: the button goes down, and up a moment later.
    fill->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(QTest::qWaitFor([] { return Stream != nullptr; }));
    EXPECT_EQ(Stream->Size(), 800);
    EXPECT_FALSE(find->state().disabled);
    find->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(QTest::qWaitFor([] { return !Form1->Label1->Caption().empty(); }));
}

TEST_F(Accessibility, TheCornerLabelSaysItOpensTheAboutBoxAndHowByKey)
{
    QAccessibleInterface *zu = inWindow("StaticText7");
    ASSERT_NE(zu, nullptr);
    EXPECT_EQ(zu->role(), QAccessible::Button);
    EXPECT_TRUE(zu->text(QAccessible::Description).contains(QStringLiteral("«О программе»")));
    EXPECT_EQ(zu->text(QAccessible::Accelerator), QStringLiteral("F1"));
    EXPECT_EQ(zu->text(QAccessible::Value), QString());
    EXPECT_FALSE(zu->state().focusable) << "the corner label became a tab stop";
    QAccessibleActionInterface *action = zu->actionInterface();
    ASSERT_NE(action, nullptr);
    // The list must match exactly: pressing is the only action offered.
    ASSERT_EQ(action->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    EXPECT_EQ(action->keyBindingsForAction(QAccessibleActionInterface::pressAction()), QStringList{"F1"});

    // Plain static texts offer no action.
    EXPECT_TRUE(inWindow("StaticText3")->actionInterface()->actionNames().isEmpty());

    // The action answers first and clicks after, as a button's press does: the
    // box it opens would hold the answer back until it closed.
    bool opened = false;
    EXPECT_TRUE(withAboutBox(
        [&] {
            action->doAction(QAccessibleActionInterface::pressAction());
            EXPECT_EQ(AboutBox, nullptr) << "the box opened before the action answered";
            EXPECT_TRUE(QTest::qWaitFor([&] { return opened; }));
        },
        [&](TAboutBox *box) {
            opened = true;
            QTest::keyClick(box->OKButton, Qt::Key_Return);
        }));
    EXPECT_EQ(AboutBox, nullptr);
}

// A screen reader running from the start hears the forms as they are built; the
// interfaces made then must still be ours.

// --- The About box --------------------------------------------------------------

TEST_F(Accessibility, TheAboutBoxReadsItsTitleTextsAndButton)
{
    withAboutBox(
        [] { QTest::mouseClick(Form1->StaticText7, Qt::LeftButton); },
        [](TAboutBox *box) {
            QAccessibleInterface *dialog = accessibleOf(box);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->role(), QAccessible::Dialog);
            EXPECT_EQ(dialog->text(QAccessible::Name), QStringLiteral("О программе"));
            EXPECT_TRUE(dialog->state().modal);
            const std::tuple<const char *, QAccessible::Role, QString> parts[] = {
                {"ProductName", QAccessible::StaticText, QStringLiteral("Зерколь")},
                {"StaticText1", QAccessible::StaticText,
                 QStringLiteral("По дисциплине объектно-ориентированое")},
                {"StaticText2", QAccessible::StaticText, QStringLiteral("программирование")},
                {"Version", QAccessible::StaticText, QStringLiteral("Версия 1.0")},
                {"Copyright", QAccessible::StaticText, QStringLiteral("© 2026 Авторы программы «Зерколь»")},
                {"ProgramIcon", QAccessible::Graphic, QStringLiteral("Значок «Зерколь»")},
                {"OKButton", QAccessible::Button, QStringLiteral("OK")},
                {"Memo1", QAccessible::EditableText, QStringLiteral("Тема и задание")},
                {"Panel1", QAccessible::Pane, QString()},
            };
            for (const auto &[name, role, text] : parts) {
                // Searched from the dialog and not through inWindow(), since Memo1, StaticText1
                // and StaticText2 are also names in the main window.
                QAccessibleInterface *iface = findInTree(dialog, QLatin1String(name));
                ASSERT_NE(iface, nullptr) << name;
                EXPECT_EQ(iface->role(), role) << name;
                EXPECT_EQ(iface->text(QAccessible::Name), text) << name;
            }
            // A label reads its text once, as its name, not again as its value.
            EXPECT_EQ(findInTree(dialog, "Version")->text(QAccessible::Value), QString());
            EXPECT_EQ(dialog->focusChild(), findInTree(dialog, "OKButton"));
            EXPECT_TRUE(findInTree(dialog, "OKButton")->state().defaultButton);
        });
}

// --- The error box --------------------------------------------------------------

TEST_F(Accessibility, TheErrorBoxReadsItsMessageAndButton)
{
    Form1->SpinEdit1->SetText("-1");
    const auto seen = guitest::inspectNextMessageBox([](QMessageBox *box) {
        QAccessibleInterface *alert = accessibleOf(box);
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->role(), QAccessible::AlertMessage);
        EXPECT_EQ(alert->text(QAccessible::Name), QString::fromStdString(Application->Title()));
        const QString message = QStringLiteral("Out of memory while expanding memory stream.");
        EXPECT_EQ(alert->text(QAccessible::Value), message);
        // The message is also a label in the box, as the bridge lists its children.
        EXPECT_NE(findByRole(alert, QAccessible::StaticText, message), nullptr);
        QAccessibleInterface *ok = findByRole(alert, QAccessible::Button, QStringLiteral("OK"));
        ASSERT_NE(ok, nullptr);
        // Once caught: its icon was an unnamed object in the tree. It says nothing
        // the alert does not, and is left out.
        for (int i = 0; i < alert->childCount(); ++i) {
            QAccessibleInterface *part = alert->child(i);
            ASSERT_NE(part, nullptr) << i;
            EXPECT_NE(part->role(), QAccessible::Graphic) << "an icon in the tree";
            EXPECT_EQ(alert->indexOfChild(part), i);
            EXPECT_EQ(part->parent(), alert);
        }
        // The box gives its button the focus once it is shown and active.
        EXPECT_TRUE(QTest::qWaitFor([&] { return alert->focusChild() == ok; }))
            << "the OK button is not the box's focused child";
        ok->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_TRUE(QTest::qWaitFor([box] { return !box->isVisible(); }))
            << "pressing OK through its action did not close the box";
    });
    QTest::mouseClick(Form1->Button1, Qt::LeftButton);
    EXPECT_TRUE(*seen);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// --- What a command says unasked ----------------------------------------------

// A screen reader listening: the layer then keeps what the window shows around a
// command, and the events it sends are heard here as the platform's bridge
// would hear them.
class Announced : public Accessibility {
protected:
    struct Heard {
        QAccessible::Event type;
        QVariant value;
    };
    void SetUp() override
    {
        Accessibility::SetUp();
        QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(true);
        heard.clear();
        previous_ = QAccessible::installUpdateHandler([](QAccessibleEvent *e) {
            if (qobject_cast<vcl::Announcement *>(e->object()))
                heard.push_back({e->type(), e->type() == QAccessible::ValueChanged
                                                ? static_cast<QAccessibleValueChangeEvent *>(e)->value()
                                                : QVariant()});
        });
    }
    void TearDown() override
    {
        QAccessible::installUpdateHandler(previous_);
        QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(false);
        Accessibility::TearDown();
    }
    QAccessibleInterface *announcement() const
    {
        return findByRole(window(), QAccessible::Notification, said());
    }
    static QString said()
    {
        vcl::Announcement *a = vcl::Announcement::find(Form1);
        return a ? a->text() : QString();
    }
    static int count(QAccessible::Event type)
    {
        return static_cast<int>(
            std::count_if(heard.begin(), heard.end(), [type](const Heard &h) { return h.type == type; }));
    }
    static QString results()
    {
        return QStringLiteral(
                   "Результаты: Минимум: %1, Позиция минимума: %2, Максимум: %3, Позиция максимума: %4.")
            .arg(MinMax.Min)
            .arg(MinMax.MinPos)
            .arg(MinMax.Max)
            .arg(MinMax.MaxPos);
    }

    static inline std::vector<Heard> heard;

private:
    QAccessible::UpdateHandler previous_ = nullptr;
};

TEST_F(Announced, TheWindowsLastChildIsANotificationHiddenUntilItSpeaks)
{
    QAccessibleInterface *last = window()->child(window()->childCount() - 1);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->role(), QAccessible::Notification);
    EXPECT_EQ(last->object()->objectName(), QStringLiteral("announcement"));
    EXPECT_EQ(last->parent(), window());
    EXPECT_EQ(window()->indexOfChild(last), window()->childCount() - 1);
    EXPECT_TRUE(last->state().invisible);
    EXPECT_EQ(last->text(QAccessible::Name), QString());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(last->object()), last) << "made by the factory once";
}

// Once caught: after Space on a command Orca said "space" and nothing more,
// though the list and the results changed in front of a sighted student.
TEST_F(Announced, EachCommandSaysWhatItChangedInTheWindowsOwnWords)
{
    click(Form1->Button1);
    EXPECT_EQ(said(), QStringLiteral("Список значений, строк: 200."));
    QAccessibleInterface *iface = announcement();
    ASSERT_NE(iface, nullptr);
    EXPECT_FALSE(iface->state().invisible);
    EXPECT_EQ(count(QAccessible::ObjectShow), 1);
    EXPECT_EQ(count(QAccessible::NameChanged), 0) << "its first words are said as it shows";

    click(Form1->Button3);
    EXPECT_EQ(said(), results());
    EXPECT_EQ(count(QAccessible::ObjectShow), 2) << "shown again for each announcement";
    EXPECT_EQ(count(QAccessible::NameChanged), 1);

    click(Form1->Button2);
    EXPECT_EQ(said(), QStringLiteral("Список значений, строк: 200. ") + results());
    EXPECT_EQ(count(QAccessible::ObjectShow), 3);

    // The list scrolled down: a new listing starts at the top again, which is
    // no news beside its count (once caught as "…, строк: 7. 0.", the scroll
    // bar's value).
    Form1->Memo1->verticalScrollBar()->setValue(50);
    Form1->SpinEdit1->SetValue(7);
    click(Form1->Button1);
    EXPECT_EQ(said(), QStringLiteral("Список значений, строк: 7."));
    // Windows' screen readers hear it as the UI Automation notification that the
    // toolkit raises for a value change carrying a text.
    const int spoken = static_cast<int>(std::count_if(heard.begin(), heard.end(), [](const Heard &h) {
        return h.type == QAccessible::ValueChanged && h.value.typeId() == QMetaType::QString;
    }));
#ifdef Q_OS_WIN
    EXPECT_EQ(spoken, 4);
    EXPECT_EQ(heard.back().value.toString(), said());
#else
    EXPECT_EQ(spoken, 0);
#endif
}

TEST_F(Announced, AFailedCommandLeavesItToTheErrorBox)
{
    Form1->SpinEdit1->SetText("-1");
    const auto seen = guitest::inspectNextMessageBox([](QMessageBox *box) { box->accept(); });
    click(Form1->Button1);
    EXPECT_TRUE(*seen);
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(said(), QString());
}

// Once caught: a value label's object was destroyed and made anew when a value
// appeared, so Orca dropped what it was told of it as coming from a dead object.
TEST_F(Announced, TheResultLabelsKeepTheirObjectsAsTheirValuesComeAndGo)
{
    const QAccessible::Id before = QAccessible::uniqueId(accessibleOf(Form1->Label2));
    click(Form1->Button1);
    click(Form1->Button3);
    EXPECT_EQ(QAccessible::uniqueId(accessibleOf(Form1->Label2)), before);
    Form1->Label2->SetCaption("");
    EXPECT_EQ(QAccessible::uniqueId(accessibleOf(Form1->Label2)), before);
    EXPECT_TRUE(accessibleOf(Form1->Label2)->rect().size().isEmpty());
}

// --- The keyboard alone ---------------------------------------------------------

TEST_F(Accessibility, KeysAloneFillFindSwapAndOpenAndCloseTheAboutBox)
{
    activate();
    ASSERT_EQ(focusedControl(), Form1->Memo1);

    press(Qt::Key_Tab);
    ASSERT_EQ(focusedControl(), Form1->SpinEdit1);
    // Selects the old text so that the typed digits replace it. 12 and two steps down then give
    // 10.
    press(Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), "12");
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    EXPECT_EQ(Form1->SpinEdit1->Value(), 10);

    press(Qt::Key_Tab);
    ASSERT_EQ(focusedControl(), Form1->SpinEdit2);
    press(Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), "50");

    press(Qt::Key_Tab);
    ASSERT_EQ(focusedControl(), Form1->Button1);
    press(Qt::Key_Space); // Fill
    ASSERT_NE(Stream, nullptr);
    // 10 elements at 4 bytes each. The maximum typed above, 50, is itself never drawn, hence the
    // strict comparison below.
    EXPECT_EQ(Stream->Size(), 40);
    for (Integer v : streamValues())
        EXPECT_LT(v, 50);

    press(Qt::Key_Tab); // Swap is still disabled and skipped
    ASSERT_EQ(focusedControl(), Form1->Button3);
    press(Qt::Key_Return); // Find
    ASSERT_FALSE(Form1->Label1->Caption().empty());
    // A copy taken before the swap, so the checks below compare against the values and places that
    // Find reported.
    const TMinMax found = MinMax;

    // Find has enabled Swap, which lies between Fill and Find in the tab order. Tab skipped it on
    // the way forward, so one step back now reaches it.
    press(Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(focusedControl(), Form1->Button2);
    press(Qt::Key_Space); // Swap
    const auto values = streamValues();
    // Byte offsets become indexes by dividing by 4: an offset of 8 is element 2. After the swap
    // the minimum's old place holds the maximum, and the other way round.
    EXPECT_EQ(values[static_cast<size_t>(found.MinPos / 4)], found.Max);
    EXPECT_EQ(values[static_cast<size_t>(found.MaxPos / 4)], found.Min);

    // F1 opens the About box from wherever the focus is; Enter on OK closes it.
    EXPECT_TRUE(withAboutBox([] { press(Qt::Key_F1); },
                             [](TAboutBox *box) {
                                 EXPECT_EQ(QApplication::focusWidget(), box->OKButton);
                                 press(Qt::Key_F1); // no second box from inside the first
                                 EXPECT_EQ(box, AboutBox);
                                 press(Qt::Key_Return);
                             }));
    EXPECT_EQ(AboutBox, nullptr);
    activate(); // as the window manager does once the box is gone
    EXPECT_EQ(focusedControl(), Form1->Button2) << "the focus did not come back where it was";

    // Again, through the window as the window system delivers keys; Space closes it.
    EXPECT_TRUE(withAboutBox([] { QTest::keyClick(Form1->windowHandle(), Qt::Key_F1); },
                             [](TAboutBox *) { press(Qt::Key_Space); }));
}

struct ButtonKeyCase {
    const char *name;
    Qt::Key key;
    // Keypad Enter arrives with KeypadModifier set, so a button cannot simply demand that there be
    // no modifiers; Ctrl+Return, tested further down, must still do nothing.
    Qt::KeyboardModifiers mods;
};
std::ostream &operator<<(std::ostream &os, const ButtonKeyCase &c)
{
    return os << c.name;
}

class ButtonKey : public Accessibility, public testing::WithParamInterface<ButtonKeyCase> {};

TEST_P(ButtonKey, PressesTheFocusedButton)
{
    const ButtonKeyCase c = GetParam();
    activate();
    Form1->Button1->setFocus(Qt::TabFocusReason);
    QTest::keyClick(Form1->Button1, c.key, c.mods);
    // The stream exists only once Fill has run, so it serves as proof that the key pressed the
    // button.
    ASSERT_NE(Stream, nullptr) << "Fill did not run";
    EXPECT_EQ(Stream->Size(), 800);
}

INSTANTIATE_TEST_SUITE_P(Table, ButtonKey,
                         testing::Values(ButtonKeyCase{"Space", Qt::Key_Space, Qt::NoModifier},
                                         ButtonKeyCase{"Return", Qt::Key_Return, Qt::NoModifier},
                                         ButtonKeyCase{"KeypadEnter", Qt::Key_Enter, Qt::KeypadModifier}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Accessibility, EnterWithAModifierOrOnADisabledButtonPressesNothing)
{
    activate();
    Form1->Button1->setFocus(Qt::TabFocusReason);
    QTest::keyClick(Form1->Button1, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(Stream, nullptr);
    Form1->Button1->SetEnabled(false);
    // Sent to the button itself and not through press(), because Qt moves the focus away from a
    // widget that becomes disabled and the key would land elsewhere.
    QTest::keyClick(Form1->Button1, Qt::Key_Return);
    EXPECT_EQ(Stream, nullptr);
}

} // namespace
