#include <QApplication>
#include <gtest/gtest.h>

// Every test program owns one QApplication for its whole run, as the
// program does; tests that need no windows simply never touch it.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
