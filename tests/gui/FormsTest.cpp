// The form binding: handlers found by name, errors kept out of the toolkit and
// reported in the error box, the busy cursor, a control's "ShortCut" key, and the
// application's title rule.
#include <QAccessible>
#include <QCursor>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <cmath>
#include <functional>
#include <qpa/qwindowsysteminterface.h>

#include "CaseName.h"
#include "GuiTest.h"
#include "vcl/Classes.h"
#include "vcl/ErrorBox.h"
#include "vcl/StdCtrls.h"
#include "vcl/WindowTies.h"

namespace {

// A form made in code the way a form description makes one.
class ProbeForm : public TForm {
    Q_OBJECT
public:
    // Sets the button up and, unless load is false, calls Loaded() at once. What Loaded() throws
    // for a bad handler name or property then leaves this constructor, which is why tests can
    // catch a bad description around the declaration of the form.
    explicit ProbeForm(const char *handler, bool load = true) : TForm(nullptr)
    {
        // The size the anchor test counts from: an 80 by 25 button at (10, 10) in a form of 200 by
        // 100.
        resize(200, 100);
        Button = new TButton(this);
        Button->setObjectName("Button");
        Button->setGeometry(10, 10, 80, 25);
        // The handler's name is an ordinary dynamic property of the button. It has to be in place
        // before Loaded() runs, since that is the step that fails for a name the form does not
        // have.
        Button->setProperty("OnClick", QString::fromLatin1(handler));
        if (load)
            Loaded();
    }
    // For forms made with load false: a test adds its own properties first and then calls this, so
    // that they are seen in the same pass as OnClick.
    void Load() { Loaded(); }

    TButton *Button;
    int clicks = 0;
    // Stays the arrow if the handler finds no override cursor, so a comparison with the busy shape
    // also fails when no cursor was set at all.
    Qt::CursorShape cursorDuringClick = Qt::ArrowCursor;
    QPixmap cursorPictureDuringClick;
    bool throwOnClick = false;

public Q_SLOTS:
    void ButtonClick()
    {
        ++clicks;
        if (QCursor *c = QApplication::overrideCursor()) {
            cursorDuringClick = c->shape();
            cursorPictureDuringClick = c->pixmap();
        }
        if (throwOnClick)
            throw EStreamError("Out of memory while expanding memory stream");
    }
    void FailsWithStandardError() { throw std::runtime_error("plain failure"); }
    void Runs()
    {
        if (onClick)
            onClick();
    }
    // A long command: values written to a stream, then read back, as Fill and
    // Find do; `whileWorking` runs once in the middle of the writing.
    void LongWork()
    {
        ++clicks;
        for (Integer i = 0; i < workValues; ++i) {
            if (i == workValues / 2 && whileWorking)
                whileWorking();
            stream.Write(&i, sizeof i);
            ++written;
        }
        // Read it back, over and over while `readMore` asks for it (for a few seconds at most).
        QElapsedTimer reading;
        reading.start();
        do {
            stream.SetPosition(0);
            for (Integer i = 0, v = 0; i < workValues; ++i)
                stream.Read(&v, sizeof v);
        } while (readMore && readMore() && reading.elapsed() < 20'000);
        finished = true;
    }

public:
    TMemoryStream stream;
    Integer workValues = 0;
    Integer written = 0;
    bool finished = false;
    std::function<void()> whileWorking;
    std::function<bool()> readMore;
    std::function<void()> onClick;
};

// Shows the progress window after no delay, for the length of a test.
class ProgressAtOnce {
public:
    // The delay is a setting shared by the whole program, so it is set here and put back in the
    // destructor. That also covers a test that returns early from a failed ASSERT.
    ProgressAtOnce() { vcl::SetProgressDelay(0); }
    ~ProgressAtOnce() { vcl::SetProgressDelay(vcl::kDefaultProgressDelayMs); }
    // A copy would put the default delay back when it was destroyed, while the test holding the
    // first object still counted on zero.
    ProgressAtOnce(const ProgressAtOnce &) = delete;
    ProgressAtOnce &operator=(const ProgressAtOnce &) = delete;
};

using guitest::onProgressWindow;
using guitest::progressWindow;

// Clicks twice, so a handler that was connected two times (4 runs) or that worked just once (1
// run) would both be noticed.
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
        // The constructor is expected to throw, so the line after it is reached only when the
        // wrong name was taken.
        ProbeForm form("ButonClick");
        FAIL() << "a misspelt handler was accepted";
    } catch (const Exception &e) {
        // The message has to contain the name as it was written, so that whoever reads it can find
        // the place in the description.
        EXPECT_NE(e.Message().find("ButonClick"), String::npos) << e.Message();
    }
}

