// The About box opened from the main window's corner label, driven through its
// real widgets while it runs modally.
#include <QWindow>

#include "CaseName.h"
#include "MainWindowFixture.h"

namespace {

class AboutBoxFixture : public guitest::MainWindowFixture {
protected:
    // Clicks the corner label and runs `whileOpen` while the box is shown; returns
    // whether the box had closed by then.
    static bool openAbout(const std::function<void(TAboutBox *)> &whileOpen)
    {
        return withAboutBox([] { click(Form1->StaticText7); }, whileOpen);
    }

    static QStringList memoLines(TAboutBox *box)
    {
        QStringList out;
        TStrings *lines = box->Memo1->Lines();
        for (Integer i = 0; i < lines->Count(); ++i)
            out << QString::fromStdString(lines->Strings(i));
        return out;
    }

    static int liveBoxes()
    {
        int n = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            n += qobject_cast<TAboutBox *>(w) != nullptr;
        return n;
    }
};

const QStringList &kTaskLines = guitest::taskLines();

TEST_F(AboutBoxFixture, ShowsNameVersionAndTheTask)
{
    openAbout([](TAboutBox *box) {
        EXPECT_EQ(box->Caption(), "О программе");
        EXPECT_EQ(box->size(), QSize(338, 258));
        EXPECT_EQ(box->minimumSize(), box->maximumSize()) << "a dialog border is fixed in size";
        EXPECT_FALSE(box->windowFlags() & Qt::WindowMinimizeButtonHint);
        EXPECT_FALSE(box->windowFlags() & Qt::WindowMaximizeButtonHint);
        EXPECT_TRUE(box->windowFlags() & Qt::WindowCloseButtonHint);
        EXPECT_TRUE(box->isModal());
        EXPECT_EQ(box->ProductName->Caption(), "Зерколь");
        EXPECT_TRUE(box->ProductName->font().bold());
        EXPECT_EQ(box->Version->Caption(), "Версия 1.0");
        EXPECT_FALSE(box->Copyright->Caption().empty());
        EXPECT_EQ(box->StaticText1->Caption(), "По дисциплине объектно-ориентированое");
        EXPECT_EQ(box->StaticText2->Caption(), "программирование");
        EXPECT_TRUE(box->StaticText1->font().bold());
        EXPECT_EQ(box->OKButton->Caption(), "OK");
        EXPECT_TRUE(box->OKButton->isDefault());
        EXPECT_EQ(memoLines(box), kTaskLines);
        EXPECT_EQ(kTaskLines[1].size(), 95);
        EXPECT_FALSE(box->ProgramIcon->pixmap().isNull());
        EXPECT_EQ(box->ProgramIcon->size(), QSize(32, 32));
        EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget *>(box->OKButton));
        // Centred on the screen, frame and all (on Windows the client area alone
        // once sat a title bar's height too low), where the window system lets
        // the program place its windows (a Wayland compositor places them itself).
        if (guitest::windowSystemActivates()) {
            const QRect screen = box->screen()->availableGeometry();
            EXPECT_LE(std::abs(box->frameGeometry().center().x() - screen.center().x()), 3);
            EXPECT_LE(std::abs(box->frameGeometry().center().y() - screen.center().y()), 3);
        }
    });
}

