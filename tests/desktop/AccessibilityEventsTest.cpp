// What a screen reader hears, on a real accessibility bus (tests/desktop/run):
// the events the controls send as they change. The offscreen platform has no
// bridge to a bus, so these run here and only here.
#include <QAccessible>

#include "MainWindowFixture.h"

namespace {

QAccessibleInterface *accessibleOf(QObject *object)
{
    return QAccessible::queryAccessibleInterface(object);
}

class AccessibilityEvents : public guitest::MainWindowFixture {
protected:
    void SetUp() override
    {
        // The bridge connects to the bus once the event loop runs.
        QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 10000);
        MainWindowFixture::SetUp();
    }
};

// Whatever listens to accessibility events (the screen reader's bridge) hears of a
// new result: without it, what it has read of the label stays stale.
TEST_F(AccessibilityEvents, ANewResultIsAnnouncedAsATextChange)
{
    static std::vector<std::pair<QObject *, QString>> changes;
    changes.clear();
    const auto previous = QAccessible::installUpdateHandler([](QAccessibleEvent *event) {
        if (event->type() == QAccessible::TextUpdated)
            changes.emplace_back(event->object(),
                                 static_cast<QAccessibleTextUpdateEvent *>(event)->textInserted());
    });
    QTest::mouseClick(Form1->Button1, Qt::LeftButton);
    QTest::mouseClick(Form1->Button3, Qt::LeftButton);
    QAccessible::installUpdateHandler(previous);

    const auto heard = [&](QObject *label) {
        for (const auto &[object, text] : changes)
            if (object == label)
                return text;
        return QStringLiteral("(nothing)");
    };
    EXPECT_EQ(heard(Form1->Label1), QString::fromStdString(Form1->Label1->Caption()));
    EXPECT_EQ(heard(Form1->Label4), QString::fromStdString(Form1->Label4->Caption()));
}

// With a bridge on, Qt makes interfaces as soon as controls are made; those must
// be ours too.
TEST_F(AccessibilityEvents, InterfacesMadeWhileTheFormIsBuiltAreOurs)
{
    auto *form = new TForm1(nullptr);
    form->show();
    EXPECT_EQ(accessibleOf(form)->role(), QAccessible::Window);
    EXPECT_EQ(accessibleOf(form->Label1)->text(QAccessible::Name), QStringLiteral("Минимум:"));
    EXPECT_EQ(accessibleOf(form->Bevel1)->role(), QAccessible::Separator);
    EXPECT_EQ(accessibleOf(form->StaticText7)->role(), QAccessible::Button);
    delete form;
}

} // namespace
