// The screen tests' own main: each test program run gets a desktop of its
// own (a virtual X server with a window manager and a task bar) of the size
// --screen=WIDTHxHEIGHT names, with a second monitor of the size
// --monitor=WIDTHxHEIGHT names to its right when given, and the program's
// windows go to it through the X11 platform. Listing the tests needs no
// desktop.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>

#include "ScreenFixture.h"
#include "XDesktop.h"

// Leaks inside the system's font and display libraries, not ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig\n"
           "leak:libQt6Gui\n"
           "leak:libQt6Core\n"
           "leak:libQt6Widgets\n"
           "leak:libQt6XcbQpa\n"
           "leak:libxcb\n"
           "leak:libX11\n"
           "leak:libxkbcommon\n"
           "leak:libdbus\n"
           "leak:libglib\n";
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    int width = 1920;
    int height = 1080;
    int secondWidth = 0;
    int secondHeight = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--screen=", 9) == 0 && std::sscanf(argv[i] + 9, "%dx%d", &width, &height) != 2) {
            std::fprintf(stderr, "bad %s (want --screen=WIDTHxHEIGHT)\n", argv[i]);
            return 2;
        }
        if (std::strncmp(argv[i], "--monitor=", 10) == 0 &&
            std::sscanf(argv[i] + 10, "%dx%d", &secondWidth, &secondHeight) != 2) {
            std::fprintf(stderr, "bad %s (want --monitor=WIDTHxHEIGHT)\n", argv[i]);
            return 2;
        }
    }
    ::setenv("HALVORN_CAMERAS", "none", 0);
    const std::string noPorts =
        (std::filesystem::temp_directory_path() / ("halvorn-no-serial-ports-" + std::to_string(::getpid()))).string();
    ::setenv("HALVORN_SERIAL_DIR", noPorts.c_str(), 0);

    std::unique_ptr<screen::VirtualDesktop> desktop;
    if (GTEST_FLAG_GET(list_tests)) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    } else {
        desktop = std::make_unique<screen::VirtualDesktop>(width, height);
        if (secondWidth > 0)
            desktop->AddMonitorRight(secondWidth, secondHeight);
        std::string error;
        if (!desktop->Start(&error)) {
            std::fprintf(stderr, "no desktop of %d x %d: %s\n", width, height, error.c_str());
            return 1;
        }
        ::setenv("DISPLAY", desktop->Display().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        screen::SetDesktop(desktop.get());
    }
    int status = 0;
    {
        QApplication app(argc, argv);
        status = RUN_ALL_TESTS();
    }
    screen::SetDesktop(nullptr);
    return status;
}
