#include "Fixture.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // No display is needed: the widgets draw into memory.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    fixture::UseEmptyProfile();  // before anything reads the profile
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