// --- The description's dynamic properties ---------------------------------------

// A property the table in Forms.h does not list, one on the wrong kind of
// object, or a value it does not take, fails at creation as a misspelt handler
// does. A misspelt Anchors value was once silently ignored.
struct BadPropertyCase {
    const char *name;
    bool onForm; // set on the form, else on the button
    const char *property;
    QVariant value;
    // Looked for anywhere in the message, so the rest of the wording may change without breaking
    // the cases.
    const char *mentioned; // what the error names
};
using zerkol::test::operator<<;

class BadDescription : public testing::TestWithParam<BadPropertyCase> {};

TEST_P(BadDescription, FailsAtCreation)
{
    const BadPropertyCase &c = GetParam();
    // Made without loading, since the bad property has to be there before Load() looks at the
    // description. The cast gives both arms of the choice below one common pointer type, as a form
    // and a button have none the compiler would pick by itself.
    ProbeForm form("ButtonClick", false);
    (c.onForm ? static_cast<QObject *>(&form) : form.Button)->setProperty(c.property, c.value);
    try {
        // The handler's name is right in this form, so an exception from here comes from the
        // property under test, or, for "OnClik", from the extra property set beside the good
        // OnClick.
        form.Load();
        FAIL() << "the form was created";
    } catch (const Exception &e) {
        EXPECT_NE(e.Message().find(c.mentioned), String::npos) << e.Message();
    }
}

