#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

// Every test program owns one QApplication for its whole run, as the
// program does; tests that need no windows simply never touch it. Test
// discovery runs the program outside CTest's environment, so headless is
// the default here too.
int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
