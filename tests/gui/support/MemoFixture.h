#pragma once
// A memo for each test: in a window with a line edit after it in the tab order,
// shown and active, the memo focused and empty; and what the memo tests list.

#include <QClipboard>
#include <QLineEdit>
#include <cstring>
#include <memory>

#include "GuiTest.h"
#include "stream/ValueStream.h"
#include "vcl/StdCtrls.h"

namespace guitest {

class MemoFixture : public testing::Test {
protected:
    void SetUp() override
    {
        window_ = std::make_unique<QWidget>();
        window_->setFont(QFont("MS Sans Serif", 8));
        window_->resize(300, 240);
        memo = new TMemo(window_.get());
        memo->setGeometry(8, 8, 200, 160);
        other = new QLineEdit(window_.get());
        other->setGeometry(8, 180, 200, 24);
        window_->show();
        window_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
        memo->setFocus();
        memo->Lines()->Clear(); // from no text at all
        QApplication::processEvents();
    }

    // The text, pasted as a user would.
    void setText(const QString &text)
    {
        memo->Lines()->Clear();
        if (!text.isEmpty()) {
            QGuiApplication::clipboard()->setText(text);
            memo->PasteFromClipboard();
        }
    }

    std::unique_ptr<QWidget> window_;
    TMemo *memo = nullptr;
    QLineEdit *other = nullptr;
};

// A stream of `count` values below 255, as Fill makes it.
inline TMemoryStream *filledStream(Integer count)
{
    TMemoryStream *stream = nullptr;
    FillStream(stream, count, 255);
    return stream;
}

inline Integer valueAt(TMemoryStream *stream, Int64 index)
{
    Integer v = 0;
    std::memcpy(&v, static_cast<const char *>(stream->Memory()) + index * 4, 4);
    return v;
}

} // namespace guitest
