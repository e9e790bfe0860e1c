// The live view's whole frame pass at full resolution: a 5472 x 3648
// 16-bit frame taken off the hand-off, copied, converted through a
// non-identity gamma table and drawn (offscreen, fitted to the window),
// beside a plain memcpy of the same frame bytes in the same run; and one
// fit-to-window repaint on its own.
#include <QApplication>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "BenchNoise.h"
#include "BenchWindow.h"
#include "app/digitallumora.h"
#include "camera/LiveView.h"
#include "platform/win/WinApi.h"
#include "tests/support/ImageRecord.h"

namespace {

constexpr std::uint32_t kWidth = 5472;
constexpr std::uint32_t kHeight = 3648;
constexpr std::uint64_t kBytes16 = std::uint64_t{kWidth} * kHeight * 2;

// The windows around the view: a gamma of 0.6 on the slider, every other
// window hidden.
class QuietNeighbours final : public TLiveViewNeighbours {
public:
    float GammaSliderValue() override { return 0.6f; }
    double ExposureSliderSeconds() override { return 0.05; }
    void ResetFrameProgress() override {}
    void ToggleLive() override {}
    bool ColorWindowVisible() override { return false; }
    std::int32_t ColorCaptureRequest() override { return 0; }
    void ClearColorCaptureRequest() override {}
    void StoreFilterImage(std::int32_t, std::uint8_t*, std::int32_t, std::int32_t) override {}
    void StepColorSequence() override {}
    void SelectClearFilter() override {}
    bool IntegrationOverlaysLive() override { return false; }
    void IntegrateFrame() override {}
    void PreviewIntegrationSum() override {}
    void ShowIntegrationStopped() override {}
    void UpdateIntegrationCounters() override {}
    void EnableAddSingleFrame() override {}
    bool HistogramVisible() override { return false; }
    void UpdateHistogram(std::uint32_t, std::uint8_t*, bool) override {}
    void FitCameraPanel() override {}
};

QuietNeighbours neighbours;

// The main window, shown in its designed size, with one 16-bit frame of
// 14-bit noise in its grab buffer.
void SetUpWindow()
{
    CreateMainWindow("halvorn-bench-refresh");
    Capture->ViewNeighbours = &neighbours;
    ShowMainWindowWithoutCamera();
    // Let the window system expose the window, so that repaints paint.
    Application->ProcessMessages();

    FillNoise14(Capture->GrabBuffer.data(), kBytes16, 12345);
    Capture->BitDepth = 16;
    GrabThreadData.PublishedImage = ImageRecord(Capture->GrabBuffer.data(), kBytes16, XI_MONO16, kWidth, kHeight);
    // One pass first: pages touched, the view bitmap detached from its
    // share, the gamma table built.
    GrabThreadData.NewFrame.store(1, std::memory_order_release);
    Capture->refreshView(false);
}

void Bytes(benchmark::State& state, std::uint64_t perIteration)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * perIteration));
}

void BM_MemcpyFrame16(benchmark::State& state)
{
    for (auto _ : state) {
        std::memcpy(Capture->FrameBuffer.data(), Capture->GrabBuffer.data(), kBytes16);
        benchmark::ClobberMemory();
    }
    Bytes(state, kBytes16);
}
BENCHMARK(BM_MemcpyFrame16)->Unit(benchmark::kMillisecond);

// Argument: the zoom mode (4 fit to window, 2 at 100 %, 3 at 200 %).
void BM_RefreshView16(benchmark::State& state)
{
    Capture->ZoomMode = static_cast<std::int32_t>(state.range(0));
    Capture->ScrollBox1->HorzScrollBar()->SetPosition(0);
    Capture->ScrollBox1->VertScrollBar()->SetPosition(0);
    for (auto _ : state) {
        GrabThreadData.NewFrame.store(1, std::memory_order_release);
        Capture->refreshView(false);
        benchmark::ClobberMemory();
    }
    if (!Capture->ImageShown || GrabThreadData.NewFrame.load() != 0)
        state.SkipWithError("the frame was not shown");
    Bytes(state, kBytes16);
}
BENCHMARK(BM_RefreshView16)->Arg(4)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_FitToWindowRepaint(benchmark::State& state)
{
    Capture->ZoomMode = 4;
    for (auto _ : state) {
        Capture->refreshView(true);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FitToWindowRepaint)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SetUpWindow();
    // The windows and their buffers end with the process.
    return RunBenchmarks(argc, argv);
}
