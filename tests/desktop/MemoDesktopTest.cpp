// The list on a real desktop (tests/desktop/run): read by a screen reader's client
// over the accessibility bus, and pasted into from another program through the X
// clipboard, at sizes past the limits the memo takes as settings.
#include <QAccessible>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryFile>
#include <memory>

#include "GuiTest.h"
#include "stream/ValueStream.h"
#include "vcl/MemoAccessible.h"
#include "vcl/StdCtrls.h"

namespace {

const QString kSourceDir = QStringLiteral(ZERKOL_DESKTOP_TEST_DIR);

// Runs a helper program while this one goes on answering the bus and the
// clipboard; its standard output, or a failure when it fails.
QString runAlongside(const QString &program, const QStringList &arguments, int timeoutMs = 60000)
{
    QProcess p;
    p.start(program, arguments);
    EXPECT_TRUE(p.waitForStarted()) << program.toStdString();
    QElapsedTimer clock;
    clock.start();
    while (p.state() != QProcess::NotRunning && clock.elapsed() < timeoutMs)
        QTest::qWait(10);
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << program.toStdString() << " did not finish";
    }
    EXPECT_EQ(p.exitCode(), 0) << program.toStdString() << ": " << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

class MemoDesktop : public testing::Test {
protected:
    void SetUp() override
    {
        window_ = std::make_unique<QWidget>();
        window_->resize(300, 240);
        memo = new TMemo(window_.get());
        memo->setGeometry(8, 8, 200, 160);
        memo->setAccessibleName("the list");
        window_->show();
        window_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
        memo->setFocus();
        memo->Lines()->Clear();
        QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 10000); // the bridge is on the bus
    }
    void TearDown() override
    {
        vcl::MemoAccessible::textLimit = vcl::MemoAccessible::kTextLimit;
        if (owner_) {
            owner_->kill();
            owner_->waitForFinished();
        }
    }

    // Another program (xclip) takes the clipboard, holding `bytes` bytes of digits.
    void offerFromAnotherProgram(qsizetype bytes)
    {
        file_ = std::make_unique<QTemporaryFile>();
        ASSERT_TRUE(file_->open());
        const QByteArray line("123; \n");
        for (qsizetype n = 0; n < bytes; n += line.size())
            file_->write(line.left(std::min(line.size(), bytes - n)));
        file_->flush();
        owner_ = std::make_unique<QProcess>();
        owner_->start("xclip", {"-quiet", "-selection", "clipboard", "-i", file_->fileName()});
        ASSERT_TRUE(owner_->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(!QGuiApplication::clipboard()->ownsClipboard() &&
                                     QGuiApplication::clipboard()->mimeData()->hasText(),
                                 10000);
    }
    qsizetype readBackByAnotherProgram()
    {
        return runAlongside("xclip", {"-selection", "clipboard", "-o"}).toUtf8().size();
    }

    std::unique_ptr<QWidget> window_;
    TMemo *memo = nullptr;
    std::unique_ptr<QTemporaryFile> file_;
    std::unique_ptr<QProcess> owner_;
};

// Once caught: the whole list in one answer, past the bus's 128 MiB message limit,
// cut the program off the bus for good. A client's read now gets a piece, and the
// program answers the next read as well.
TEST_F(MemoDesktop, AClientReadsTheListInPiecesAndStaysConnected)
{
    vcl::MemoAccessible::textLimit = 5000;
    TMemoryStream *stream = nullptr;
    FillStream(stream, 100'000, 255);
    std::unique_ptr<TMemoryStream> owned(stream);
    ListStream(stream, memo->Lines(), 100'000);
    const QString out = runAlongside("/usr/bin/python3", {kSourceDir + "/read_text.py",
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

// Once caught: a paste of more than 2^31 bytes crashed inside the toolkit's reading
// of the X selection. The memo reads another program's text itself, counting it as
// it comes; past the limit it is refused in an error box, the list keeps its text,
// and the other program goes on offering it.
TEST_F(MemoDesktop, APasteFromAnotherProgramPastTheLimitIsRefusedAndLosesNothing)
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

TEST_F(MemoDesktop, ASmallPasteFromAnotherProgramComesInWhole)
{
    offerFromAnotherProgram(60);
    QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(memo->Lines()->Count(), 10);
    EXPECT_EQ(memo->Lines()->Strings(9), "123; ");
}

} // namespace
