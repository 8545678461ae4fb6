#pragma once
// Shared helpers for the widget tests. The test main creates the one QApplication
// on the offscreen platform (unless QT_QPA_PLATFORM says otherwise).

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>
