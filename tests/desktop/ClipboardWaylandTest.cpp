// The clipboard under a Wayland compositor (tests/desktop/wayland_run starts
// sway): another program's text pasted into the list and into a field. The
// source is the suite's own (wayland_source.py), as slow, endless, silent or
// short-lived as a test asks; sway has no clipboard manager to read it first.
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <memory>
#include <optional>
#include <qpa/qwindowsysteminterface.h>
#include <sys/resource.h>

#include "DesktopTest.h"
#include "MemoFixture.h"
#include "ProcStatus.h"
#include "vcl/Spin.h"
#include "vcl/StdCtrls.h"

namespace {

class WaylandClipboard : public guitest::MemoFixture {
protected:
    void TearDown() override
    {
        if (source_) {
            source_->kill();
            source_->waitForFinished();
        }
    }

    // The suite's source takes the selection, behaving as `arguments` say
    // (wayland_source.py lists them); the window is told of it.
    void offeredBy(const QStringList &arguments)
    {
        source_ = std::make_unique<QProcess>();
        source_->start(QStringLiteral("python3"),
                       QStringList{desktoptest::kSourceDir + QStringLiteral("/wayland_source.py")} +
                           arguments);
        ASSERT_TRUE(source_->waitForStarted());
        QElapsedTimer clock;
        clock.start();
        // The window goes on reading what the compositor says meanwhile: one that
        // stops reading is cut off once its socket is full.
        while (!source_->canReadLine() && source_->state() == QProcess::Running && clock.elapsed() < 20000)
            QTest::qWait(10);
        ASSERT_EQ(source_->readLine(), "ready\n") << source_->readAllStandardError().toStdString();
        QApplication::processEvents();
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

    std::unique_ptr<QProcess> source_;
};

// The most the process has had resident, in bytes.
Int64 peakResident()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return Int64{usage.ru_maxrss} * 1024;
}

// The longest the event loop went without a turn, while it is watched.
class LoopWatch {
public:
    LoopWatch()
    {
        clock_.start();
        QObject::connect(&timer_, &QTimer::timeout,
                         [this] { longest_ = std::max(longest_, clock_.restart()); });
        timer_.start(10);
    }
    qint64 longestMs() const { return longest_; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

using guitest::onProgressWindow;
using guitest::progressWindow;

// ----- what is taken as text -----------------------------------------------------

struct Offered {
    const char *name;
    QStringList source;
    const char *text;
};

class WaylandClipboardText : public WaylandClipboard, public testing::WithParamInterface<Offered> {};

// Once caught: every paste went through the toolkit's blocking read. The layer
// reads the source itself, and the type the source names says how its bytes read.
TEST_P(WaylandClipboardText, IsReadAsTheTypeSays)
{
    offeredBy(GetParam().source);
    QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(memo->Lines()->Strings(0), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Types, WaylandClipboardText,
    testing::Values(
        Offered{"Utf8", {"--hex", "d0bcd0b8d180"}, "мир"},
        Offered{
            "Utf8CharsetInCapitals", {"--type", "text/plain;charset=UTF-8", "--hex", "d0bcd0b8d180"}, "мир"},
        Offered{"Utf8StringOfAnXProgram", {"--type", "UTF8_STRING", "--hex", "636166c3a9"}, "café"},
        Offered{"Latin1StringOfAnXProgram", {"--type", "STRING", "--hex", "636166e9"}, "café"},
        Offered{"PlainAsUtf8", {"--type", "text/plain", "--hex", "d0bcd0b8d180"}, "мир"},
        Offered{"PlainAsLatin1", {"--type", "text/plain", "--hex", "bd"}, "½"},
        // Text offered past the types the layer looks at: asked for anyway.
        Offered{"AfterFifteenHundredTypes", {"--formats", "1500", "--hex", "3432"}, "42"},
        Offered{
            "UnderAPictureFirst", {"--type", "image/png,text/plain;charset=utf-8", "--hex", "3432"}, "42"}),
    [](const testing::TestParamInfo<Offered> &info) { return info.param.name; });

TEST_F(WaylandClipboard, NothingIsPastedFromASourceWithoutText)
{
    memo->Lines()->Add("kept");
    offeredBy({"--type", "image/png"});
    guitest::NoMessageBox noBox;
    QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(noBox.seen(), "");
    EXPECT_EQ(memo->Lines()->Count(), 1);
}

// ----- sources that fail ---------------------------------------------------------

struct Fault {
    const char *name;
    QStringList source;
    const char *message;
};

class WaylandClipboardFault : public WaylandClipboard, public testing::WithParamInterface<Fault> {};

// Each of these kept the window deaf for as long as the source liked, or pasted
// what it got with no word. The paste ends with a box that says what went wrong,
// nothing is pasted, and nothing past what the list keeps was held.
TEST_P(WaylandClipboardFault, EndsThePasteWithAnErrorBoxAndPastesNothing)
{
    memo->Lines()->Add("kept");
    memo->SetClipboardLimit(1'000'000);
    offeredBy(GetParam().source);
    const Int64 residentBefore = peakResident();
    const auto box = guitest::closeNextMessageBox();
    QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(box->seen);
    EXPECT_EQ(box->text, GetParam().message);
    EXPECT_EQ(memo->Lines()->Count(), 1);
    EXPECT_EQ(memo->Lines()->Strings(0), "kept");
    EXPECT_LT(peakResident() - residentBefore, Int64{64} << 20);
}

const QStringList kInPieces{"--size", "300000", "--piece", "50000"};

INSTANTIATE_TEST_SUITE_P(
    Sources, WaylandClipboardFault,
    testing::Values(
        Fault{"SendingNothing", {"--never"}, "The program holding the clipboard did not answer."},
        Fault{"StallingMidTransfer", kInPieces + QStringList{"--stall-after", "100000"},
              "The program holding the clipboard stopped answering during the paste."},
        Fault{"VanishingMidTransfer", kInPieces + QStringList{"--vanish-after", "100000"},
              "The program holding the clipboard went away during the paste."},
        // Once caught: an endless source took the window to 4 GB within
        // seconds. Stopped one byte past the limit; the box names what the list
        // takes, not what the owner did.
        Fault{"Flooding",
              {"--forever", "--piece", "1000000"},
              "The clipboard's text is too large to paste: more than 1000000 bytes, at most 1000000 bytes."}),
    [](const testing::TestParamInfo<Fault> &info) { return info.param.name; });

// ----- a paste that takes long ---------------------------------------------------

// A legitimate source sending its text over seconds: past half a second the
// progress window shows the bytes so far, the window behind it repaints, and the
// text comes in whole.
TEST_F(WaylandClipboard, ASlowPasteShowsItsProgressKeepsTheWindowAliveAndComesInWhole)
{
    offeredBy({"--size", "1000000", "--piece", "50000", "--delay-ms", "60"});
    QString detail;
    const auto shown = onProgressWindow([&](QWidget *progress) {
        detail = progress->findChild<QLabel *>(QStringLiteral("detail"))->text();
        return !detail.startsWith(u'0');
    });
    LoopWatch loop;
    QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(*shown) << "no progress window";
    EXPECT_TRUE(detail.contains(QStringLiteral(" bytes"))) << detail.toStdString();
    EXPECT_EQ(memo->store().byteCount(), 1'000'000);
    EXPECT_LT(loop.longestMs(), 1500) << "the window went without an answer";
    EXPECT_FALSE(progressWindow());
}

// A big paste into the list: read as it comes, held once, its progress shown.
TEST_F(WaylandClipboard, ABigPasteIntoTheListShowsItsProgressAndIsHeldOnce)
{
    constexpr Int64 size = 40'000'000;
    memo->SetClipboardLimit(64'000'000);
    offeredBy({"--size", QString::number(size), "--piece", "1000000", "--delay-ms", "20"});
    const auto shown = onProgressWindow([](QWidget *) { return true; });
    const Int64 residentBefore = peakResident();
    LoopWatch loop;
    QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(*shown) << "no progress window";
    EXPECT_EQ(memo->store().byteCount(), size);
#if !defined(__SANITIZE_ADDRESS__) // its allocator holds on to what was freed
    EXPECT_LT(peakResident() - residentBefore, 3 * size) << peakResident() - residentBefore;
#endif
    EXPECT_LT(loop.longestMs(), 1500) << "the window went without an answer";
}

enum class Stop { CancelButton, Escape, WindowClosed };

class WaylandClipboardTrickle : public WaylandClipboard, public testing::WithParamInterface<Stop> {};

// Once caught: a source sending a byte every 0.8 s kept typed keys from showing
// for 17.7 s of a 20 s watch, inside the toolkit's read. The window answers
// throughout; Cancel, Esc or the desktop's close stop the paste with the list as
// it was, and say nothing.
TEST_P(WaylandClipboardTrickle, IsStoppedWithTheListAsItWas)
{
    memo->Lines()->Add("kept");
    offeredBy({"--forever", "--piece", "1", "--delay-ms", "800"});
    guitest::NoMessageBox noBox;
    const Stop stop = GetParam();
    QElapsedTimer sinceShown;
    const auto stopped = onProgressWindow([&](QWidget *progress) {
        if (!sinceShown.isValid())
            sinceShown.start();
        if (sinceShown.elapsed() < 1000) // a byte or two in
            return false;
        switch (stop) {
        case Stop::CancelButton:
            QTest::mouseClick(progress->findChild<QPushButton *>(QStringLiteral("cancel")), Qt::LeftButton);
            break;
        case Stop::Escape:
            QTest::keyClick(progress, Qt::Key_Escape);
            break;
        case Stop::WindowClosed:
            QWindowSystemInterface::handleCloseEvent(window_->windowHandle());
            break;
        }
        return true;
    });
    LoopWatch loop;
    QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(*stopped);
    EXPECT_EQ(noBox.seen(), "");
    EXPECT_LT(loop.longestMs(), 1500) << "the window went without an answer";
    EXPECT_EQ(memo->Lines()->Count(), 1);
    EXPECT_EQ(memo->Lines()->Strings(0), "kept");
    if (stop == Stop::WindowClosed)
        QTRY_VERIFY(!window_->isVisible());
}

INSTANTIATE_TEST_SUITE_P(By, WaylandClipboardTrickle,
                         testing::Values(Stop::CancelButton, Stop::Escape, Stop::WindowClosed),
                         [](const testing::TestParamInfo<Stop> &info) {
                             switch (info.param) {
                             case Stop::CancelButton:
                                 return "CancelButton";
                             case Stop::Escape:
                                 return "Escape";
                             case Stop::WindowClosed:
                                 return "WindowClosed";
                             }
                             return "";
                         });

// ----- a field --------------------------------------------------------------------

// Once caught: an endless source pasted into a field, which keeps 1,024
// characters, had the toolkit take 4.1 GB within 5 s. The field reads only what
// it keeps, and the paste is cut with a beep.
TEST_F(WaylandClipboard, AnEndlessPasteIntoAFieldReadsOnlyWhatTheFieldKeeps)
{
    TSpinEdit *field = addField();
    offeredBy({"--forever", "--piece", "1000000"});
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

// The middle button pastes the primary selection, through the same reader: an
// endless one as well.
TEST_F(WaylandClipboard, AMiddleClickPastesThePrimarySelectionIntoAField)
{
    TSpinEdit *field = addField();
    offeredBy({"--primary", "--hex", "3432"});
    editOf(field)->clear();
    QTest::mouseClick(editOf(field), Qt::MiddleButton, {}, QPoint(4, 8));
    EXPECT_EQ(field->Text(), "42");

    source_->kill();
    source_->waitForFinished();
    offeredBy({"--primary", "--forever", "--piece", "1000000"});
    const Int64 residentBefore = peakResident();
    editOf(field)->clear();
    QTest::mouseClick(editOf(field), Qt::MiddleButton, {}, QPoint(4, 8));
    EXPECT_LT(peakResident() - residentBefore, Int64{16} << 20);
    EXPECT_EQ(editOf(field)->text().size(), TSpinEdit::kMaxLength);
}

#if !defined(__SANITIZE_ADDRESS__) // it reserves terabytes of address space up front: no limit fits it

// Under a memory limit that the whole text does not fit, the field takes what it
// keeps and the list refuses the text in an error box.
TEST_F(WaylandClipboard, ABigPasteUnderAMemoryLimitGoesIntoAFieldAndIsRefusedByTheList)
{
    TSpinEdit *field = addField();
    offeredBy({"--size", "200000000", "--piece", "4000000"});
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

#endif

// ----- the context menus --------------------------------------------------------

struct MenuCase {
    const char *name;
    QStringList source;
    bool pasteEnabled;
};

class WaylandClipboardMenu : public WaylandClipboard, public testing::WithParamInterface<MenuCase> {};

// The list's menu asks the layer, which reads the offer's types itself.
TEST_P(WaylandClipboardMenu, PasteIsEnabledByTheOfferedTypes)
{
    offeredBy(GetParam().source);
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
    const QPoint at(10, 10);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, memo->viewport()->mapToGlobal(at));
    QApplication::sendEvent(memo->viewport(), &event);
    ASSERT_TRUE(enabled.has_value()) << "no menu";
    EXPECT_EQ(*enabled, GetParam().pasteEnabled);
}

INSTANTIATE_TEST_SUITE_P(Offers, WaylandClipboardMenu,
                         testing::Values(MenuCase{"Text", {}, true},
                                         MenuCase{"OnlyAPicture", {"--type", "image/png"}, false}),
                         [](const testing::TestParamInfo<MenuCase> &info) { return info.param.name; });

} // namespace
