#pragma once
// A fresh main window for each test, and what the window tests read off it.

#include <cstring>
#include <functional>
#include <optional>

#include "GuiTest.h"
#include "ui/AboutUtit.h"
#include "ui/Unit1.h"

namespace guitest {

// The six lines the About box states the exercise in.
inline const QStringList &taskLines()
{
    static const QStringList lines{QStringLiteral("Тема: «Потоки»"),
                                   QString(95, QLatin1Char('-')),
                                   QStringLiteral("Задание: В поток записана последовательность целых "),
                                   QStringLiteral("чисел. "),
                                   QStringLiteral("Найти минимум и максимум и поменять их местами, не "),
                                   QStringLiteral("используя дополнительных потоков.")};
    return lines;
}

// A fresh main window on fresh globals, as the program starts, shown; gone with
// the object, and the globals with it.
class FreshMainWindow {
public:
    FreshMainWindow()
    {
        resetGlobals();
        Form1 = new TForm1(nullptr);
        Form1->show();
        exposed_ = QTest::qWaitForWindowExposed(Form1);
    }
    ~FreshMainWindow()
    {
        vcl::SetTimeOfDayClock({});
        delete Form1;
        Form1 = nullptr;
        resetGlobals();
    }
    FreshMainWindow(const FreshMainWindow &) = delete;
    FreshMainWindow &operator=(const FreshMainWindow &) = delete;

    bool exposed() const { return exposed_; }

private:
    static void resetGlobals()
    {
        delete Stream;
        Stream = nullptr;
        MinMax = TMinMax{};
    }
    bool exposed_ = false;
};

class MainWindowFixture : public testing::Test {
protected:
    void SetUp() override
    {
        window_.emplace();
        ASSERT_TRUE(window_->exposed());
    }
    void TearDown() override { window_.reset(); }

    static void click(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton); }

    static std::vector<String> lines()
    {
        std::vector<String> out;
        TStrings *l = Form1->Memo1->Lines();
        for (Integer i = 0; i < l->Count(); ++i)
            out.push_back(l->Strings(i));
        return out;
    }
    static std::vector<String> labels()
    {
        return {Form1->Label1->Caption(), Form1->Label2->Caption(), Form1->Label3->Caption(),
                Form1->Label4->Caption()};
    }
    static std::vector<Integer> streamValues()
    {
        std::vector<Integer> v(static_cast<size_t>(Stream->Size() / 4));
        if (!v.empty()) // an empty stream has no memory at all
            std::memcpy(v.data(), Stream->Memory(), v.size() * 4);
        return v;
    }

    std::optional<FreshMainWindow> window_;

    // Runs `open`, then `whileOpen` once the About box it opened is shown and
    // active; a box still open after that is closed so that the test goes on.
    // Returns whether `whileOpen` had closed it.
    static bool withAboutBox(const std::function<void()> &open,
                             const std::function<void(TAboutBox *)> &whileOpen)
    {
        bool ran = false, leftOpen = false;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (ran || !AboutBox || !AboutBox->isVisible())
                return;
            ran = true;
            poll.stop();
            EXPECT_TRUE(activate(AboutBox));
            whileOpen(AboutBox);
            if (AboutBox && AboutBox->isVisible()) {
                leftOpen = true;
                AboutBox->close();
            }
        });
        poll.start();
        open();
        EXPECT_TRUE(ran) << "the About box did not open";
        return ran && !leftOpen;
    }
};

} // namespace guitest
