// The clipboard on a real X display (tests/desktop/run): another program's text
// pasted into the list and into a field. Any program can own the clipboard, so
// the owners here are as bad as programs get: xclip for an ordinary one, and the
// suite's own selection owner (owner/selection_owner.cpp) for one that is slow,
// endless, silent, gone, or not sending text at all.
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryFile>
#include <QTimer>
#include <fstream>
#include <memory>
#include <sys/resource.h>

#include "DesktopTest.h"
#include "MemoFixture.h"
#include "ProcStatus.h"
#include "vcl/Spin.h"
#include "vcl/StdCtrls.h"

namespace {

class Clipboard : public guitest::MemoFixture {
protected:
    void TearDown() override
    {
        if (owner_) {
            owner_->kill();
            owner_->waitForFinished();
        }
    }

    // Another program (xclip) takes the clipboard, holding `bytes` bytes of digits.
    void offerFromAnotherProgram(qsizetype bytes)
    {
        const QByteArray line("123; \n");
        QByteArray text;
        for (qsizetype n = 0; n < bytes; n += line.size())
            text += line.left(std::min(line.size(), bytes - n));
        offerFromAnotherProgram(text);
    }
    // ... holding these bytes, offered under this target alone when one is given.
    void offerFromAnotherProgram(const QByteArray &text, const QString &target = {})
    {
        file_ = std::make_unique<QTemporaryFile>();
        ASSERT_TRUE(file_->open());
        file_->write(text);
        file_->flush();
        QStringList arguments{"-quiet", "-selection", "clipboard", "-i", file_->fileName()};
        if (!target.isEmpty())
            arguments << "-t" << target;
        owner_ = std::make_unique<QProcess>();
        owner_->start("xclip", arguments);
        ASSERT_TRUE(owner_->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(!QGuiApplication::clipboard()->ownsClipboard() &&
                                     QGuiApplication::clipboard()->mimeData()->hasText(),
                                 10000);
    }
    qsizetype readBackByAnotherProgram()
    {
        return desktoptest::runAlongside("xclip", {"-selection", "clipboard", "-o"}).toUtf8().size();
    }

    // The suite's own owner takes the selection, behaving as `arguments` say
    // (owner/selection_owner.cpp lists them).
    void ownedBy(const QStringList &arguments)
    {
        owner_ = std::make_unique<QProcess>();
        owner_->start(QStringLiteral(ZERKOL_SELECTION_OWNER), arguments);
        ASSERT_TRUE(owner_->waitForStarted());
        QElapsedTimer clock;
        clock.start();
        while (!owner_->canReadLine() && owner_->state() == QProcess::Running && clock.elapsed() < 60000)
            owner_->waitForReadyRead(100);
        ASSERT_EQ(owner_->readLine(), "ready\n") << owner_->readAllStandardError().toStdString();
    }

    TSpinEdit *addField()
    {
        auto *field = new TSpinEdit(window_.get());
        field->setGeometry(220, 8, 72, 21);
        field->show();
        return field;
    }
    static QLineEdit *editOf(TSpinEdit *field)
    {
        return field->findChild<QLineEdit *>(QStringLiteral("edit"));
    }

    std::unique_ptr<QTemporaryFile> file_;
    std::unique_ptr<QProcess> owner_;
};

using guitest::onProgressWindow;
using guitest::progressWindow;

struct PaintCounter : QObject {
    explicit PaintCounter(QWidget *w) { w->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *e) override
    {
        count += e->type() == QEvent::Paint;
        return false;
    }
    int count = 0;
};

// The most the process has had resident, in bytes.
Int64 peakResident()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return Int64{usage.ru_maxrss} * 1024;
}

// ----- an ordinary owner ---------------------------------------------------------

// Once caught: a paste of more than 2^31 bytes crashed inside the toolkit's reading
// of the X selection. The memo reads another program's text itself, counting it as
// it comes; past the limit it is refused in an error box, the list keeps its text,
// and the other program goes on offering it.
TEST_F(Clipboard, APasteFromAnotherProgramPastTheLimitIsRefusedAndLosesNothing)
{
    memo->Lines()->Add("kept");
    memo->SetClipboardLimit(1'000'000);
    offerFromAnotherProgram(3'000'000); // past what fits in one X request: sent in pieces
    const auto box = guitest::closeNextMessageBox();
    QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(box->seen);
    EXPECT_EQ(box->text, "The clipboard's text is too large to paste: 3000000 bytes, at most 1000000 bytes.");
    EXPECT_EQ(memo->Lines()->Count(), 1);
    EXPECT_EQ(memo->Lines()->Strings(0), "kept");
    EXPECT_EQ(readBackByAnotherProgram(), 3'000'000) << "the other program lost its text";

    memo->SetClipboardLimit(8'000'000);
    QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(memo->store().byteCount(), 5 + 3'000'000);
    EXPECT_EQ(memo->Lines()->Strings(1), "123; ");
}

TEST_F(Clipboard, ASmallPasteFromAnotherProgramComesInWhole)
{
    offerFromAnotherProgram(60);
    QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(memo->Lines()->Count(), 10);
    EXPECT_EQ(memo->Lines()->Strings(9), "123; ");
}

// X's STRING is Latin-1; an owner that offers nothing else is read as that.
TEST_F(Clipboard, APasteOfLatin1TextComesInAsItsCharacters)
{
    offerFromAnotherProgram("caf\xe9 \xbd", "STRING");
    QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(memo->Lines()->Strings(0), "café ½");
}

// Once caught: 10^9 bytes of Latin-1 were converted with the window deaf for 3.3 s,
// and the box then said "2000000000 bytes" where 10^9 had been offered. The size is
// told before the conversion, which is not made; the box says both.
TEST_F(Clipboard, ALatin1PasteThatGrowsPastTheLimitIsRefusedBeforeItIsConverted)
{
    memo->Lines()->Add("kept");
    memo->SetClipboardLimit(1'000'000);
    offerFromAnotherProgram(QByteArray(600'000, '\xe9'), "STRING");
    const auto box = guitest::closeNextMessageBox();
    QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(box->seen);
    EXPECT_EQ(box->text,
              "The clipboard's text is too large to paste: 600000 bytes of Latin-1, 1200000 bytes as "
              "UTF-8, at most 1000000 bytes.");
    EXPECT_EQ(memo->Lines()->Count(), 1);
    EXPECT_EQ(memo->Lines()->Strings(0), "kept");
}

// ----- what is taken as text -----------------------------------------------------

struct Offered {
    const char *name;
    QStringList owner;
    const char *text;
};

class ClipboardText : public Clipboard, public testing::WithParamInterface<Offered> {};

// Once caught: an owner offering only TEXT or text/plain went through the toolkit's
// path, which pasted nothing from a slow owner. The reply's type says how its bytes
// read; TEXT and text/plain carry whatever the owner likes, most often UTF-8.
TEST_P(ClipboardText, IsReadAsTheRepliesTypeSays)
{
    ownedBy(GetParam().owner);
    QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(memo->Lines()->Strings(0), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ClipboardText,
    testing::Values(
        Offered{"Utf8String", {"--hex", "d0bcd0b8d180"}, "мир"},
        Offered{"MimeUtf8", {"--offer", "text/plain;charset=utf-8", "--hex", "d0bcd0b8d180"}, "мир"},
        Offered{"TextAsUtf8", {"--offer", "TEXT", "--hex", "636166c3a9"}, "café"},
        Offered{"TextAsLatin1", {"--offer", "TEXT", "--hex", "636166e9"}, "café"},
        Offered{"TextTypedString", {"--offer", "TEXT", "--type", "STRING", "--hex", "c3a9"}, "Ã©"},
        Offered{"PlainAsUtf8", {"--offer", "text/plain", "--hex", "d0bcd0b8d180"}, "мир"},
        Offered{"PlainAsLatin1", {"--offer", "text/plain", "--hex", "bd"}, "½"},
        // Text found past the formats the layer looks at: the text formats are asked for in turn.
        Offered{"AfterAMillionFormats", {"--formats", "1000000", "--hex", "3432"}, "42"}),
    [](const testing::TestParamInfo<Offered> &info) { return info.param.name; });

// ----- owners that fail ----------------------------------------------------------

struct Fault {
    const char *name;
    QStringList owner;
    const char *message;
};

class ClipboardFault : public Clipboard, public testing::WithParamInterface<Fault> {};

// Once caught: each of these pasted NULs as text, or nothing and said nothing, or
// kept the window deaf for as long as the owner liked. The paste ends with a box
// that says what went wrong, and nothing is pasted, not even in part.
TEST_P(ClipboardFault, EndsThePasteWithAnErrorBoxAndPastesNothing)
{
    memo->Lines()->Add("kept");
    memo->SetClipboardLimit(1'000'000);
    ownedBy(GetParam().owner);
    const Int64 residentBefore = peakResident();
    const auto box = guitest::closeNextMessageBox();
    QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(box->seen);
    EXPECT_EQ(box->text, GetParam().message);
    EXPECT_EQ(memo->Lines()->Count(), 1);
    EXPECT_EQ(memo->Lines()->Strings(0), "kept");
    // Nothing it sent past what the list keeps was held.
    EXPECT_LT(peakResident() - residentBefore, Int64{64} << 20);
}

const QStringList kInPieces{"--size", "300000", "--piece", "50000"};

INSTANTIATE_TEST_SUITE_P(
    Owners, ClipboardFault,
    testing::Values(
        Fault{"SilentAboutItsText", {"--silent-data"}, "The program holding the clipboard did not answer."},
        Fault{"StallingMidTransfer", kInPieces + QStringList{"--stall-after", "100000"},
              "The program holding the clipboard stopped answering during the paste."},
        Fault{"VanishingMidTransfer", kInPieces + QStringList{"--vanish-after", "100000"},
              "The program holding the clipboard went away during the paste."},
        Fault{"NotifyingTwice",
              {"--notify-twice"},
              "The program holding the clipboard answered one request twice."},
        Fault{"NotifyingTwiceInPieces", kInPieces + QStringList{"--notify-twice"},
              "The program holding the clipboard answered one request twice."},
        Fault{"NamingAPropertyItNeverSet",
              {"--no-property"},
              "The program holding the clipboard said it had put its text in place, and had not."},
        Fault{"SendingIntegers",
              {"--type", "INTEGER", "--size", "8"},
              "The program holding the clipboard sent INTEGER data, not text."},
        Fault{"SendingIntegersOf32Bits",
              {"--type", "INTEGER", "--format", "32", "--size", "8"},
              "The program holding the clipboard sent 32-bit data, not text."},
        Fault{"SendingTextIn16BitUnits",
              {"--format", "16", "--size", "8"},
              "The program holding the clipboard sent 16-bit data, not text."},
        // Once caught: pieces without end kept the window deaf past a minute, memory
        // to 1.3 GB; the box never came. Taken without being kept, and stopped. The
        // box once blamed the owner for sending too much; it names what the list takes.
        Fault{"Flooding",
              {"--forever", "--piece", "4000000"},
              "The clipboard's text is too large to paste: more than 1073741824 bytes, at most 1000000 "
              "bytes."}),
    [](const testing::TestParamInfo<Fault> &info) { return info.param.name; });

// ----- pieces written in more than one change ------------------------------------

struct Split {
    const char *name;
    QStringList owner;
};

class ClipboardSplitPieces : public Clipboard, public testing::WithParamInterface<Split> {};

// Once caught: an owner writing each piece as two appended halves (as the protocol
// allows) had 200,000 of its 2,000,000 bytes pasted, and no word said: the second
// half's notification found the property already taken and deleted, and was taken
// for the empty piece that ends the transfer. Halves written apart are read in
// takes of their own, and the owner waits for the deletion after the last.
TEST_P(ClipboardSplitPieces, ComeInWhole)
{
    memo->SetClipboardLimit(8'000'000);
    ownedBy(QStringList{"--size", "2000000", "--piece", "100000", "--split"} + GetParam().owner);
    guitest::NoMessageBox noBox;
    QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(noBox.seen(), "");
    EXPECT_EQ(memo->store().byteCount(), 2'000'000);
    EXPECT_EQ(memo->Lines()->Strings(memo->Lines()->Count() - 2), "123; ");
}

INSTANTIATE_TEST_SUITE_P(Halves, ClipboardSplitPieces,
                         testing::Values(Split{"WrittenTogether", {}},
                                         Split{"WrittenApart", {"--split-delay-ms", "15"}}),
                         [](const testing::TestParamInfo<Split> &info) { return info.param.name; });

// ----- a paste that takes long ---------------------------------------------------

// Once caught: a legitimate owner sending its text over seconds froze the window
// for as long. A paste past half a second is a command: its progress window shows
// the bytes so far, and the window behind it repaints.
TEST_F(Clipboard, ASlowPasteShowsItsProgressKeepsTheWindowAliveAndComesInWhole)
{
    ownedBy({"--size", "1000000", "--piece", "50000", "--delay-ms", "100"});
    PaintCounter paints(memo->viewport());
    QString detail;
    int paintsSeen = -1;
    const auto shown = onProgressWindow([&](QWidget *progress) {
        detail = progress->findChild<QLabel *>(QStringLiteral("detail"))->text();
        if (paintsSeen < 0) {
            paintsSeen = paints.count;
            memo->viewport()->update();
        }
        return paints.count > paintsSeen && !detail.startsWith(u'0');
    });
    QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(*shown) << "no progress window, or no repaint behind it";
    EXPECT_TRUE(detail.endsWith(QStringLiteral(" of 1,000,000 bytes read"))) << detail.toStdString();
    EXPECT_EQ(memo->store().byteCount(), 1'000'000);
    EXPECT_FALSE(progressWindow());
}

class ClipboardCancel : public Clipboard, public testing::WithParamInterface<bool> {};

// Once caught: an owner sending a byte every 2.5 s, under the wait for each piece,
// kept the window deaf, Esc ignored, for as long as it went on. Cancel and Esc stop
// the paste with the list as it was, and say nothing.
TEST_P(ClipboardCancel, StopsAnEndlessPasteWithTheListAsItWas)
{
    memo->Lines()->Add("kept");
    ownedBy({"--forever", "--piece", "1", "--delay-ms", "2500"});
    guitest::NoMessageBox noBox;
    const bool byEscape = GetParam();
    const auto cancelled = onProgressWindow([byEscape](QWidget *progress) {
        if (byEscape)
            QTest::keyClick(progress, Qt::Key_Escape);
        else
            QTest::mouseClick(progress->findChild<QPushButton *>(QStringLiteral("cancel")), Qt::LeftButton);
        return true;
    });
    QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(*cancelled);
    EXPECT_EQ(noBox.seen(), "");
    EXPECT_EQ(memo->Lines()->Count(), 1);
    EXPECT_EQ(memo->Lines()->Strings(0), "kept");
    // The owner is not waited on any more: another paste goes to the next owner.
    owner_->kill();
    owner_->waitForFinished();
    ownedBy({"--hex", "3432"});
    QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(memo->Lines()->Strings(0), "42kept");
}

INSTANTIATE_TEST_SUITE_P(By, ClipboardCancel, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &info) {
                             return info.param ? "Escape" : "CancelButton";
                         });

// ----- a field ------------------------------------------------------------------

// Once caught: 400 MB from xclip pasted into a field was read whole through the
// toolkit, near three times its size, before being cut to what the field keeps.
// The field reads only what it keeps, the rest of the transfer is taken without
// being held, and the paste is cut with a beep.
TEST_F(Clipboard, ABigPasteIntoAFieldReadsOnlyWhatTheFieldKeeps)
{
    TSpinEdit *field = addField();
    ownedBy({"--size", "200000000", "--piece", "4000000"});
    int beeps = 0;
    QObject::connect(field, &TSpinEdit::keyRefused, field, [&] { ++beeps; });
    const Int64 residentBefore = peakResident();
    editOf(field)->setFocus();
    editOf(field)->selectAll();
    QTest::keyClick(editOf(field), Qt::Key_V, Qt::ControlModifier);
    EXPECT_LT(peakResident() - residentBefore, Int64{16} << 20);
    EXPECT_EQ(editOf(field)->text().size(), TSpinEdit::kMaxLength);
    EXPECT_TRUE(field->Text().starts_with("123; ")) << field->Text().substr(0, 20);
    EXPECT_EQ(beeps, 1);
}

#if !defined(__SANITIZE_ADDRESS__) // it reserves terabytes of address space up front: no limit fits it

// Once caught: the same paste under an address-space limit (prlimit --as) aborted
// the program. Under a limit that the whole text does not fit, the field takes
// what it keeps and the list refuses it in an error box.
TEST_F(Clipboard, ABigPasteUnderAMemoryLimitGoesIntoAFieldAndIsRefusedByTheList)
{
    TSpinEdit *field = addField();
    ownedBy({"--size", "200000000", "--piece", "4000000"});
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &before), 0);
    const auto limit = static_cast<rlim_t>(zerkol::test::procStatusBytes("VmSize")) + (rlim_t{320} << 20);
    rlimit limited = before;
    limited.rlim_cur = std::min(limit, before.rlim_cur);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limited), 0);

    editOf(field)->setFocus();
    editOf(field)->selectAll();
    QTest::keyClick(editOf(field), Qt::Key_V, Qt::ControlModifier);
    const qsizetype kept = editOf(field)->text().size();
    memo->setFocus();
    const auto box = guitest::closeNextMessageBox();
    QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
    setrlimit(RLIMIT_AS, &before);

    EXPECT_EQ(kept, TSpinEdit::kMaxLength);
    ASSERT_TRUE(box->seen);
    EXPECT_EQ(box->text, "Out of memory while pasting.");
    EXPECT_EQ(memo->Lines()->Count(), 0);
}

