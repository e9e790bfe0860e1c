#pragma once
// What the benchmarks of the program's windows share: the application and
// main window made as start-up makes them, in a start folder of their own,
// and the benchmark run itself.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "app/digitallumora.h"
#include "platform/win/WinApi.h"

// The application object and the main window, started from `folder` in the
// temporary directory (its preferences file is read from there).
inline void CreateMainWindow(const char* folder)
{
    const std::string dir = (std::filesystem::temp_directory_path() / folder).string();
    std::filesystem::create_directories(dir);
    win::SetCurrentDirectorySource([dir] { return dir; });
    new TApplication();
    Application->Initialize();
    Application->CreateForm(Capture);
}

// The main window shown in its designed size, without the camera start of
// its first show.
inline void ShowMainWindowWithoutCamera()
{
    Capture->OnShow = nullptr;
    Capture->OnActivate = nullptr;
    Capture->SetWindowState(wsNormal);
    Capture->SetBounds(0, 0, 1148, 728);
    Capture->Show();
}

// Runs the benchmarks the command line selects, as BENCHMARK_MAIN does:
// 1 for an argument it does not know, else 0.
inline int RunBenchmarks(int& argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
