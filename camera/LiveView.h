#pragma once
// The live view's reach into the windows around it, and the few free
// helpers of the view.
//
// A refresh asks the control panel for the gamma and exposure, hands the
// display image to the colour-composite window, integration and the
// histogram, and pauses live view for a single-frame request. It does all
// of that through TLiveViewNeighbours, so that the order of those calls is
// one place to read and a test can watch it; the program's own windows
// answer through TLiveViewWindows.
#include <cstdint>
#include <string>

class TCapture;
class TBitmap;

class TLiveViewNeighbours {
public:
    virtual ~TLiveViewNeighbours() = default;

    // Control panel.
    virtual float GammaSliderValue() = 0;         // gamma slider, as shown
    virtual double ExposureSliderSeconds() = 0;   // exposure slider, seconds
    virtual void ResetFrameProgress() = 0;        // exposure-progress bar back to 0
    virtual void ToggleLive() = 0;                // pause or resume live view

    // Colour-composite window and the filter wheel.
    virtual bool ColorWindowVisible() = 0;
    virtual std::int32_t ColorCaptureRequest() = 0;  // 0 none, 1 red, 2 green, 3 blue
    virtual void ClearColorCaptureRequest() = 0;
    virtual void StoreFilterImage(std::int32_t channel, std::uint8_t* data, std::int32_t byteCount,
                                  std::int32_t bitsPerPixel) = 0;
    virtual void StepColorSequence() = 0;
    virtual void SelectClearFilter() = 0;

    // Integration and its window.
    virtual bool IntegrationOverlaysLive() = 0;  // view on "Live Image" with "Overlay Sum" ticked
    virtual void IntegrateFrame() = 0;
    virtual void PreviewIntegrationSum() = 0;
    virtual void ShowIntegrationStopped() = 0;  // its start panel reads "Start Integration" again
    virtual void UpdateIntegrationCounters() = 0;
    virtual void EnableAddSingleFrame() = 0;

    // Histogram window.
    virtual bool HistogramVisible() = 0;
    virtual void UpdateHistogram(std::uint32_t byteCount, std::uint8_t* samples, bool sixteenBit) = 0;

    // The Imaging Source camera's own display panel, fitted to the zoom mode.
    virtual void FitCameraPanel() = 0;
};

// The program's windows, as the live view of `owner` reaches them. A window
// that does not exist (yet) counts as hidden and answers neutrally.
class TLiveViewWindows final : public TLiveViewNeighbours {
public:
    explicit TLiveViewWindows(TCapture& owner) : owner_(owner) {}

    float GammaSliderValue() override;
    double ExposureSliderSeconds() override;
    void ResetFrameProgress() override;
    void ToggleLive() override;
    bool ColorWindowVisible() override;
    std::int32_t ColorCaptureRequest() override;
    void ClearColorCaptureRequest() override;
    void StoreFilterImage(std::int32_t channel, std::uint8_t* data, std::int32_t byteCount,
                          std::int32_t bitsPerPixel) override;
    void StepColorSequence() override;
    void SelectClearFilter() override;
    bool IntegrationOverlaysLive() override;
    void IntegrateFrame() override;
    void PreviewIntegrationSum() override;
    void ShowIntegrationStopped() override;
    void UpdateIntegrationCounters() override;
    void EnableAddSingleFrame() override;
    bool HistogramVisible() override;
    void UpdateHistogram(std::uint32_t byteCount, std::uint8_t* samples, bool sixteenBit) override;
    void FitCameraPanel() override;

private:
    TCapture& owner_;
};

// The view bitmap that belongs to a camera mode: Ximea (camera type 1)
// 1 full sensor -> BMFull, 8 region of interest -> BMFastROI, any other
// (downsampled) -> BMBinned; The Imaging Source (2) 1 and 2 -> BMFull,
// 3 and 13 -> BMBinned, 9 -> BMFastROI. Null for anything else.
TBitmap* ViewBitmapForMode(std::int32_t cameraType, std::uint32_t resolutionMode);

// Status-bar text of the pixel readout: "[   x,    y] val" while a camera
// runs, "xxxx,xxxx xxx" without one.
std::string PixelReadoutText(bool cameraRunning, std::uint32_t x, std::uint32_t y, std::uint32_t value);

struct BITMAPINFO;
// The header of a top-down device-independent bitmap of width x height at
// 8 or 24 bits per pixel; an 8-bit one carries the palette indices 0..255
// as its colour table, so the drawing context's palette colours it.
void DescribeTopDownBitmap(BITMAPINFO& info, std::uint32_t width, std::uint32_t height, std::uint16_t bits);

// Whether rows of width x height pixels of `bytesPerPixel`, each padded to
// 4 bytes as the drawing reads them, lie within `capacity`; never for an
// image without pixels.
bool RowsFit(std::uint32_t width, std::uint32_t height, std::uint32_t bytesPerPixel, std::uint64_t capacity);
