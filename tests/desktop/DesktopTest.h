#pragma once
// Shared by the tests on the virtual desktop (tests/desktop/run).

#include <QElapsedTimer>
#include <QProcess>

#include "GuiTest.h"

namespace desktoptest {

// Where the helpers beside the tests are.
inline const QString kSourceDir = QStringLiteral(ZERKOL_DESKTOP_TEST_DIR);

// Runs a helper program while this one goes on answering the bus and the
// clipboard; its standard output, or a failure when it fails.
inline QString runAlongside(const QString &program, const QStringList &arguments, int timeoutMs = 60000)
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

} // namespace desktoptest
