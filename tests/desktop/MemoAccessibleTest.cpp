// The memo as a screen reader reads it: through Qt's accessibility interfaces and,
// on the virtual desktop's accessibility bus (tests/desktop/run), through a client
// of the bus; editable text, read in pieces however long the text, with a stand-in
// for what a bus could not carry; the events its edits send; the program's list
// and the About box's task text.
#include <QAccessible>
#include <QClipboard>
#include <memory>

#include "DesktopTest.h"
#include "MainWindowFixture.h"
#include "MemoFixture.h"
#include "stream/ValueStream.h"
#include "vcl/MemoAccessible.h"

namespace {

using guitest::filledStream;
using guitest::valueAt;

// The memo of the fixture, with its accessible interface and the bridge on the bus.
class MemoAccessibleTest : public guitest::MemoFixture {
protected:
    void SetUp() override
    {
        MemoFixture::SetUp();
        memo->setAccessibleName("the list");
        QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 10000); // the bridge is on the bus
        iface = QAccessible::queryAccessibleInterface(memo);
        ASSERT_NE(iface, nullptr);
        t = iface->textInterface();
        ASSERT_NE(t, nullptr) << "the memo lost its text interface";
    }
    void TearDown() override { vcl::MemoAccessible::textLimit = vcl::MemoAccessible::kTextLimit; }

    QAccessibleInterface *iface = nullptr;
    QAccessibleTextInterface *t = nullptr;
};

// The lines of a multi-line text, the empty line after a last line break not counted.
QStringList linesOf(QString text)
{
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

QString wholeText(QAccessibleInterface *iface)
{
    QAccessibleTextInterface *text = iface->textInterface();
    EXPECT_NE(text, nullptr) << "the memo lost its text interface";
    return text ? text->text(0, text->characterCount()) : QString();
}

TEST_F(MemoAccessibleTest, IsEditableTextReadAndChangedByOffsets)
{
    setText("one\nПривет мир\nthree");
    memo->setCaretPos({7, 1});
    EXPECT_EQ(iface->role(), QAccessible::EditableText);
    EXPECT_TRUE(iface->state().editable);
    EXPECT_TRUE(iface->state().multiLine);
    EXPECT_EQ(t->characterCount(), 20);
    EXPECT_EQ(t->cursorPosition(), 11);
    EXPECT_EQ(t->text(4, 10), "Привет");
    EXPECT_EQ(iface->text(QAccessible::Value), "one\nПривет мир\nthree");

    int start = 0, end = 0;
    EXPECT_EQ(t->textAtOffset(6, QAccessible::LineBoundary, &start, &end), "Привет мир\n");
    EXPECT_EQ(start, 4);
    EXPECT_EQ(end, 15);
    EXPECT_EQ(t->textBeforeOffset(6, QAccessible::LineBoundary, &start, &end), "one\n");
    EXPECT_EQ(t->textAfterOffset(6, QAccessible::LineBoundary, &start, &end), "three");
    EXPECT_EQ(start, 15);
    EXPECT_EQ(t->textAtOffset(12, QAccessible::WordBoundary, &start, &end), "мир");
    EXPECT_EQ(start, 11);
    EXPECT_EQ(t->textAtOffset(5, QAccessible::CharBoundary, &start, &end), "р");
    EXPECT_EQ(t->textAfterOffset(13, QAccessible::CharBoundary, &start, &end), "\n");
    EXPECT_EQ(t->textBeforeOffset(15, QAccessible::CharBoundary, &start, &end), "\n");

    t->setSelection(0, 4, 10);
    EXPECT_EQ(memo->SelText(), "Привет");
    EXPECT_EQ(t->selectionCount(), 1);
    t->selection(0, &start, &end);
    EXPECT_EQ(start, 4);
    EXPECT_EQ(end, 10);
    t->setCursorPosition(3);
    EXPECT_EQ(memo->caretPos(), QPoint(3, 0));
    EXPECT_EQ(t->selectionCount(), 0);

    const QRect r = t->characterRect(4);
    EXPECT_GT(r.width(), 0);
    EXPECT_EQ(t->offsetAtPoint(r.center()), 4);

    QAccessibleEditableTextInterface *e = iface->editableTextInterface();
    ASSERT_NE(e, nullptr);
    e->replaceText(4, 10, "Hello");
    EXPECT_EQ(wholeText(iface), "one\nHello мир\nthree");
    e->deleteText(0, 4);
    EXPECT_EQ(wholeText(iface), "Hello мир\nthree");
    QTest::keyClick(memo, Qt::Key_Z, Qt::ControlModifier); // an edit like any other
    EXPECT_EQ(wholeText(iface), "one\nHello мир\nthree");
}

TEST_F(MemoAccessibleTest, TenMillionLinesAreReadInPieces)
{
    constexpr Integer count = 10'000'000;
    std::unique_ptr<TMemoryStream> stream(filledStream(count));
    TMemoryStream *s = stream.get();
    ListStream(s, memo->Lines(), count);

    Int64 expected = 0;
    for (Int64 i = 0; i < count; ++i)
        expected += static_cast<Int64>(IntToStr(valueAt(s, i)).size()) + 3; // "; " and the line break
    EXPECT_EQ(t->characterCount(), expected);
    EXPECT_TRUE(iface->text(QAccessible::Value).isEmpty());

    QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(memo, Qt::Key_Up);
    int start = 0, end = 0;
    const QString last = t->textAtOffset(t->cursorPosition(), QAccessible::LineBoundary, &start, &end);
    EXPECT_EQ(last.toStdString(), IntToStr(valueAt(s, count - 1)) + "; \n");
    EXPECT_EQ(end, expected);
    EXPECT_EQ(t->text(start, end), last);
}

// Once caught: the whole text in one answer grew past the accessibility bus's
// message limit, and the bus cut the program off for good.
TEST_F(MemoAccessibleTest, NoAnswerIsLongerThanThePieceLimit)
{
    vcl::MemoAccessible::textLimit = 1000;
    std::string line(2500, 'x');
    for (int i = 0; i < 4; ++i)
        memo->Lines()->Add(line);
    EXPECT_EQ(t->text(0, -1).size(), 1000);
    EXPECT_EQ(t->text(0, t->characterCount()), QString(1000, u'x'));
    EXPECT_EQ(t->text(2000, 2600), QString(500, u'x') + u'\n' + QString(99, u'x'));
    int start = 0, end = 0;
    EXPECT_EQ(t->textAtOffset(0, QAccessible::NoBoundary, &start, &end).size(), 1000);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 1000);
    EXPECT_EQ(t->textAtOffset(2600, QAccessible::LineBoundary, &start, &end), QString(1000, u'x'));
    EXPECT_EQ(start, 2501);
    EXPECT_EQ(end, 3501);
    EXPECT_EQ(t->textAtOffset(4000, QAccessible::LineBoundary, &start, &end), QString(1000, u'x'));
    EXPECT_EQ(start, 3500) << "the piece of a long line around the offset";
    EXPECT_EQ(end, 4500);
    EXPECT_EQ(t->textAtOffset(4900, QAccessible::LineBoundary, &start, &end), QString(999, u'x') + u'\n');
    EXPECT_EQ(start, 4002) << "up to the line's end";
    EXPECT_TRUE(iface->text(QAccessible::Value).size() <= 1000);
}

