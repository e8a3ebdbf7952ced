// Test main for core tests: a QCoreApplication, so that timers, signals across threads and
// hand-overs to the main thread work as they do in the program.
#include "TestSupport.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    kestra::test::isolateUserFolders();
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