// Each row breaks one thing. "akLeft|akBotom" pairs a good edge with a misspelt one, and the
// message must name the misspelt one. Position and Anchors are proper names put on the wrong kind
// of object. The row's name becomes part of the test's name, so it must be unique and free of
// blanks.
INSTANTIATE_TEST_SUITE_P(
    Table, BadDescription,
    testing::Values(
        BadPropertyCase{"UnknownProperty", false, "OnClik", QStringLiteral("ButtonClick"), "OnClik"},
        BadPropertyCase{"MisspeltAnchor", false, "Anchors", QStringLiteral("akLeft|akBotom"), "akBotom"},
        BadPropertyCase{"AnchorsOfNoEdge", false, "Anchors", QStringLiteral("right"), "Anchors"},
        BadPropertyCase{"FormsPropertyOnAControl", false, "Position", QStringLiteral("poScreenCenter"),
                        "Position"},
        BadPropertyCase{"ControlsPropertyOnTheForm", true, "Anchors", QStringLiteral("akLeft"), "Anchors"},
        BadPropertyCase{"UnknownBorderStyle", true, "BorderStyle", QStringLiteral("bsDialogue"),
                        "bsDialogue"},
        BadPropertyCase{"UnknownPosition", true, "Position", QStringLiteral("poCentre"), "poCentre"},
        BadPropertyCase{"LeftThatIsNoNumber", true, "Left", QStringLiteral("left"), "Left"},
        BadPropertyCase{"TabStopThatIsNoTruthValue", false, "TabStop", QStringLiteral("no"), "TabStop"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(FormDescription, EachPropertyDoesWhatTheTableSays)
{
    // Left unloaded until all the properties are set; they take effect together in Load().
    ProbeForm form("ButtonClick", false);
    form.setProperty("BorderStyle", QStringLiteral("bsDialog"));
    form.setProperty("Left", 40);
    form.setProperty("Top", 30);
    form.Button->setProperty("TabStop", false);
    form.Button->setProperty("Anchors", QStringLiteral("akRight|akBottom"));
    form.Load();
    EXPECT_EQ(form.pos(), QPoint(40, 30));
    // Equal minimum and maximum sizes are how a Qt window is fixed in size, which is what bsDialog
    // asks for.
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    // TabStop false takes the button out of the Tab order, but a click can still give it the
    // focus.
    EXPECT_EQ(form.Button->focusPolicy(), Qt::ClickFocus);
    // Fixed in size now; anchors still follow a resize the program makes.
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // setFixedSize moves both limits at once; a plain resize would be held to the old fixed size.
    form.setFixedSize(300, 150);
    QApplication::processEvents();
    // The form grew by 100 across and 50 down. Tied to the right and bottom edges alone, the
    // button moves by as much, from (10, 10) to (110, 60), and keeps its 80 by 25.
    EXPECT_EQ(form.Button->geometry(), QRect(110, 60, 80, 25));
}

// The busy cursor's shape: the desktop's own, but on Wayland a still picture of
// it, which the toolkit's client does not animate (an animated one crashed it).
Qt::CursorShape busyShape()
{
    return QGuiApplication::platformName() == QLatin1String("wayland") ? Qt::BitmapCursor : Qt::WaitCursor;
}

TEST(FormBinding, TheBusyCursorShowsDuringACommandAndGoesAfterIt)
{
    ProbeForm form("ButtonClick");
    form.show();
    // The click is handled before mouseClick returns, so what the handler noted can be compared
    // straight away.
    QTest::mouseClick(form.Button, Qt::LeftButton);
    EXPECT_EQ(form.cursorDuringClick, busyShape());
    // A null pointer means that no override cursor is left at all, so the command took back as
    // many as it set.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(FormBinding, OnWaylandTheBusyCursorIsTheThemesFirstPictureAtTheScreensScale)
{
    // The picture exists only where busyShape() expects a bitmap; on other platforms there is
    // nothing to measure.
    if (QGuiApplication::platformName() != QLatin1String("wayland"))
        GTEST_SKIP() << "the toolkit animates the busy cursor well elsewhere";
    ProbeForm form("ButtonClick");
    form.show();
    QTest::mouseClick(form.Button, Qt::LeftButton);
    // An ASSERT, because with another shape the picture would be null and the checks on its size
    // would tell nothing.
    ASSERT_EQ(form.cursorDuringClick, Qt::BitmapCursor);
    const QPixmap &picture = form.cursorPictureDuringClick;
    ASSERT_FALSE(picture.isNull());
    // A fractional scale is rounded up: at 1.25 the picture must be made for scale 2 and be 48
    // pixels wide, not 30.
    const qreal scale = std::ceil(qApp->devicePixelRatio());
    EXPECT_EQ(picture.devicePixelRatio(), scale);
    EXPECT_EQ(picture.width(), 24 * scale) << "the theme's size, XCURSOR_SIZE unset";
    const QImage image = picture.toImage();
    int drawn = 0;
    // Counts the pixels that are not fully transparent. For a picture of 24 by 24 more than 576 /
    // 8 = 72 of them must show, which tells a real cursor from an empty image of the right size.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            drawn += image.pixelColor(x, y).alpha() > 0;
    EXPECT_GT(drawn, image.width() * image.height() / 8) << "a picture with next to nothing in it";
}

TEST(FormBinding, AnErrorInAHandlerEndsInTheErrorBoxAndTheFormGoesOn)
{
    ProbeForm form("ButtonClick");
    form.show();
    form.throwOnClick = true;
    // Has to be set up before the click: the box opens and is closed again inside mouseClick, and
    // the test gets control back only after that.
    auto box = guitest::closeNextMessageBox();
    QTest::mouseClick(form.Button, Qt::LeftButton);
    ASSERT_TRUE(box->seen);
    // The handler's message with the full stop that vcl::ErrorBoxText puts after a letter.
    EXPECT_EQ(box->text, "Out of memory while expanding memory stream.");
    EXPECT_EQ(box->title, QString::fromStdString(Application->Title()));
    EXPECT_EQ(box->icon, QMessageBox::Critical);
    EXPECT_EQ(box->buttons, QStringList{"OK"});
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "a failed command left the busy cursor";

    form.throwOnClick = false;
    // The same form and button again, now without the error. The total is 2 because the failed
    // click was counted before it threw.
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
    // The text of what() reaches the box and gets its full stop by the same rule as the platform's
    // own errors.
    EXPECT_EQ(box->text, "plain failure.");
}

// --- Long commands -------------------------------------------------------------

TEST(LongCommand, ShowsTheProgressWindowAndCancelStopsItSilentlyWhereItWas)
{
    ProgressAtOnce soon;
    ProbeForm form("LongWork");
    form.Button->setText(QStringLiteral("&Заполнить"));
    form.workValues = 50'000'000; // far more than the test waits for
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Made before the click and asked after it, so it watches over the whole command and the short
    // wait that follows.
    guitest::NoMessageBox noBox;
    // Stays -1 if the callback does not get as far as pressing Cancel.
    Integer writtenAtCancel = -1;
    // Runs while LongWork is still on the stack below, inside the click. Returning true says that
    // the callback has done its work; a false, as in the reading test, asks for another look
    // later.
    const auto seen = onProgressWindow([&](QWidget *progress) -> bool {
        EXPECT_TRUE(progress->isModal());
        EXPECT_EQ(QApplication::activeModalWidget(), progress);
        // The progress window belongs to the form's window, which is what lets the desktop keep it
        // in front of the form.
        EXPECT_EQ(progress->windowHandle()->transientParent(), form.windowHandle());
        auto *what = progress->findChild<QLabel *>(QStringLiteral("what"));
        auto *bar = progress->findChild<QProgressBar *>(QStringLiteral("bar"));
        // ADD_FAILURE with a return, because ASSERT returns nothing and so cannot be used in a
        // lambda that returns bool. Going on would follow a null pointer.
        if (!what || !bar) {
            ADD_FAILURE() << "the progress window lacks its parts";
            return true;
        }
        // The button's caption without the "&" that marks its access key.
        EXPECT_EQ(what->text(), QStringLiteral("Заполнить")) << "what the command is";
        // With minimum and maximum both 0, a QProgressBar shows that work goes on without telling
        // how much of it is done.
        EXPECT_EQ(bar->maximum(), 0) << "a write does not know how far it goes";
        EXPECT_TRUE(progress->findChild<QLabel *>(QStringLiteral("detail"))->text().contains("written"));
        // Cancel is pointed at with an arrow; the command's window shows it is busy.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        // The busy shape is the form's own cursor here, not an override, which would cover the
        // progress window and its Cancel button too.
        EXPECT_EQ(form.cursor().shape(), busyShape());
        // Noted just before the press, as the point from which the late stop is measured.
        writtenAtCancel = form.written;
        QTest::mouseClick(progress->findChild<QPushButton *>(QStringLiteral("cancel")), Qt::LeftButton);
        return true;
    });
    QTest::mouseClick(form.Button, Qt::LeftButton);
    ASSERT_TRUE(*seen) << "no progress window";
    EXPECT_FALSE(form.finished) << "Cancel did not stop the command";
    EXPECT_GE(form.written, writtenAtCancel);
    // Allows two spans of kWorkCheckBytes after the press, turned from bytes into values. If the
    // span were 4096 bytes, the limit would be 2 * 4096 / 4 = 2048 more values. The cast keeps the
    // division signed and in 64 bits.
    EXPECT_LT(form.written, writtenAtCancel + 2 * vcl::kWorkCheckBytes / Int64{sizeof(Integer)})
        << "stopped late";
    // Written counts finished writes, so this holds only if the cancel neither cut a value in half
    // nor took back what was there.
    EXPECT_EQ(form.stream.Size(), Int64{form.written} * 4) << "the stream keeps what was written";
    EXPECT_EQ(progressWindow(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(form.cursor().shape(), Qt::ArrowCursor);
    // Lets the event loop run for a moment, so a box that was queued and not opened at once would
    // be noticed as well.
    QTest::qWait(20);
    EXPECT_EQ(noBox.seen(), QString()) << "a cancel is silent";
    // The form goes on.
    form.workValues = 10;
    // Finished is still false from the cancelled run, so a true afterwards shows that this second
    // run got to its end.
    QTest::mouseClick(form.Button, Qt::LeftButton);
    EXPECT_TRUE(form.finished);
}

// Once caught: the half second before the progress window shows was the work's
// alone, so that a paste of a gigabyte left the window system's pings unanswered
// for as long. The window system's calls are answered meanwhile; what the user
// does (a key) waits for the command's end, as under the progress window.
TEST(LongCommand, BeforeItsProgressWindowTheWindowSystemIsAnsweredAndTheUserWaits)
{
    ProbeForm form("LongWork");
    form.workValues = 1'000'000;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    bool timerRan = false, windowUp = false, working = false;
    int keysDuring = 0, keysAfter = 0;
    struct KeyCount : QObject {
        std::function<void()> seen;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::KeyPress)
                seen();
            return false;
        }
    } keys;
    keys.seen = [&] { ++(working ? keysDuring : keysAfter); };
    qApp->installEventFilter(&keys);
    form.whileWorking = [&] {
        working = true;
        QTimer::singleShot(0, &form, [&] {
            timerRan = true;
            windowUp = progressWindow() != nullptr;
        });
        QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
            form.windowHandle(), QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    };
    QElapsedTimer clock;
    form.readMore = [&] { return !timerRan && clock.elapsed() < 400; };
    clock.start();
    QTest::mouseClick(form.Button, Qt::LeftButton);
    working = false;
    EXPECT_TRUE(form.finished);
    EXPECT_TRUE(timerRan) << "the event loop had no turn before the progress window";
    EXPECT_FALSE(windowUp);
    EXPECT_EQ(keysDuring, 0) << "a key was acted on in the middle of the command";
    // Once caught: the key then waited for the window system's next event.
    QElapsedTimer waited;
    waited.start();
    while (keysAfter == 0 && waited.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    qApp->removeEventFilter(&keys);
    EXPECT_GT(keysAfter, 0) << "the key was lost";
}

TEST(LongCommand, ReadingShowsHowFarAndTheTitleBarsCloseCancels)
{
    ProgressAtOnce soon;
    ProbeForm form("LongWork");
    form.workValues = 1'000'000;
    // Keeps the reading going until it is cancelled. If the close were ignored, the 20 second
    // limit would end the command and finished would be true.
    form.readMore = [] { return true; };
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // A value the bar cannot show in its range, so the check for at least 0 also proves that the
    // callback got this far.
    int shownAt = -1;
    const auto seen = onProgressWindow([&](QWidget *progress) {
        // The reading half knows the stream's size.
        auto *bar = progress->findChild<QProgressBar *>(QStringLiteral("bar"));
        // A maximum of 0 means the command is still writing. Returning false puts the test off
        // until the reading has begun.
        if (bar->maximum() == 0)
            return false;
        shownAt = bar->value();
        EXPECT_TRUE(progress->findChild<QLabel *>(QStringLiteral("detail"))->text().contains("of"));
        // Delivered synchronously, so the close has been dealt with by the next line and the
        // window's state there is its answer to it.
        QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(
            progress->windowHandle());
        EXPECT_TRUE(progress->isVisible()) << "the window goes when the command does";
        return true;
    });
    QTest::mouseClick(form.Button, Qt::LeftButton);
    ASSERT_TRUE(*seen);
    EXPECT_GE(shownAt, 0);
    EXPECT_LE(shownAt, 1000);
    // All the values were written, so the cancel took effect in the reading half and not before.
    EXPECT_EQ(form.written, form.workValues) << "the writing was done";
    EXPECT_FALSE(form.finished) << "closing the progress window did not cancel";
}

TEST(LongCommand, TakesNoOtherInputMeanwhileButKeepsTheEventLoopGoing)
{
    ProgressAtOnce soon;
    ProbeForm form("LongWork");
    form.workValues = 1'000'000;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    int ticks = 0;
    // The reading repeats until the timer has fired three times. A timer needs the event loop, so
    // without one running inside the command the count would stay 0 and the reading would go on to
    // its time limit.
    form.readMore = [&] { return ticks < 3; };
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    // Runs after 500,000 of the 1,000,000 values. The timer is started here, so all its ticks fall
    // after this point.
    form.whileWorking = [&] {
        ticker.start();
        // A second press, as a screen reader's action would come, and the
        // desktop's close of the window: neither gets through.
        EXPECT_TRUE(progressWindow());
        // Calls the button directly, past the window system, so a modal progress window alone
        // would not hold it back.
        form.Button->click();
        QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(
            form.windowHandle());
        // Sent to the form's window at the button's place, so this press goes the way a real one
        // takes through the toolkit, unlike the call above.
        QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {}, form.Button->geometry().center());
    };
    QTest::mouseClick(form.Button, Qt::LeftButton);
    ticker.stop();
    EXPECT_TRUE(form.finished);
    // LongWork counts each start, so this would be 2 or more if either press had got through.
    EXPECT_EQ(form.clicks, 1) << "a second command ran inside the first";
    EXPECT_TRUE(form.isVisible()) << "the window closed under a running command";
    EXPECT_GT(ticks, 0) << "the event loop never ran during the command";
}

// Once titled with the program's name where its other windows have their form's
// caption, a "filler" to screen readers, and saying the caption's last blank.
TEST(LongCommand, TheProgressWindowIsADialogTitledAsItsWindow)
{
    ProgressAtOnce soon;
    ProbeForm form("LongWork");
    form.SetCaption("Зерколь");
    // Both the "&" and the blank at the end must be gone from what the progress window shows and
    // says.
    form.Button->setText(QStringLiteral("&Заполнить поток "));
    form.workValues = 50'000'000;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const auto seen = onProgressWindow([&](QWidget *progress) {
        EXPECT_EQ(progress->windowTitle(), QStringLiteral("Зерколь"));
        // The interface belongs to the toolkit's own cache and must not be deleted here.
        QAccessibleInterface *window = QAccessible::queryAccessibleInterface(progress);
        EXPECT_EQ(window->role(), QAccessible::Dialog);
        QAccessibleInterface *bar =
            QAccessible::queryAccessibleInterface(progress->findChild<QProgressBar *>(QStringLiteral("bar")));
        EXPECT_EQ(bar->role(), QAccessible::ProgressBar);
        // A screen reader gets the command's name from the bar itself, so it must match the label
        // above it.
        EXPECT_EQ(bar->text(QAccessible::Name), QStringLiteral("Заполнить поток"));
        EXPECT_EQ(progress->findChild<QLabel *>(QStringLiteral("what"))->text(),
                  QStringLiteral("Заполнить поток"));
        QTest::mouseClick(progress->findChild<QPushButton *>(QStringLiteral("cancel")), Qt::LeftButton);
        return true;
    });
    QTest::mouseClick(form.Button, Qt::LeftButton);
    ASSERT_TRUE(*seen) << "no progress window";
}

// How the desktop's close of a window reaches the program: queued by the window
// system (X11, Windows), or as the window's own close (Wayland's toplevel close).
struct DesktopCloseCase {
    const char *name;
    // A plain function pointer is enough, as the lambdas in the table capture nothing.
    void (*close)(QWindow *window);
};

class DesktopClose : public testing::TestWithParam<DesktopCloseCase> {};

// Once dropped: the window stayed and the command ran on, and the program with it.
TEST_P(DesktopClose, StopsALongCommandAsCancelDoesAndClosesTheWindowAfterIt)
{
    ProgressAtOnce soon;
    // Kept to be put back at the end. The form is the window this test closes, and closing the
    // last window would otherwise ask the whole application to quit in the middle of the test run.
    const bool quitOnLast = QGuiApplication::quitOnLastWindowClosed();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    ProbeForm form("LongWork");
    form.workValues = 50'000'000; // far more than the test waits for
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    guitest::NoMessageBox noBox;
    Integer writtenAtClose = -1;
    const auto seen = onProgressWindow([&](QWidget *) {
        writtenAtClose = form.written;
        // Closes the form's window, not the progress window, although the form is blocked by a
        // modal one at this moment.
        GetParam().close(form.windowHandle());
        return true;
    });
    QTest::mouseClick(form.Button, Qt::LeftButton);
    ASSERT_TRUE(*seen) << "no progress window";
    EXPECT_FALSE(form.finished) << "the close did not stop the command";
    // The same limit as for Cancel: two spans between checks, counted in values.
    EXPECT_LT(form.written, writtenAtClose + 2 * vcl::kWorkCheckBytes / Int64{sizeof(Integer)})
        << "stopped late";
    EXPECT_EQ(form.stream.Size(), Int64{form.written} * 4) << "the stream keeps what was written";
    EXPECT_EQ(progressWindow(), nullptr);
    // Waits with the event loop running, since the window may close only some time after the click
    // has returned.
    QTRY_VERIFY2(!form.isVisible(), "the window did not close after the command");
    EXPECT_EQ(noBox.seen(), QString()) << "a close is as silent as a cancel";
    QGuiApplication::setQuitOnLastWindowClosed(quitOnLast);
}

// Without a delivery type the first call leaves the event in the window system's queue, to be
// found when the command next runs the event loop. The second closes the window within the call
// itself.
INSTANTIATE_TEST_SUITE_P(
    Table, DesktopClose,
    testing::Values(DesktopCloseCase{"QueuedByTheWindowSystem",
                                     [](QWindow *w) { QWindowSystemInterface::handleCloseEvent(w); }},
                    DesktopCloseCase{"AsTheWindowsOwnClose", [](QWindow *w) { w->close(); }}),
    [](const auto &info) { return std::string(info.param.name); });

struct LostUnderBoxCase {
    const char *name;
    // Opens a modal window from the form's handler and says how it was answered.
    std::function<QString()> open;
    const char *answer;
};

class LostUnderBox : public testing::TestWithParam<LostUnderBoxCase> {};

QString messageBoxAnswer(QMessageBox::Icon icon, QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, "Probe", "Probe", buttons);
    return QString::number(box.exec(), 16);
}

// Another program destroyed the window under a modal box: nobody can answer the
// box now, so it counts as Cancel or No, and the window closes as the desktop's
// close closes it. Once the program ran on with no window, and a box's Yes made
// the edit it asked about.
TEST_P(LostUnderBox, TheBoxCountsAsCancelOrNoAndTheWindowCloses)
{
    const bool quitOnLast = QGuiApplication::quitOnLastWindowClosed();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    ProbeForm form("Runs");
    QString answer;
    form.onClick = [&] { answer = GetParam().open(); };
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    bool lost = false;
    QTimer::singleShot(50, &form, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr) << "no modal window open";
        vcl::CloseLostWindow(form.windowHandle());
        lost = true;
    });
    QTest::mouseClick(form.Button, Qt::LeftButton);
    EXPECT_TRUE(lost);
    EXPECT_EQ(answer, GetParam().answer);
    QTRY_VERIFY2(!form.isVisible(), "the window did not close");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    QGuiApplication::setQuitOnLastWindowClosed(quitOnLast);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LostUnderBox,
    testing::Values(
        LostUnderBoxCase{
            "QuestionCountsAsNo",
            [] { return messageBoxAnswer(QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No); },
            "10000"}, // QMessageBox::No
        LostUnderBoxCase{
            "OkOrCancelCountsAsCancel",
            [] { return messageBoxAnswer(QMessageBox::Question, QMessageBox::Ok | QMessageBox::Cancel); },
            "400000"}, // QMessageBox::Cancel
        LostUnderBoxCase{"AnErrorBoxIsAcknowledged",
                         [] { return messageBoxAnswer(QMessageBox::Critical, QMessageBox::Ok); }, "400"},
        LostUnderBoxCase{"AModalFormCountsAsCancel",
                         [] {
                             TForm modal(nullptr);
                             modal.resize(100, 50);
                             return QString::number(modal.ShowModal());
                         },
                         "2"}), // mrCancel
    [](const auto &info) { return std::string(info.param.name); });

// Makes no ProgressAtOnce, so the default delay holds. The hook looks half-way, after 50,000
// values, when a command of 400,000 bytes should still be well inside that delay.
TEST(LongCommand, AShortCommandShowsNoProgressWindow)
{
    ProbeForm form("LongWork");
    form.workValues = 100'000;
    form.show();
    bool shown = false;
    form.whileWorking = [&] { shown = progressWindow() != nullptr; };
    QTest::mouseClick(form.Button, Qt::LeftButton);
    EXPECT_TRUE(form.finished);
    EXPECT_FALSE(shown);
}

#ifndef Q_OS_WIN // no Wayland there, and the toolkit's messages go to the debugger, not stderr
// Once said twice as the program ended, by both of the Wayland client's threads.
TEST(ApplicationMessages, ABrokenWaylandConnectionIsToldOnce)
{
    // What is printed from here until GetCapturedStderr goes into the captured text and not to the
    // terminal.
    testing::internal::CaptureStderr();
    qWarning("The Wayland connection broke. Did the Wayland compositor die?");
    qWarning("The Wayland connection broke. Did the Wayland compositor die?");
    qWarning("another warning");
    const std::string said = testing::internal::GetCapturedStderr();
    size_t times = 0;
    // Starts each search one character after the last match, so the same place is not counted
    // twice.
    for (size_t at = said.find("Wayland connection broke"); at != std::string::npos;
         at = said.find("Wayland connection broke", at + 1))
        ++times;
    EXPECT_EQ(times, 1u) << said;
    EXPECT_NE(said.find("another warning"), std::string::npos) << "other messages still go out";
}
#endif

struct TitleCase {
    const char *name;
    const char *path;
    const char *title;
};

class ApplicationTitle : public testing::TestWithParam<TitleCase> {};

// Checks the function on its own, with no application or window, so any path can be tried.
TEST_P(ApplicationTitle, ComesFromTheExecutablesName)
{
    EXPECT_EQ(vcl::TitleFromExeName(GetParam().path), GetParam().title);
}

// The folder goes, then everything from the first dot on: "zerkol.exe.old" gives "zerkol", not
// "zerkol.exe". A name in capitals keeps its first letter and has the rest made small, in Cyrillic
// too, while "zerkol" does not gain a capital.
INSTANTIATE_TEST_SUITE_P(Table, ApplicationTitle,
                         testing::Values(TitleCase{"InAFolder", "/usr/bin/zerkol", "zerkol"},
                                         TitleCase{"UpperCaseWithExtension", "/opt/ZERKOL.EXE", "Zerkol"},
                                         TitleCase{"TwoDots", "zerkol.exe.old", "zerkol"},
                                         TitleCase{"OneCharacter", "Z", "Z"},
                                         TitleCase{"Cyrillic", "/tmp/ЗЕРКОЛЬ", "Зерколь"},
                                         TitleCase{"HiddenFile", "/tmp/.hidden", ""}));

struct BoxTextCase {
    const char *name;
    const char *message;
    const char *shown;
};

class ErrorBoxText : public testing::TestWithParam<BoxTextCase> {};

// The rule looks at the last character and its place in the character order, not at whether the
// sentence is finished.
TEST_P(ErrorBoxText, AddsAFullStopAfterCharactersThatSortAfterIt)
{
    EXPECT_EQ(vcl::ErrorBoxText(GetParam().message), GetParam().shown);
}

// In ASCII "!" is 33, "-" is 45 and "." is 46, so these get nothing added. Digits begin at 48 and
// "?" is 63, so "Why?" becomes "Why?." and "list 3" becomes "list 3.".
INSTANTIATE_TEST_SUITE_P(
    Table, ErrorBoxText,
    testing::Values(BoxTextCase{"Letter", "Out of memory", "Out of memory."},
                    BoxTextCase{"FullStop", "Done.", "Done."}, BoxTextCase{"QuestionMark", "Why?", "Why?."},
                    BoxTextCase{"ExclamationMark", "Stop!", "Stop!"}, BoxTextCase{"Hyphen", "a-", "a-"},
                    BoxTextCase{"Digit", "list 3", "list 3."}, BoxTextCase{"Empty", "", ""},
                    BoxTextCase{"Cyrillic", "Ошибка", "Ошибка."}));

// --- The "ShortCut" of a control in a form description ------------------------

// A form made in code the way a form description makes one.
class ShortCutForm : public TForm {
    Q_OBJECT
public:
    // Loads at once, so a key that cannot be read throws from here, as a wrong handler does in
    // ProbeForm.
    explicit ShortCutForm(const char *keys) : TForm(nullptr)
    {
        resize(200, 100);
        // The form is the parent and deletes the control with itself.
        Text = new TStaticText(this);
        Text->setObjectName("Text");
        Text->setText("?");
        Text->setProperty("OnClick", QStringLiteral("TextClick"));
        // Set beside OnClick and before Loaded(): the key has no handler of its own but runs the
        // one the click has.
        Text->setProperty("ShortCut", QString::fromLatin1(keys));
        Loaded();
    }

    TStaticText *Text;
    int clicks = 0;
    bool throwOnClick = false;

public Q_SLOTS:
    void TextClick()
    {
        // Counted before the throw, so a run that fails shows as one run.
        ++clicks;
        if (throwOnClick)
            throw EStreamError("Out of memory while expanding memory stream");
    }
};

TEST(FormShortCut, TheKeyRunsTheHandlerOnlyWhileTheControlIsEnabledAndTheFormActive)
{
    ShortCutForm form("Ctrl+F2");
    form.show();
    // A shortcut works in the active window only, so without this the later checks that nothing
    // ran would pass for the wrong reason.
    ASSERT_TRUE(guitest::activate(&form));
    QTest::keyClick(&form, Qt::Key_F2, Qt::ControlModifier);
    EXPECT_EQ(form.clicks, 1);
    QTest::keyClick(&form, Qt::Key_F2);
    EXPECT_EQ(form.clicks, 1) << "the modifier was ignored";
    form.Text->setEnabled(false);
    QTest::keyClick(&form, Qt::Key_F2, Qt::ControlModifier);
    EXPECT_EQ(form.clicks, 1) << "a disabled control took its key";
    // Enabled again before it is hidden, so the last key press tests hiding alone.
    form.Text->setEnabled(true);
    form.Text->hide();
    QTest::keyClick(&form, Qt::Key_F2, Qt::ControlModifier);
    EXPECT_EQ(form.clicks, 1) << "a hidden control took its key";
}

TEST(FormShortCut, AnErrorInTheHandlerEndsInTheErrorBoxAsAClicksDoes)
{
    ShortCutForm form("F1");
    form.show();
    ASSERT_TRUE(guitest::activate(&form));
    form.throwOnClick = true;
    // Set up before the key press, because the box opens and closes inside keyClick.
    auto box = guitest::closeNextMessageBox();
    QTest::keyClick(&form, Qt::Key_F1);
    ASSERT_TRUE(box->seen);
    EXPECT_EQ(box->text, "Out of memory while expanding memory stream.");
    EXPECT_EQ(form.clicks, 1);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(FormShortCut, AKeyThatIsNoKeyFailsAtCreation)
{
    // "F99" names no key there is, and "Ctrl+" is a modifier with nothing after it. ADD_FAILURE
    // lets the loop go on to the remaining keys after one was wrongly accepted.
    for (const char *keys : {"", "F99", "Ctrl+"}) {
        try {
            ShortCutForm form(keys);
            ADD_FAILURE() << "the key \"" << keys << "\" was accepted";
        } catch (const Exception &e) {
            // The message must name the control, so the faulty entry can be found among many.
            EXPECT_NE(e.Message().find("Text"), String::npos) << e.Message();
        }
    }
}

} // namespace

#include "FormsTest.moc"