// Once caught: a NUL ended the text where the bus carried it.
TEST_F(MemoAccessibleTest, ANulReadsAsTheSymbolForNull)
{
    memo->Lines()->Add(std::string("a\0b", 3));
    EXPECT_EQ(t->characterCount(), 4);
    EXPECT_EQ(t->text(0, 4), QStringLiteral("a\u2400b\n"));
    int start = 0, end = 0;
    EXPECT_EQ(t->textAtOffset(0, QAccessible::LineBoundary, &start, &end), QStringLiteral("a\u2400b\n"));
    EXPECT_EQ(t->textAtOffset(1, QAccessible::CharBoundary, &start, &end), QStringLiteral("\u2400"));
    EXPECT_EQ(iface->text(QAccessible::Value), QStringLiteral("a\u2400b\n"));
}

// Once caught: every accessibility call laid out a whole long line again.
TEST_F(MemoAccessibleTest, ALineOfTenMillionCharactersIsReadAroundTheCaret)
{
    memo->Lines()->Add(std::string(10'000'000, '7') + " end");
    QTest::keyClick(memo, Qt::Key_Up);
    QTest::keyClick(memo, Qt::Key_End);
    EXPECT_EQ(t->cursorPosition(), 10'000'004);
    int start = 0, end = 0;
    EXPECT_EQ(t->textAtOffset(10'000'002, QAccessible::WordBoundary, &start, &end), "end");
    EXPECT_EQ(start, 10'000'001);
    EXPECT_EQ(t->textAtOffset(10'000'003, QAccessible::CharBoundary, &start, &end), "d");
    const QRect r = t->characterRect(10'000'003);
    ASSERT_FALSE(r.isNull());
    EXPECT_TRUE(
        QRect(memo->viewport()->mapToGlobal(QPoint()), memo->viewport()->size()).contains(r.center()));
    EXPECT_EQ(t->offsetAtPoint(r.center()), 10'000'003);
    EXPECT_TRUE(t->characterRect(0).isNull()) << "the line's start is far out of view";
}