// Once caught: 10^9 bytes of 0xFF offered as UTF-8 were read within the limit, then
// cleaned to three bytes each with no memory asked for: 9.57 GB at the peak, and in
// a 4 GiB memory group the process was killed and the list lost. What the cleaning
// and the list's copy will take is asked for before either is taken: under a limit
// that the read fits and they do not, the error box, nothing taken.
TEST_F(Clipboard, InvalidBytesThatWouldNotFitOnceReplacedAreRefusedBeforeTheyGrow)
{
    memo->Lines()->Add("kept");
    constexpr qsizetype kBytes = 40 << 20;
    offerFromAnotherProgram(QByteArray(kBytes, '\xff'), "UTF8_STRING");
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &before), 0);
    // Room for the read and its copy, not for three times the bytes twice over.
    const auto limit = static_cast<rlim_t>(zerkol::test::procStatusBytes("VmSize")) + (rlim_t{440} << 20);
    rlimit limited = before;
    limited.rlim_cur = std::min(limit, before.rlim_cur);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limited), 0);
    std::ofstream("/proc/self/clear_refs") << "5"; // the resident peak starts again from here
    const Int64 residentBefore = zerkol::test::procStatusBytes("VmRSS");
    const auto box = guitest::closeNextMessageBox();
    QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
    const Int64 peak = zerkol::test::procStatusBytes("VmHWM");
    setrlimit(RLIMIT_AS, &before);

    ASSERT_TRUE(box->seen);
    EXPECT_EQ(box->text, "Out of memory while pasting.");
    EXPECT_EQ(memo->Lines()->Count(), 1);
    EXPECT_EQ(memo->Lines()->Strings(0), "kept");
    EXPECT_LT(peak - residentBefore, 2 * Int64{kBytes}) << "the bytes grew before the check";
    // With the room, the same paste comes in.
    QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(memo->store().byteCount(), 5 + 3 * Int64{kBytes});
}

