// The main window driven through its real widgets: commands, enabling, errors,
// focus and anchors.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

#include "CaseName.h"
#include "MainWindowFixture.h"

namespace {

// Drives the window's buttons and compares three views of one state: the values in Stream, the
// lines of the list and the four result labels. Button1 fills Stream from the two spin edits and
// lists it, Button3 searches it into MinMax and the labels, and Button2 swaps the two values
// found, lists the stream and searches again. A swap therefore needs a fill and then a search
// before it. Expected lines and labels are worked out from streamValues() after the command, so
// the tests depend on no particular fill values.
class MainWindow : public guitest::MainWindowFixture {
protected:
    void setCount(const QString &text) { setField(Form1->SpinEdit1, text); }
    void setMaximum(const QString &text) { setField(Form1->SpinEdit2, text); }
    // Goes in as text, not as a number, so that a test can enter what a number could not express,
    // such as "abc" or an empty field.
    void setField(TSpinEdit *field, const QString &text) { field->SetText(text.toStdString()); }

    // The button numbers do not follow the order of use: Button1 fills, Button3 finds, Button2
    // swaps.
    bool findEnabled() const { return Form1->Button3->Enabled(); }
    bool swapEnabled() const { return Form1->Button2->Enabled(); }

    // The first minimum and maximum of a list of values, as the window must show them.
    static std::vector<String> expectedLabels(const std::vector<Integer> &v)
    {
        // Index 0 is the first candidate for both, so v must hold at least one value. The test
        // with an empty stream compares with empty strings instead of calling this.
        size_t lo = 0, hi = 0;
        for (size_t i = 1; i < v.size(); ++i) {
            // The strict comparison keeps the earliest of equal values. For {3, 1, 1, 3} lo ends
            // at 1 and hi stays 0, which gives "1", "4", "3", "0".
            if (v[i] < v[lo])
                lo = i;
            if (v[i] > v[hi])
                hi = i;
        }
        // Positions are byte offsets into the stream, four bytes a value, so index 3 is shown as
        // 12. The order is minimum, its position, maximum, its position.
        return {IntToStr(v[lo]), IntToStr(static_cast<Integer>(lo * 4)), IntToStr(v[hi]),
                IntToStr(static_cast<Integer>(hi * 4))};
    }
    static std::vector<String> linesOf(const std::vector<Integer> &v)
    {
        std::vector<String> out;
        // Each value has its own line, with a semicolon and a blank after it: {5, 7} becomes "5; "
        // and "7; ".
        for (Integer x : v)
            out.push_back(IntToStr(x) + "; ");
        return out;
    }
};

TEST_F(MainWindow, StartsEmptyWithDefaultsAndOnlyFillEnabled)
{
    EXPECT_EQ(Form1->Caption(), "Зерколь");
    EXPECT_EQ(Form1->size(), QSize(526, 373));
    EXPECT_EQ(Form1->pos(), QPoint(192, 111));
    // The list starts with one empty line, not with none; a fill with count zero is what leaves it
    // without lines.
    ASSERT_EQ(Form1->Memo1->Lines()->Count(), 1);
    EXPECT_EQ(Form1->Memo1->Lines()->Strings(0), "");
    EXPECT_EQ(labels(), (std::vector<String>{"", "", "", ""}));
    EXPECT_EQ(Form1->SpinEdit1->Value(), 200);
    EXPECT_EQ(Form1->SpinEdit2->Value(), 255);
    EXPECT_TRUE(Form1->Button1->Enabled());
    EXPECT_FALSE(findEnabled());
    EXPECT_FALSE(swapEnabled());
    // The stream object does not exist until Button1 is first clicked, so the tests use Stream
    // only after a fill.
    EXPECT_EQ(Stream, nullptr);
}

TEST_F(MainWindow, ShowsEveryCaptionAsDesigned)
{
    const std::pair<QString, QString> captions[] = {{"StaticText1", "Число элементов:"},
                                                    {"StaticText2", "Максимум:"},
                                                    {"StaticText3", "Минимум:"},
                                                    {"StaticText4", "Максимум:"},
                                                    {"StaticText5", "Позиция:"},
                                                    {"StaticText6", "Позиция:"},
                                                    {"StaticText7", "Zu"},
                                                    {"Button1", "Заполнить поток "},
                                                    {"Button2", "Поменять местами"},
                                                    {"Button3", "Найти минимум и максимум"}};
    // The comparison is exact, so the blank that ends Button1's caption counts.
    for (const auto &[name, text] : captions) {
        auto *w = Form1->findChild<QWidget *>(name);
        ASSERT_NE(w, nullptr) << name.toStdString();
        // Reading the property by name lets one loop cover both static texts and buttons. A widget
        // without such a property would give an empty string and fail the comparison.
        EXPECT_EQ(w->property("text").toString(), text) << name.toStdString();
    }
    EXPECT_EQ(Form1->GroupBox1->Caption(), "Исходные данные");
    EXPECT_EQ(Form1->GroupBox2->Caption(), "Результаты");
    EXPECT_EQ(Form1->font().family(), QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(Form1->font().pointSize(), 8);
    // Set in the first font standing in for it that is installed, the narrow one the
    // boxes are laid out for, not in whatever fontconfig finds closest to the name.
    const QString caption = QStringLiteral("Найти минимум и максимум");
    // family() reports the font that was asked for, not the one used to draw, so the width of a
    // long caption is compared instead.
    EXPECT_EQ(QFontMetrics(Form1->font()).horizontalAdvance(caption),
              QFontMetrics(QFont(QStringLiteral("Liberation Sans"), 8)).horizontalAdvance(caption));
}

TEST_F(MainWindow, FillAndFindWithTheDefaults)
{
    click(Form1->Button1);
    ASSERT_NE(Stream, nullptr);
    // 200 values of four bytes each.
    EXPECT_EQ(Stream->Size(), 800);
    const auto values = streamValues();
    EXPECT_EQ(lines(), linesOf(values));
    for (Integer v : values) {
        EXPECT_GE(v, 0);
        // The maximum in the field is itself excluded: 255 allows 0 to 254.
        EXPECT_LE(v, 254);
    }
    EXPECT_TRUE(findEnabled());
    EXPECT_FALSE(swapEnabled());

    click(Form1->Button3);
    EXPECT_EQ(labels(), expectedLabels(values));
    // Both positions are byte offsets. A value starts at a multiple of 4, and the last of 200
    // starts at 199 * 4 = 796.
    EXPECT_EQ(MinMax.MinPos % 4, 0);
    EXPECT_LE(MinMax.MaxPos, 796);
    EXPECT_TRUE(swapEnabled());
}

TEST_F(MainWindow, FillWithCountZeroEmptiesTheListAndFindDoesNothing)
{
    setCount("0");
    click(Form1->Button1);
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(Stream->Size(), 0);
    // Find is enabled by the fill even when there is nothing to search. The click on it must then
    // leave the labels empty and Swap disabled, as no positions were found.
    EXPECT_TRUE(findEnabled());
    click(Form1->Button3);
    EXPECT_EQ(labels(), (std::vector<String>{"", "", "", ""}));
    EXPECT_FALSE(swapEnabled());
}

TEST_F(MainWindow, FillAgainDisablesSwapAndKeepsTheOldResult)
{
    click(Form1->Button1);
    click(Form1->Button3);
    const auto shown = labels();
    // The labels go on showing the search of the previous content, while Swap has to wait for a
    // search of the new one.
    click(Form1->Button1);
    EXPECT_FALSE(swapEnabled());
    EXPECT_TRUE(findEnabled());
    EXPECT_EQ(labels(), shown);
}

TEST_F(MainWindow, SwapListsTheCountNowInTheFieldAndSearchesAgain)
{
    setCount("5");
    click(Form1->Button1);
    click(Form1->Button3);
    auto values = streamValues();
    ASSERT_EQ(values.size(), 5u);
    // The values of the search before the swap trade places (the one after it
    // may find its first minimum or maximum elsewhere when a value repeats).
    const TMinMax found = MinMax;
    // Changes the field without a new fill: the stream keeps its five values, and only the listing
    // made by the swap uses the 8.
    setCount("8");
    click(Form1->Button2);

    // Byte positions become indexes when divided by four, so a MaxPos of 16 is the fifth value. If
    // all values are equal, both positions are the same and nothing changes.
    std::swap(values[static_cast<size_t>(found.MinPos / 4)], values[static_cast<size_t>(found.MaxPos / 4)]);
    const auto after = streamValues();
    ASSERT_EQ(after, values) << "a swap must change only the two values and not grow the stream";
    auto expectedLines = linesOf(after);
    // Eight lines are asked for and five values exist, so lines six to eight repeat the fifth.
    for (int i = 0; i < 3; ++i)
        expectedLines.push_back(expectedLines.back());
    EXPECT_EQ(lines(), expectedLines);
    EXPECT_EQ(labels(), expectedLabels(after));
    EXPECT_TRUE(swapEnabled());
}

TEST_F(MainWindow, SwapRepeatedKeepsExchangingTheFirstMinimumAndMaximum)
{
    setCount("30");
    // With a maximum of 10 only 0 to 9 can occur, so 30 values are certain to contain repeats,
    // which is where taking the first minimum and maximum matters.
    setMaximum("10");
    click(Form1->Button1);
    click(Form1->Button3);
    auto model = streamValues();
    for (int round = 0; round < 5; ++round) {
        const auto shown = expectedLabels(model);
        // The labels give byte offsets as text; divided by four they index the model.
        const size_t lo = std::stoul(shown[1]) / 4, hi = std::stoul(shown[3]) / 4;
        const Integer mn = model[lo], mx = model[hi];
        // The model is carried from round to round and not read again from the stream, so a wrong
        // swap shows at once. With repeats the positions can move: {9, 5, 9, 0} becomes {0, 5, 9,
        // 9} and then {9, 5, 0, 9}, as the first maximum is now at index 2.
        model[hi] = mn;
        model[lo] = mx;
        click(Form1->Button2);
        EXPECT_EQ(streamValues(), model) << "round " << round;
        EXPECT_EQ(lines(), linesOf(model));
        EXPECT_EQ(labels(), expectedLabels(model));
    }
}

struct FieldTextCase {
    // Becomes part of the test's name, so it may hold only letters and digits and must be unique
    // in the table.
    const char *name;
    const char *count;
    const char *maximum;
    // Expected size of the stream in bytes, four times the count that the text is read as.
    Int64 size;
    // Set where the maximum leaves 0 as the only possible value; when false the values are not
    // checked.
    bool allZero;
};

using zerkol::test::operator<<;

class MainWindowFieldText : public MainWindow, public testing::WithParamInterface<FieldTextCase> {};

TEST_P(MainWindowFieldText, TextThatIsNotANumberReadsAsZero)
{
    const FieldTextCase c = GetParam();
    setCount(c.count);
    setMaximum(c.maximum);
    click(Form1->Button1);
    EXPECT_EQ(Stream->Size(), c.size);
    EXPECT_EQ(static_cast<Int64>(lines().size()), c.size / 4);
    if (c.allZero) {
        for (Integer v : streamValues())
            EXPECT_EQ(v, 0);
    }
}

// Text that cannot be read as a number counts as 0, while "$10" is hexadecimal 16 and gives 16 * 4
// = 64 bytes. 99999999999 does not fit in 32 bits and also reads as 0. A maximum of 0 gives zeros,
// and so does 1, because the maximum is excluded.
INSTANTIATE_TEST_SUITE_P(Table, MainWindowFieldText,
                         testing::Values(FieldTextCase{"CountJunk", "abc", "255", 0, false},
                                         FieldTextCase{"CountEmpty", "", "255", 0, false},
                                         FieldTextCase{"CountHex", "$10", "255", 64, false},
                                         FieldTextCase{"MaximumJunk", "20", "abc", 80, true},
                                         FieldTextCase{"MaximumTooBig", "20", "99999999999", 80, true},
                                         FieldTextCase{"MaximumOne", "20", "1", 80, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(MainWindow, NegativeCountShowsTheErrorBoxAndKeepsWhatWasShown)
{
    click(Form1->Button1);
    click(Form1->Button3);
    const auto shownLines = lines();
    const auto shownLabels = labels();
    // Kept to show that the failing fill empties the existing stream object and does not replace
    // it.
    const TMemoryStream *streamObject = Stream;

    setCount("-1");
    // Has to be set up before the click: the box is modal, so the click does not return until
    // something closes it.
    auto box = guitest::closeNextMessageBox();
    click(Form1->Button1);
    ASSERT_TRUE(box->seen);
    EXPECT_EQ(box->text, QStringLiteral("Out of memory while expanding memory stream."));
    EXPECT_EQ(box->title, QString::fromStdString(Application->Title()));
    EXPECT_EQ(box->icon, QMessageBox::Critical);
    EXPECT_EQ(box->buttons, QStringList{"OK"});
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the busy cursor outlived the command";

    EXPECT_FALSE(swapEnabled());
    EXPECT_TRUE(findEnabled());
    EXPECT_EQ(Stream, streamObject);
    // The 200 old values are gone from the stream although the list and the labels still show
    // them.
    EXPECT_EQ(Stream->Size(), 0);
    EXPECT_EQ(lines(), shownLines);
    EXPECT_EQ(labels(), shownLabels);

    click(Form1->Button3); // finds the stream empty
    EXPECT_EQ(labels(), shownLabels);
    EXPECT_FALSE(swapEnabled());

    // Every command still works after the box.
    setCount("7");
    click(Form1->Button1);
    EXPECT_EQ(lines().size(), 7u);
    click(Form1->Button3);
    EXPECT_EQ(labels(), expectedLabels(streamValues()));
    click(Form1->Button2);
    EXPECT_EQ(labels(), expectedLabels(streamValues()));
}

// The list holds the first of what the stream holds, one line a value, the last
// value repeated past its end; at least `atLeast` lines, and fewer than `below`.
void expectAListingOfTheStream(const std::vector<String> &shown, const std::vector<Integer> &values,
                               size_t atLeast, size_t below)
{
    EXPECT_GE(shown.size(), atLeast);
    EXPECT_LT(shown.size(), below);
    for (size_t i = 0; i < shown.size(); ++i)
        ASSERT_EQ(shown[i], IntToStr(values[std::min(i, values.size() - 1)]) + "; ") << "line " << i;
}

// Cancel in the progress window: the command stops where it was, as an error
// stops it, but no box says so. A listing stopped half-way leaves the lines it got
// to (the old ones showed a stream that is no more), and the list goes on taking
// new listings. Once caught: the old lines came back.
TEST_F(MainWindow, ACancelledListingKeepsTheLinesItGotToAndSaysNothing)
{
    // Puts an old listing and old labels in place, so that what the cancelled command replaces can
    // be told from what it keeps.
    click(Form1->Button1);
    click(Form1->Button3);
    const auto shownLines = lines();
    const auto shownLabels = labels();

    // With no delay the progress window appears at once. The setting outlives the test, so it is
    // put back before the first assertion that could leave early.
    vcl::SetProgressDelay(0);
    setCount("3000000");
    bool cancelled = false;
    // The click below does not return until the command ends. A timer with interval 0 fires
    // whenever events are processed meanwhile, which lets the test look for the progress window
    // and press Cancel from inside the command.
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget *progress = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("progress") && w->isVisible())
                progress = w;
        auto *detail = progress ? progress->findChild<QLabel *>(QStringLiteral("detail")) : nullptr;
        // The fill writes; the listing reads.
        if (cancelled || !detail || !detail->text().contains(QLatin1String("read")))
            return;
        // Set before the click, so that a tick arriving during it or after it does not cancel
        // again.
        cancelled = true;
        // The caption, without the blank it ends in.
        EXPECT_EQ(progress->findChild<QLabel *>(QStringLiteral("what"))->text(),
                  Form1->Button1->text().trimmed());
        QTest::mouseClick(progress->findChild<QPushButton *>(QStringLiteral("cancel")), Qt::LeftButton);
    });
    watch.start();
    guitest::NoMessageBox noBox;
    click(Form1->Button1);
    watch.stop();
    vcl::SetProgressDelay(vcl::kDefaultProgressDelayMs);
    ASSERT_TRUE(cancelled) << "the listing was never seen in the progress window";
    // Lets events still waiting be handled, so that a box opened late would be noticed too.
    QTest::qWait(20);
    EXPECT_EQ(noBox.seen(), QString()) << "a cancel is silent";
    EXPECT_EQ(Stream->Size(), 3'000'000 * 4) << "the fill was done before the listing";
    // At least one line and fewer than the full 3,000,000 shows that the listing was stopped part
    // of the way.
    expectAListingOfTheStream(lines(), streamValues(), 1, 3'000'000);
    EXPECT_NE(lines(), shownLines);
    EXPECT_EQ(labels(), shownLabels);
    EXPECT_FALSE(swapEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    setCount("5");
    click(Form1->Button1);
    EXPECT_EQ(lines().size(), 5u) << "the list took no listing after the cancel";
}

// A listing of more lines than the stream holds reads past its end, where a read
// moves nothing; Cancel stops it all the same.
TEST_F(MainWindow, ACancelledListingPastTheEndOfTheStreamStopsToo)
{
    setCount("5");
    click(Form1->Button1);
    click(Form1->Button3);
    const auto shownLines = lines();

    vcl::SetProgressDelay(0);
    // The swap still works on five values; only its listing is this long, and all lines after the
    // fifth repeat the last value.
    setCount("20000000");
    bool cancelled = false;
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget *progress = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("progress") && w->isVisible())
                progress = w;
        auto *detail = progress ? progress->findChild<QLabel *>(QStringLiteral("detail")) : nullptr;
        // The swap writes, the listing reads: from the start, then past the end.
        if (cancelled || !detail || detail->text() != QLatin1String("20 of 20 bytes read"))
            return;
        // The text waited for appears once all 5 * 4 = 20 bytes are read, so the cancel falls in
        // the part past the end, with the five real lines already produced.
        cancelled = true;
        QTest::mouseClick(progress->findChild<QPushButton *>(QStringLiteral("cancel")), Qt::LeftButton);
    });
    watch.start();
    guitest::NoMessageBox noBox;
    click(Form1->Button2);
    watch.stop();
    vcl::SetProgressDelay(vcl::kDefaultProgressDelayMs);
    ASSERT_TRUE(cancelled) << "the listing was never seen past the end in the progress window";
    QTest::qWait(20);
    EXPECT_EQ(noBox.seen(), QString()) << "a cancel is silent";
    EXPECT_EQ(Stream->Size(), 5 * 4) << "the swap itself was done";
    // The swapped values, not the ones the list showed before the swap.
    const auto shown = lines();
    expectAListingOfTheStream(shown, streamValues(), 5, 20'000'000);
    EXPECT_NE(std::vector<String>(shown.begin(), shown.begin() + 5), shownLines);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(MainWindow, NegativeCountBeforeAnyFillLeavesFindDisabled)
{
    setCount("-5");
    auto box = guitest::closeNextMessageBox();
    click(Form1->Button1);
    ASSERT_TRUE(box->seen);
    // Find keeps the state it had before the failed fill: disabled here, enabled where an earlier
    // fill had succeeded.
    EXPECT_FALSE(findEnabled());
    EXPECT_FALSE(swapEnabled());
    // Even a first fill that fails leaves a stream object behind, an empty one, and the list keeps
    // its single empty line.
    ASSERT_NE(Stream, nullptr);
    EXPECT_EQ(Stream->Size(), 0);
    EXPECT_EQ(lines(), (std::vector<String>{""}));
}

TEST_F(MainWindow, OpensWithTheCaretInTheListAndTabsThroughTheControls)
{
    // Key presses and focus need an active window, so nothing below would mean much without this.
    ASSERT_TRUE(guitest::activate(Form1));
    EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget *>(Form1->Memo1));