// Once caught: the whole list in one answer, past the bus's 128 MiB message limit,
// cut the program off the bus for good. A client's read now gets a piece, and the
// program answers the next read as well.
TEST_F(MemoAccessibleTest, AClientReadsTheListInPiecesAndStaysConnected)
{
    vcl::MemoAccessible::textLimit = 5000;
    TMemoryStream *stream = nullptr;
    FillStream(stream, 100'000, 255);
    std::unique_ptr<TMemoryStream> owned(stream);
    ListStream(stream, memo->Lines(), 100'000);
    const QString out =
        desktoptest::runAlongside("/usr/bin/python3", {desktoptest::kSourceDir + "/read_text.py",
                                                       QString::number(QCoreApplication::applicationPid()),
                                                       "the list", "0", "-1", "3"});
    const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << out.toStdString();
    EXPECT_EQ(lines[0],
              "count " + QString::number(
                             QAccessible::queryAccessibleInterface(memo)->textInterface()->characterCount()));
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(lines[i], "read 5000");
}

// --- In the program's windows ---------------------------------------------------

class MemoInTheWindows : public guitest::MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 10000); // the bridge is on the bus
    }
};

// Once skipped while the memo was being rewritten, which would have hidden its loss.
TEST_F(MemoInTheWindows, TheListReadsTheValuesAsEditableText)
{
    QAccessibleInterface *memo = QAccessible::queryAccessibleInterface(Form1->Memo1);
    ASSERT_NE(memo, nullptr);
    ASSERT_NE(memo->textInterface(), nullptr) << "the list lost its text interface";
    EXPECT_EQ(memo->role(), QAccessible::EditableText);
    EXPECT_TRUE(memo->state().focusable);
    EXPECT_TRUE(memo->state().editable);
    EXPECT_EQ(linesOf(wholeText(memo)), QStringList{QString()}) << "a new list reads one empty line";

    Form1->SpinEdit1->SetValue(5);
    QTest::mouseClick(Form1->Button1, Qt::LeftButton);
    QStringList expected;
    for (Integer v : streamValues())
        expected << QString::fromStdString(IntToStr(v) + "; ");
    EXPECT_EQ(linesOf(wholeText(memo)), expected);
}

TEST_F(MemoInTheWindows, TheAboutBoxesMemoReadsTheTaskLines)
{
    withAboutBox([] { QTest::mouseClick(Form1->StaticText7, Qt::LeftButton); },
                 [](TAboutBox *box) {
                     QAccessibleInterface *memo = QAccessible::queryAccessibleInterface(box->Memo1);
                     ASSERT_NE(memo, nullptr);
                     ASSERT_NE(memo->textInterface(), nullptr) << "the task text lost its text interface";
                     EXPECT_TRUE(memo->state().readOnly);
                     EXPECT_EQ(linesOf(wholeText(memo)), guitest::taskLines());
                 });
}

// Typing and deleting in the list is heard as the text it inserts and removes.
TEST_F(MemoInTheWindows, EditsInTheListAreHeardAsInsertedAndRemovedText)
{
    static QStringList heard;
    heard.clear();
    const auto previous = QAccessible::installUpdateHandler([](QAccessibleEvent *event) {
        if (event->type() == QAccessible::TextInserted)
            heard << "+" + static_cast<QAccessibleTextInsertEvent *>(event)->textInserted();
        else if (event->type() == QAccessible::TextRemoved)
            heard << "-" + static_cast<QAccessibleTextRemoveEvent *>(event)->textRemoved();
    });
    Form1->Memo1->setFocus();
    QTest::keyClicks(Form1->Memo1, "ab");
    QTest::keyClick(Form1->Memo1, Qt::Key_Backspace);
    QTest::keyClick(Form1->Memo1, Qt::Key_Z, Qt::ControlModifier);
    QAccessible::installUpdateHandler(previous);
    EXPECT_EQ(heard, (QStringList{"+a", "+b", "-b", "+b"}));
}

} // namespace