#endif

// The middle button pastes the primary selection, through the same reader.
TEST_F(Clipboard, AMiddleClickPastesThePrimarySelectionIntoAField)
{
    TSpinEdit *field = addField();
    ownedBy({"--selection", "PRIMARY", "--hex", "3432"});
    editOf(field)->clear();
    QTest::mouseClick(editOf(field), Qt::MiddleButton, {}, QPoint(4, 8));
    EXPECT_EQ(field->Text(), "42");
}

// ----- the context menus --------------------------------------------------------

struct MenuCase {
    const char *name;
    QStringList owner;
    bool pasteEnabled;
};

class ClipboardMenu : public Clipboard, public testing::WithParamInterface<MenuCase> {};

// Once caught: a right click on the list with an owner offering 10^6 formats froze
// the window 128 s inside the toolkit's clipboard query, writing a line for every
// format. The layer reads the formats itself, capped; an owner that does not say
// in time may have text, and the paste then says what goes wrong.
TEST_P(ClipboardMenu, PasteIsEnabledByTheOffersTheLayerReads)
{
    TSpinEdit *field = addField();
    ownedBy(GetParam().owner);
    int logLines = 0;
    static int *lines = nullptr;
    lines = &logLines;
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) { ++*lines; });
    const auto pasteEnabled = [](QWidget *target, QPoint at) {
        std::optional<bool> enabled;
        QTimer::singleShot(0, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction *action : menu->actions())
                if (action->text() == QLatin1String("&Paste"))
                    enabled = action->isEnabled();
            menu->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
        QApplication::sendEvent(target, &event);
        return enabled;
    };
    const std::optional<bool> inList = pasteEnabled(memo->viewport(), {10, 10});
    const std::optional<bool> inField = pasteEnabled(editOf(field), {4, 8});
    qInstallMessageHandler(previous);
    ASSERT_TRUE(inList.has_value() && inField.has_value()) << "no menu";
    EXPECT_EQ(*inList, GetParam().pasteEnabled);
    EXPECT_EQ(*inField, GetParam().pasteEnabled);
    EXPECT_EQ(logLines, 0);
}

INSTANTIATE_TEST_SUITE_P(Offers, ClipboardMenu,
                         testing::Values(MenuCase{"Text", {}, true},
                                         MenuCase{"OnlyAPicture", {"--offer", "image/png"}, false},
                                         MenuCase{"AMillionFormatsAndText", {"--formats", "1000000"}, true},
                                         MenuCase{"NothingSaid", {"--silent"}, true}),
                         [](const testing::TestParamInfo<MenuCase> &info) { return info.param.name; });

} // namespace