    auto tabFrom = [](QWidget *w) {
        // The key goes to whatever has the focus, so each call goes on from where the last one
        // stopped. From the list, Tab must move on and not be typed as text.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        (void)w;
        return QApplication::focusWidget();
    };
    auto owner = [](QWidget *w) -> QWidget * {
        // The spin edit's caret lives in its inner line edit.
        for (QWidget *p = w; p; p = p->parentWidget())
            if (qobject_cast<TSpinEdit *>(p))
                return p;
        return w;
    };
    // Find and Swap start disabled and are skipped.
    EXPECT_EQ(owner(tabFrom(nullptr)), Form1->SpinEdit1);
    EXPECT_EQ(owner(tabFrom(nullptr)), Form1->SpinEdit2);
    EXPECT_EQ(owner(tabFrom(nullptr)), Form1->Button1);
    EXPECT_EQ(owner(tabFrom(nullptr)), Form1->Memo1);

    // Once enabled, Swap comes before Find.
    click(Form1->Button1);
    click(Form1->Button3);
    // The clicks may have moved the focus, so the second round starts from the list again. The
    // order ends with the list as well, which closes the circle.
    Form1->Memo1->setFocus();
    const std::vector<QWidget *> order{Form1->SpinEdit1, Form1->SpinEdit2, Form1->Button1,
                                       Form1->Button2,   Form1->Button3,   Form1->Memo1};
    for (QWidget *expected : order)
        EXPECT_EQ(owner(tabFrom(nullptr)), expected) << expected->objectName().toStdString();
}

