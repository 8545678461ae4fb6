// The form binding: handlers found by name, errors kept out of the toolkit and
// reported in the error box, the busy cursor, a control's "ShortCut" key, and the
// application's title rule.
#include <QCursor>

#include "GuiTest.h"
#include "vcl/StdCtrls.h"

namespace {

// A form made in code the way a form description makes one.
class ProbeForm : public TForm {
    Q_OBJECT
public:
    explicit ProbeForm(const char *handler, bool load = true) : TForm(nullptr)
    {
        resize(200, 100);
        Button = new TButton(this);
        Button->setObjectName("Button");
        Button->setGeometry(10, 10, 80, 25);
        Button->setProperty("OnClick", QString::fromLatin1(handler));
        if (load)
            Loaded();
    }
    void Load() { Loaded(); }

    TButton *Button;
    int clicks = 0;
    Qt::CursorShape cursorDuringClick = Qt::ArrowCursor;
    bool throwOnClick = false;

public Q_SLOTS:
    void ButtonClick()
    {
        ++clicks;
        if (QCursor *c = QApplication::overrideCursor())
            cursorDuringClick = c->shape();
        if (throwOnClick)
            throw EStreamError("Out of memory while expanding memory stream");
    }
    void FailsWithStandardError() { throw std::runtime_error("plain failure"); }
};

TEST(FormBinding, ClickRunsTheHandlerNamedInTheDescription)
{
    ProbeForm form("ButtonClick");
    form.show();
    QTest::mouseClick(form.Button, Qt::LeftButton);
    QTest::mouseClick(form.Button, Qt::LeftButton);
    EXPECT_EQ(form.clicks, 2);
}

TEST(FormBinding, AHandlerTheFormLacksFailsAtCreation)
{
    try {
        ProbeForm form("ButonClick");
        FAIL() << "a misspelt handler was accepted";
    } catch (const Exception &e) {
        EXPECT_NE(e.Message().find("ButonClick"), String::npos) << e.Message();
    }
}

TEST(FormBinding, TheBusyCursorShowsDuringACommandAndGoesAfterIt)
{
    ProbeForm form("ButtonClick");
    form.show();
    QTest::mouseClick(form.Button, Qt::LeftButton);
    EXPECT_EQ(form.cursorDuringClick, Qt::WaitCursor);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(FormBinding, AnErrorInAHandlerEndsInTheErrorBoxAndTheFormGoesOn)
{
    ProbeForm form("ButtonClick");
    form.show();
    form.throwOnClick = true;
    auto box = guitest::closeNextMessageBox();
    QTest::mouseClick(form.Button, Qt::LeftButton);
    ASSERT_TRUE(box->seen);
    EXPECT_EQ(box->text, "Out of memory while expanding memory stream.");
    EXPECT_EQ(box->title, QString::fromStdString(Application->Title()));
    EXPECT_EQ(box->icon, QMessageBox::Critical);
    EXPECT_EQ(box->buttons, QStringList{"OK"});
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "a failed command left the busy cursor";

    form.throwOnClick = false;
    QTest::mouseClick(form.Button, Qt::LeftButton);
    EXPECT_EQ(form.clicks, 2);
}

TEST(FormBinding, ErrorsOtherThanThePlatformsAreReportedToo)
{
    ProbeForm form("FailsWithStandardError");
    form.show();
    auto box = guitest::closeNextMessageBox();
    QTest::mouseClick(form.Button, Qt::LeftButton);
    ASSERT_TRUE(box->seen);
    EXPECT_EQ(box->text, "plain failure.");
}

struct TitleCase {
    const char *path;
    const char *title;
};
std::ostream &operator<<(std::ostream &os, const TitleCase &c)
{
    return os << c.path;
}

class ApplicationTitle : public testing::TestWithParam<TitleCase> {};

TEST_P(ApplicationTitle, ComesFromTheExecutablesName)
{
    EXPECT_EQ(vcl::TitleFromExeName(GetParam().path), GetParam().title);
}

INSTANTIATE_TEST_SUITE_P(Table, ApplicationTitle,
                         testing::Values(TitleCase{"/usr/bin/zerkol", "zerkol"},
                                         TitleCase{"/opt/ZERKOL.EXE", "Zerkol"},
                                         TitleCase{"zerkol.exe.old", "zerkol"}, TitleCase{"Z", "Z"},
                                         TitleCase{"/tmp/ЗЕРКОЛЬ", "Зерколь"},
                                         TitleCase{"/tmp/.hidden", ""}));

struct BoxTextCase {
    const char *message;
    const char *shown;
};
std::ostream &operator<<(std::ostream &os, const BoxTextCase &c)
{
    return os << c.message;
}

class ErrorBoxText : public testing::TestWithParam<BoxTextCase> {};

TEST_P(ErrorBoxText, AddsAFullStopAfterCharactersThatSortAfterIt)
{
    EXPECT_EQ(vcl::ErrorBoxText(GetParam().message), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Table, ErrorBoxText,
                         testing::Values(BoxTextCase{"Out of memory", "Out of memory."},
                                         BoxTextCase{"Done.", "Done."}, BoxTextCase{"Why?", "Why?."},
                                         BoxTextCase{"Stop!", "Stop!"}, BoxTextCase{"a-", "a-"},
                                         BoxTextCase{"list 3", "list 3."}, BoxTextCase{"", ""},
                                         BoxTextCase{"Ошибка", "Ошибка."}));

// --- The "ShortCut" of a control in a form description ------------------------

// A form made in code the way a form description makes one.
class ShortCutForm : public TForm {
    Q_OBJECT
public:
    explicit ShortCutForm(const char *keys) : TForm(nullptr)
    {
        resize(200, 100);
        Text = new TStaticText(this);
        Text->setObjectName("Text");
        Text->setText("?");
        Text->setProperty("OnClick", QStringLiteral("TextClick"));
        Text->setProperty("ShortCut", QString::fromLatin1(keys));
        Loaded();
    }

    TStaticText *Text;
    int clicks = 0;
    bool throwOnClick = false;

public Q_SLOTS:
    void TextClick()
    {
        ++clicks;
        if (throwOnClick)
            throw EStreamError("Out of memory while expanding memory stream");
    }
};

TEST(FormShortCut, TheKeyRunsTheHandlerOnlyWhileTheControlIsEnabledAndTheFormActive)
{
    ShortCutForm form("Ctrl+F2");
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(&form, Qt::Key_F2, Qt::ControlModifier);
    EXPECT_EQ(form.clicks, 1);
    QTest::keyClick(&form, Qt::Key_F2);
    EXPECT_EQ(form.clicks, 1) << "the modifier was ignored";
    form.Text->setEnabled(false);
    QTest::keyClick(&form, Qt::Key_F2, Qt::ControlModifier);
    EXPECT_EQ(form.clicks, 1) << "a disabled control took its key";
    form.Text->setEnabled(true);
    form.Text->hide();
    QTest::keyClick(&form, Qt::Key_F2, Qt::ControlModifier);
    EXPECT_EQ(form.clicks, 1) << "a hidden control took its key";
}

TEST(FormShortCut, AnErrorInTheHandlerEndsInTheErrorBoxAsAClicksDoes)
{
    ShortCutForm form("F1");
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.throwOnClick = true;
    auto box = guitest::closeNextMessageBox();
    QTest::keyClick(&form, Qt::Key_F1);
    ASSERT_TRUE(box->seen);
    EXPECT_EQ(box->text, "Out of memory while expanding memory stream.");
    EXPECT_EQ(form.clicks, 1);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(FormShortCut, AKeyThatIsNoKeyFailsAtCreation)
{
    for (const char *keys : {"", "F99", "Ctrl+"}) {
        try {
            ShortCutForm form(keys);
            ADD_FAILURE() << "the key \"" << keys << "\" was accepted";
        } catch (const Exception &e) {
            EXPECT_NE(e.Message().find("Text"), String::npos) << e.Message();
        }
    }
}

} // namespace

#include "FormsTest.moc"
