/*
 * Runs the GoogleTest suite between the application object's start and shutdown, offscreen by
 * default, and returns its result.
 */
#include <QApplication>
#include <gtest/gtest.h>

#include "vcl/Forms.h"

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    Application->Initialize();
    const int result = RUN_ALL_TESTS();
    Application->Shutdown(result);
    return result;
}
