// A still save into an image folder that already holds many files: the main
// window's SaveTIFF of an 8-bit full frame (5472 x 3648) into a folder with
// 0 and with 50,000 other files, and, beside it, one tidy of that folder
// (listing it for what stations left unfinished), which every TIFF and
// bitmap file of a save used to cost; a folder is now tidied only when it
// becomes the image folder or a recording starts there. The folders lie in
// the folder of this program, or HALVORN_BENCH_DIR when set.
#include <QApplication>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchFolder.h"
#include "BenchNoise.h"
#include "BenchWindow.h"
#include "app/digitallumora.h"
#include "output/Leftovers.h"
#include "tests/support/ImageRecord.h"

namespace {

constexpr std::uint32_t kWidth = 5472;
constexpr std::uint32_t kHeight = 3648;

// A folder holding `count` small files besides what the benchmark saves.
std::string FolderWith(int count)
{
    const std::filesystem::path folder = BenchFolder() + "/bench_folder_" + std::to_string(count);
    if (std::filesystem::exists(folder / "complete"))
        return folder.string();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (int k = 0; k < count; ++k)
        std::ofstream(folder / ("Halvorn_" + std::to_string(k) + ".tif")) << "x";
    std::ofstream(folder / "complete") << "";
    return folder.string();
}

struct Frame {
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(std::size_t{kWidth} * kHeight);
    XI_IMG image;
    Frame()
    {
        FillNoise8(pixels.data(), pixels.size(), 99);
        image = ImageRecord(pixels, XI_MONO8, kWidth, kHeight);
    }
};

Frame& F()
{
    static Frame frame;
    return frame;
}

void BM_SaveTIFFInAFolderOf(benchmark::State& state)
{
    const std::string folder = FolderWith(int(state.range(0)));
    const std::string name = folder + "/saved.tif";
    ImageMeta meta;
    meta.Exposure = 0.4f;
    meta.Gain = 20.0f;
    for (auto _ : state) {
        if (Capture->SaveTIFF(name, F().image, false, false, meta) != 0) {
            state.SkipWithError("SaveTIFF failed");
            break;
        }
    }
    std::filesystem::remove(name);
}
BENCHMARK(BM_SaveTIFFInAFolderOf)->Arg(0)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_TidyAFolderOf(benchmark::State& state)
{
    const std::string folder = FolderWith(int(state.range(0)));
    for (auto _ : state)
        ClearLeftovers(folder);
}
BENCHMARK(BM_TidyAFolderOf)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    CreateMainWindow("halvorn-bench-save-folder");
    // The windows and their buffers end with the process; the folders stay
    // for the next run.
    return RunBenchmarks(argc, argv);
}
