// The clipboard on a real X display (tests/desktop/run): another program's text
// pasted into the list, past the limit the memo takes as a setting and within it.
#include <QClipboard>
#include <QMimeData>
#include <QTemporaryFile>
#include <memory>

#include "DesktopTest.h"
#include "MemoFixture.h"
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

    std::unique_ptr<QTemporaryFile> file_;
    std::unique_ptr<QProcess> owner_;
};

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

} // namespace