// The box is tied to the window that opened it (the desktop keeps it above that
// window and gives it no buttons of its own), and while it waits for the user
// the program is not busy: no busy cursor over either window.
TEST_F(AboutBoxFixture, IsTiedToTheMainWindowAndShowsNoBusyCursorWhileOpen)
{
    EXPECT_TRUE(openAbout([](TAboutBox *box) {
        ASSERT_TRUE(box->windowHandle());
        EXPECT_EQ(box->windowHandle()->transientParent(), Form1->windowHandle());
        EXPECT_EQ(box->windowHandle()->modality(), Qt::ApplicationModal);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the busy cursor stays on while the box waits";
        EXPECT_EQ(Form1->cursor().shape(), Qt::ArrowCursor);
        QTest::mouseClick(box->OKButton, Qt::LeftButton);
    }));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Every line of the memo, to its end, lies inside its view.
void expectEveryRowWhole(TMemo *memo)
{
    const QRect view = memo->viewport()->rect();
    const vcl::TextStore &store = memo->store();
    const Int64 lines = store.lineCount() - (store.lastLineEmpty() ? 1 : 0);
    ASSERT_EQ(lines, guitest::taskLines().size());
    for (Int64 line = 0; line < lines; ++line) {
        const Int64 length = static_cast<Int64>(store.line(line).size());
        for (const Int64 column : {Int64{0}, length}) {
            const QRect r = memo->characterRect({line, column});
            EXPECT_FALSE(r.isEmpty()) << "line " << line;
            EXPECT_GE(r.top(), view.top()) << "line " << line << " column " << column;
            EXPECT_LE(r.bottom(), view.bottom())
                << "line " << line << " column " << column << " is cut: rows to " << r.bottom() << " of "
                << view.bottom();
        }
    }
}

// Once cut the bottom of the task's last row («используя» read «использvя»):
// seven rows (the line of hyphens wraps) did not fit the memo. Every line, to
// its end, lies inside the memo's view, at whatever scale the suite runs, and
// with the font the platform lends (Windows' GDI sets it wider, in whole pixels).
TEST_F(AboutBoxFixture, ShowsEveryRowOfTheTaskWhole)
{
    openAbout([](TAboutBox *box) {
        expectEveryRowWhole(box->Memo1);
        QTest::mouseClick(box->OKButton, Qt::LeftButton);
    });
}

// A task that fits is set as its font sets it: rows one line spacing apart, the
// first line as wide as the font makes it (so the box looks as it was made to
// in the font it was made for).
TEST_F(AboutBoxFixture, ATaskThatFitsIsSetAsItsFontSetsIt)
{
    openAbout([](TAboutBox *box) {
        TMemo *memo = box->Memo1;
        QFont smaller = memo->font();
        smaller.setPointSizeF(7);
        memo->setFont(smaller);
        EXPECT_EQ(memo->lineHeight(), QFontMetrics(smaller).lineSpacing());
        const QString first = guitest::taskLines().first();
        const QRect start = memo->characterRect({0, 0});
        const QRect end = memo->characterRect({0, static_cast<Int64>(first.toStdString().size())});
        EXPECT_NEAR(end.left() - start.left(), QFontMetricsF(smaller).horizontalAdvance(first), 1.0);
        QTest::mouseClick(box->OKButton, Qt::LeftButton);
    });
}

// A font wider or taller than the one the box was made for, as another system
// lends: the memo, which cannot scroll, sets its letters closer and then smaller
// until the whole task shows.
struct WiderFontCase {
    const char *name;
    int letterSpacing; // percent of the font's own
    qreal pointSize;   // the box's font is 8 pt
};

class AboutBoxFonts : public AboutBoxFixture, public ::testing::WithParamInterface<WiderFontCase> {};

TEST_P(AboutBoxFonts, ShowTheWholeTask)
{
    const WiderFontCase c = GetParam();
    openAbout([&](TAboutBox *box) {
        QFont wider = box->Memo1->font();
        wider.setLetterSpacing(QFont::PercentageSpacing, c.letterSpacing);
        wider.setPointSizeF(c.pointSize);
        box->Memo1->setFont(wider);
        expectEveryRowWhole(box->Memo1);
        QTest::mouseClick(box->OKButton, Qt::LeftButton);
    });
}

INSTANTIATE_TEST_SUITE_P(Table, AboutBoxFonts,
                         ::testing::Values(WiderFontCase{"WiderByAFewPixelsARow", 102, 8},
                                           WiderFontCase{"WiderByAnEighth", 112, 8},
                                           WiderFontCase{"WiderAndTaller", 108, 9},
                                           WiderFontCase{"TwiceAsLarge", 100, 16}),
                         [](const auto &info) { return std::string(info.param.name); });

// A memo that can scroll keeps its font whatever its text: the main window's list.
TEST_F(AboutBoxFixture, AMemoThatScrollsKeepsItsFont)
{
    TMemo *list = Form1->Memo1;
    click(Form1->Button1);
    EXPECT_EQ(list->lineHeight(), QFontMetrics(list->font()).lineSpacing());
    openAbout([](TAboutBox *box) {
        TMemo *memo = box->Memo1;
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        QFont larger = memo->font();
        larger.setPointSizeF(16);
        memo->setFont(larger);
        EXPECT_EQ(memo->lineHeight(), QFontMetrics(larger).lineSpacing());
        QTest::mouseClick(box->OKButton, Qt::LeftButton);
    });
}

TEST_F(AboutBoxFixture, OpeningTwiceShowsTheSameAndNoBoxOutlivesItsClosing)
{
    QStringList first, second;
    EXPECT_TRUE(openAbout([&](TAboutBox *box) {
        first = memoLines(box);
        box->Memo1->Lines()->Add("typed by the user");
        QTest::mouseClick(box->OKButton, Qt::LeftButton);
    }));
    EXPECT_EQ(AboutBox, nullptr);
    EXPECT_EQ(liveBoxes(), 0);
    EXPECT_TRUE(openAbout([&](TAboutBox *box) {
        second = memoLines(box);
        QTest::mouseClick(box->OKButton, Qt::LeftButton);
    }));
    EXPECT_EQ(first, kTaskLines);
    EXPECT_EQ(second, kTaskLines);
    EXPECT_EQ(liveBoxes(), 0);
}

TEST_F(AboutBoxFixture, MainWindowTakesNoInputWhileTheBoxIsOpen)
{
    openAbout([this](TAboutBox *box) {
        // Through the window system, as a user's click and key press come.
        QWindow *mainWindow = Form1->windowHandle();
        QTest::mouseClick(mainWindow, Qt::LeftButton, {},
                          Form1->Button1->mapTo(Form1, Form1->Button1->rect().center()));
        QTest::mouseClick(mainWindow, Qt::LeftButton, {},
                          Form1->StaticText7->mapTo(Form1, Form1->StaticText7->rect().center()));
        QTest::keyClick(mainWindow, Qt::Key_A);
        EXPECT_EQ(Stream, nullptr) << "Fill ran behind the modal box";
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box, AboutBox) << "a second box opened";
        EXPECT_EQ(liveBoxes(), 1);
    });
    EXPECT_EQ(Stream, nullptr);
}