TEST_F(MainWindow, ControlsFollowTheEdgesTheyAreAnchoredTo)
{
    const int dx = 200, dy = 150;
    Form1->resize(526 + dx, 373 + dy);
    // Lets the resize take effect before any geometry is read.
    QApplication::processEvents();
    // Held at all four edges, the list keeps its corner and grows from 319 by 352 to 519 by 502.
    EXPECT_EQ(Form1->Memo1->geometry(), QRect(8, 8, 319 + dx, 352 + dy));
    // Held at the top and right, this box moves sideways only; the controls below it are held at
    // the bottom too and move both ways, with their sizes unchanged.
    EXPECT_EQ(Form1->GroupBox1->geometry(), QRect(337 + dx, 8, 182, 105));
    EXPECT_EQ(Form1->Button1->geometry(), QRect(337 + dx, 125 + dy, 185, 25));
    EXPECT_EQ(Form1->Button2->geometry(), QRect(338 + dx, 317 + dy, 185, 25));
    EXPECT_EQ(Form1->Button3->geometry(), QRect(337 + dx, 157 + dy, 185, 25));
    EXPECT_EQ(Form1->GroupBox2->geometry(), QRect(337 + dx, 189 + dy, 185, 116));
    EXPECT_EQ(Form1->StaticText7->geometry(), QRect(504 + dx, 352 + dy, 18, 17));
    // Children of the group boxes keep their places inside them.
    EXPECT_EQ(Form1->SpinEdit1->geometry(), QRect(109, 21, 65, 22));

    // Going back to the first size must restore the first places exactly, with no drift left from
    // the round trip.
    Form1->resize(526, 373);
    QApplication::processEvents();
    EXPECT_EQ(Form1->Memo1->geometry(), QRect(8, 8, 319, 352));
    EXPECT_EQ(Form1->StaticText7->geometry(), QRect(504, 352, 18, 17));
}

