#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

// Leaks inside the system's font and display libraries, not ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig\n"
           "leak:libQt6Gui\n"
           "leak:libQt6Core\n"
           "leak:libQt6Widgets\n"
           "leak:libdbus\n"
           "leak:libglib\n";
}

// Every test program owns one QApplication for its whole run, as the
// program does; tests that need no windows simply never touch it. Each runs
// headless, with no simulated camera attached and no serial port present
// unless a test asks for them (a value set from outside is kept).
int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("HALVORN_CAMERAS", "none", 0);
    const std::string noPorts =
        (std::filesystem::temp_directory_path() / ("halvorn-no-serial-ports-" + std::to_string(::getpid()))).string();
    ::setenv("HALVORN_SERIAL_DIR", noPorts.c_str(), 0);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