struct KeyCase {
    const char *name;
    bool inMemo;
    Qt::Key key;
    bool closes;
};

using zerkol::test::operator<<;

class AboutBoxKeys : public AboutBoxFixture, public testing::WithParamInterface<KeyCase> {};

TEST_P(AboutBoxKeys, CloseOnlyThroughTheOkButton)
{
    const KeyCase c = GetParam();
    const bool closed = openAbout([&](TAboutBox *box) {
        if (c.inMemo)
            QTest::mouseClick(box->Memo1->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
        QWidget *target = c.inMemo ? static_cast<QWidget *>(box->Memo1) : box->OKButton;
        ASSERT_EQ(QApplication::focusWidget(), target);
        QTest::keyClick(QApplication::focusWidget(), c.key);
    });
    EXPECT_EQ(closed, c.closes);
    EXPECT_EQ(liveBoxes(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, AboutBoxKeys,
                         testing::Values(KeyCase{"EnterOnOk", false, Qt::Key_Return, true},
                                         KeyCase{"KeypadEnterOnOk", false, Qt::Key_Enter, true},
                                         KeyCase{"SpaceOnOk", false, Qt::Key_Space, true},
                                         KeyCase{"EscapeDoesNothing", false, Qt::Key_Escape, false},
                                         KeyCase{"EnterInTheMemoStaysThere", true, Qt::Key_Return, false},
                                         KeyCase{"EscapeInTheMemo", true, Qt::Key_Escape, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(AboutBoxFixture, TitleBarCloseButtonClosesAndChangesNothing)
{
    QTest::mouseClick(Form1->Button1, Qt::LeftButton);
    const auto size = Stream->Size();
    const auto first = Form1->Memo1->Lines()->Strings(0);
    EXPECT_TRUE(openAbout([](TAboutBox *box) { box->windowHandle()->close(); }));
    EXPECT_EQ(Stream->Size(), size);
    EXPECT_EQ(Form1->Memo1->Lines()->Strings(0), first);
    EXPECT_TRUE(Form1->Button3->Enabled());
    EXPECT_FALSE(Form1->Button2->Enabled());
}

} // namespace