TEST_F(MainWindow, ControlsSitWhereDesigned)
{
    // Places are relative to the parent, so those of controls inside a group box count from that
    // box and not from the window.
    const std::pair<QWidget *, QRect> places[] = {
        {Form1->Memo1, {8, 8, 319, 352}},         {Form1->GroupBox1, {337, 8, 182, 105}},
        {Form1->SpinEdit1, {109, 21, 65, 22}},    {Form1->StaticText1, {8, 24, 97, 17}},
        {Form1->StaticText2, {8, 56, 61, 17}},    {Form1->SpinEdit2, {109, 53, 65, 22}},
        {Form1->Button1, {337, 125, 185, 25}},    {Form1->Button2, {338, 317, 185, 25}},
        {Form1->GroupBox2, {337, 189, 185, 116}}, {Form1->StaticText3, {8, 24, 55, 17}},
        {Form1->StaticText5, {8, 40, 51, 17}},    {Form1->Bevel1, {8, 60, 169, 9}},
        {Form1->StaticText4, {8, 72, 61, 17}},    {Form1->StaticText6, {8, 88, 51, 17}},
        {Form1->Button3, {337, 157, 185, 25}},    {Form1->StaticText7, {504, 352, 18, 17}}};
    for (const auto &[w, r] : places)
        EXPECT_EQ(w->geometry(), r) << w->objectName().toStdString();
    // Empty labels are three pixels wide; a shown value widens them.
    EXPECT_EQ(Form1->Label1->geometry().topLeft(), QPoint(70, 24));
    EXPECT_EQ(Form1->Label1->width(), 3);
    // The empty width had to be measured before this, since a search fills the labels.
    click(Form1->Button1);
    click(Form1->Button3);
    EXPECT_GT(Form1->Label1->width(), 3);
    EXPECT_EQ(Form1->Label4->geometry().topLeft(), QPoint(64, 88));
}

TEST_F(MainWindow, NoButtonIsTheDefault)
{
    for (auto *b : {Form1->Button1, Form1->Button2, Form1->Button3}) {
        // Both flags matter: in a dialog an auto-default button becomes the default one when it
        // takes the focus, and Enter would then press it.
        EXPECT_FALSE(b->isDefault());
        EXPECT_FALSE(b->autoDefault());
    }
}

} // namespace
