// The live view: from a handed-over frame to the screen, on the
// user-interface thread. Work frame copy and rotation, the 8-bit display
// conversion through the gamma table, the brightness multiplier of The
// Imaging Source, the hand-off to colour composites, integration and the
// histogram, drawing through the grey or the exposure-highlight palette at
// the chosen zoom, and the single-frame integration request. Also the
// display palettes, the 16-bit save curves, importing an outside image,
// the repaint, panning and the pixel readout.
#include "camera/LiveView.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "app/DebugForm.h"
#include "app/digitallumora.h"
#include "camera/FilterFrm.h"
#include "camera/GrabThreads.h"
#include "camera/PixelOps.h"
#include "windows/HistogramFrm.h"
#include "windows/IntegrationFrm.h"
#include "windows/SetupAltForm.h"

namespace {

constexpr std::uint64_t kFrameCapacity = kFrameBufferBytes;
constexpr std::uint64_t kDisplayCapacity = kDisplayBufferBytes;

// The view's background once an image is drawn.
constexpr TColor kViewBackground = TColorRGB(128, 128, 128);

// Capacity of the window's buffer that `p` points at, as a drawing source;
// 0 for anything else, which is then not drawn from.
std::uint64_t SourceCapacity(const TCapture& c, const void* p)
{
    if (p == nullptr)
        return 0;
    if (p == c.DisplayBuffer.data())
        return c.DisplayBuffer.capacity();
    if (p == c.FrameBuffer.data())
        return c.FrameBuffer.capacity();
    return 0;
}

// Draws DisplayImage into the view: sizes Image1 for the zoom, writes the
// index rows into Image1's picture bitmap with the selected palette as its
// colour table, and lets the scroll box paint what is visible. The image
// control samples its bitmap at the shown size and only where it is
// exposed; nothing here touches every pixel besides the one row copy.
void DrawDisplayImage(TCapture& c, int clientWidth, int clientHeight)
{
    const std::uint32_t W = c.DisplayImage.width;
    const std::uint32_t H = c.DisplayImage.height;
    // No image, or rows the source cannot hold: keep the view as it is.
    if (!RowsFit(W, H, 1, SourceCapacity(c, c.DisplayImage.bp)))
        return;

    const PixelOps::ViewSize view =
        PixelOps::ComputeViewSize(c.ZoomMode, W, H, clientWidth < 0 ? 0u : std::uint32_t(clientWidth),
                                  clientHeight < 0 ? 0u : std::uint32_t(clientHeight),
                                  c.ResolutionMode.load(std::memory_order_relaxed));
    if (!view.Valid)
        return;
    c.ViewScale = view.ViewScale;
    c.Image1->SetHeight(static_cast<int>(view.Height));
    c.Image1->SetWidth(static_cast<int>(view.Width));

    // Top row first, 8-bit palette indices; the index table maps index i to
    // palette entry i, so the context's palette decides the colours.
    BITMAPINFO info;
    DescribeTopDownBitmap(info, W, H, 8);

    const HWND window = c.ScrollBox1->Handle();
    const HDC dc = GetDC(window);
    SetStretchBltMode(dc, COLORONCOLOR);
    SelectPalette(dc, c.ExposureHighlight ? c.HighlightPalette : c.GreyPalette, FALSE);
    RealizePalette(dc);
    // The picture holds exactly the frame. A frame smaller than the bitmap
    // made for its mode (the Ximea sensor gives 4904 x 3280 in the 5472 x
    // 3648 bitmap) would otherwise be stretched with the unused rest, shown
    // shrunk into a corner, and the readout would name the wrong pixel.
    TBitmap* picture = c.Image1->Picture()->Bitmap();
    if (picture->Width() != static_cast<int>(W) || picture->Height() != static_cast<int>(H)) {
        picture->SetHeight(static_cast<int>(H));
        picture->SetWidth(static_cast<int>(W));
    }
    // The picture's pixels are the display image itself: the rows are
    // already where SetDIBits puts them (a whole frame less to move, and no
    // second copy of it kept). Every change of the display image is drawn
    // right after it, before anything else can paint the view.
    const bool fromDisplay = c.DisplayImage.bp == c.DisplayBuffer.data();
    picture->UsePixelsAt(fromDisplay ? c.DisplayBuffer.data() : nullptr, c.DisplayBuffer.capacity());
    SetDIBits(dc, picture->Handle(), 0, H, c.DisplayImage.bp, &info, DIB_PAL_COLORS);
    ReleaseDC(window, dc);

    c.ScrollBox1->Brush()->SetStyle(bsClear);
    c.ScrollBox1->Repaint();
    c.ScrollBox1->Brush()->SetColor(kViewBackground);
    c.ScrollBox1->Brush()->SetStyle(bsSolid);
    c.ImageShown = 1;
}

// The display image of a new frame, once converted, goes to the colour
// composites, integration and the histogram.
void HandToColorWindow(TCapture& c, TLiveViewNeighbours& n)
{
    if (!n.ColorWindowVisible())
        return;
    const std::int32_t request = n.ColorCaptureRequest();
    if (request == 0)
        return;
    n.ClearColorCaptureRequest();
    // The frame's own size: a Ximea frame of the full sensor (4904 x 3280)
    // is smaller than the image size the station starts with.
    if (request >= 1 && request <= 3)
        n.StoreFilterImage(request, c.DisplayBuffer.data(),
                           static_cast<std::int32_t>(std::uint64_t{c.DisplayImage.width} * c.DisplayImage.height), 8);
}

void HandToIntegrationAndHistogram(TCapture& c, TLiveViewNeighbours& n)
{
    if (c.Integrating)
        n.IntegrateFrame();
    else if (n.IntegrationOverlaysLive())
        n.PreviewIntegrationSum();
    else
        n.IntegrateFrame();  // returns the integration view to the live image
    if (n.HistogramVisible())
        n.UpdateHistogram(c.DisplayImage.bp_size, static_cast<std::uint8_t*>(c.DisplayImage.bp), false);
}

// A frame arrived: the exposure-progress bar starts over.
void RestartFrameProgress(TCapture& c, TLiveViewNeighbours& n)
{
    if (!c.FrameProgressTick->Enabled())
        return;
    n.ResetFrameProgress();
    c.FrameTimer->SetEnabled(false);
    c.FrameProgressTick->SetEnabled(false);
    c.FrameProgressTick->SetEnabled(true);
}

// A single-frame integration request is served by the frame that was just
// integrated: either integration stops (overlay on the live image) or live
// view pauses with integration still on.
void ServeSingleFrameRequest(TCapture& c, TLiveViewNeighbours& n)
{
    if (!c.Live || !c.SingleFrameRequest)
        return;
    c.SingleFrameRequest = 0;
    if (n.IntegrationOverlaysLive()) {
        n.ShowIntegrationStopped();
        c.Integrating = 0;
        n.UpdateIntegrationCounters();
    } else {
        n.ToggleLive();
    }
    n.EnableAddSingleFrame();
}

// The display image after conversion: one byte per sample, in DisplayBuffer.
void SetDisplayRecord(TCapture& c)
{
    std::uint64_t samples = c.DisplayImage.bp_size;
    if (c.BitDepth == 16)
        samples /= 2;
    if (samples > kDisplayCapacity)
        samples = kDisplayCapacity;
    c.DisplayImage.bp_size = static_cast<DWORD>(samples);
    c.DisplayImage.bp = c.DisplayBuffer.data();
    c.DisplayImage.frm = XI_MONO8;
}

// Repaint only: the display image as it is, at the current zoom and palette.
void RepaintOnly(TCapture& c, int clientWidth, int clientHeight)
{
    DrawDisplayImage(c, clientWidth, clientHeight);
    // A pending single-frame request waits for a frame to integrate: a
    // repaint integrates nothing, so it leaves the request alone.
    c.RefreshPending = 1;
}

// Room from p to the end of the buffer a published frame's pixels lie in:
// GrabBuffer (The Imaging Source's road and hand-made frames) or a Ximea
// slot; 0 for a pointer into neither.
std::uint64_t PublishedRoom(const TCapture& c, const void* p)
{
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    const auto base = reinterpret_cast<std::uintptr_t>(c.GrabBuffer.data());
    if (p != nullptr && at >= base && at - base < c.GrabBuffer.capacity())
        return c.GrabBuffer.capacity() - (at - base);
    return GrabThreadData.Ximea.SlotCapacityFor(p);
}

// The taken Ximea slot is let go as soon as the frame is out of it, or
// refused, so that the worker can publish the next frame while this one is
// drawn. Letting go of a slot that is not held changes nothing.
class LetGoOfTakenSlot {
public:
    LetGoOfTakenSlot() = default;
    LetGoOfTakenSlot(const LetGoOfTakenSlot&) = delete;
    LetGoOfTakenSlot& operator=(const LetGoOfTakenSlot&) = delete;
    ~LetGoOfTakenSlot() { Now(); }
    void Now()
    {
        if (held_)
            GrabThreadData.Ximea.Release();
        held_ = false;
    }

private:
    bool held_ = true;
};

}  // namespace

// ---------------------------------------------------------------------------
// Palettes

HPALETTE CreateDisplayPalette(std::span<const PixelOps::PaletteColor, 256> colors)
{
    LOGPALETTE palette;
    palette.palVersion = 0x300;
    palette.palNumEntries = 256;
    for (int i = 0; i < 256; ++i) {
        palette.palPalEntry[i].peRed = colors[i].Red;
        palette.palPalEntry[i].peGreen = colors[i].Green;
        palette.palPalEntry[i].peBlue = colors[i].Blue;
        palette.palPalEntry[i].peFlags = PC_RESERVED | PC_NOCOLLAPSE;
    }
    return CreatePalette(&palette);
}

bool TCapture::SetExposureHighlightLimits(std::int32_t low, std::int32_t high)
{
    std::array<PixelOps::PaletteColor, 256> colors{};
    if (!PixelOps::BuildHighlightPaletteEntries(low, high, colors))
        return false;
    HighlightHigh = static_cast<std::uint32_t>(high);
    HighlightLow = static_cast<std::uint32_t>(low);
    if (HighlightPalette)
        DeleteObject(HighlightPalette);
    HighlightPalette = CreateDisplayPalette(colors);
    return true;
}

// ---------------------------------------------------------------------------
// Pixel operations on the window's buffers

void TCapture::BuildGammaLUT()
{
    PixelOps::BuildGammaLUT(PixelOps::EffectiveGamma(ViewNeighbours->GammaSliderValue()), GammaLUT);
}

bool TCapture::ConvertToDisplay8(std::uint32_t byteCount, bool useLUT)
{
    return PixelOps::ConvertToDisplay8(FrameBuffer.data(), FrameBuffer.capacity(), byteCount, BitDepth, useLUT,
                                       GammaLUT, DisplayBuffer.data(), DisplayBuffer.capacity());
}

bool TCapture::ApplyGamma16(std::uint32_t byteCount, std::uint8_t* samples, std::uint64_t capacity)
{
    if (samples == nullptr)
        return false;
    return PixelOps::ApplyGamma16(PixelOps::EffectiveGamma(ViewNeighbours->GammaSliderValue()), samples, byteCount,
                                  std::min(capacity, kFrameCapacity));
}

bool TCapture::ShiftSamples16(std::uint32_t byteCount, std::uint32_t shift, std::uint8_t* samples,
                              std::uint64_t capacity)
{
    if (samples == nullptr)
        return false;
    return PixelOps::ShiftSamples16(samples, byteCount, shift, std::min(capacity, kFrameCapacity));
}

bool TCapture::Convert16To8HighByte(std::uint8_t* buffer, std::uint32_t byteCount, std::uint64_t capacity)
{
    if (buffer == nullptr)
        return false;
    return PixelOps::Convert16To8HighByte(buffer, byteCount, capacity);
}

// ---------------------------------------------------------------------------
// The two frame pipelines

void TCapture::refreshView(bool repaintOnly)
{
    TLiveViewNeighbours& n = *ViewNeighbours;
    RefreshPending = 0;
    const int clientWidth = ScrollBox1->ClientWidth();
    const int clientHeight = ScrollBox1->ClientHeight();
    if (repaintOnly) {
        RepaintOnly(*this, clientWidth, clientHeight);
        return;
    }

    Image1->SetVisible(true);
    if (GrabThreadData.NewFrame.load(std::memory_order_acquire) == 0) {
        RefreshPending = 1;
        return;
    }

    // Take the published frame. Its size is checked before anything is
    // copied: a frame the work buffer cannot hold is dropped whole, leaving
    // the previous frame and its records intact. It stays published, as an
    // oversized display record does, and RefreshPending stays clear.
    // The pixels lie in GrabBuffer or in the Ximea slot taken last; a record
    // pointing anywhere else is refused like an oversized one.
    LetGoOfTakenSlot letGo;
    const XI_IMG published = GrabThreadData.PublishedImage;
    const std::uint64_t frameBytes = PixelOps::FrameByteCount(published.width, published.height, BitDepth);
    const std::uint64_t sourceRoom = PublishedRoom(*this, published.bp);
    if (frameBytes > kFrameCapacity || published.bp_size > kFrameCapacity || frameBytes > sourceRoom ||
        sourceRoom == 0)
        return;
    FrameImage = published;
    DisplayImage = published;
    FrameImage.bp = FrameBuffer.data();
    DisplayImage.bp = FrameBuffer.data();
    const bool rotate = RotateView && FrameImage.bp_size != 0;

    const float g = PixelOps::EffectiveGamma(n.GammaSliderValue());
    if (g != LastGammaValue)
        BuildGammaLUT();
    LastGammaValue = g;

    // Copy, turn and display conversion in one sweep over the pixels when
    // the record describes exactly the frame; otherwise one after another,
    // converting what the record says.
    const auto* source = static_cast<const std::uint8_t*>(published.bp);
    if (published.bp_size != frameBytes ||
        !PixelOps::TakeFrame(source, sourceRoom, FrameBuffer.data(), FrameBuffer.capacity(), frameBytes, BitDepth,
                             rotate, ViewGamma != 0, GammaLUT, DisplayBuffer.data(), DisplayBuffer.capacity())) {
        PixelOps::CopyFrame(FrameBuffer.data(), FrameBuffer.capacity(), source, sourceRoom, frameBytes);
        if (rotate)
            PixelOps::RotateFrame180(FrameBuffer.data(), frameBytes, BitDepth, FrameBuffer.capacity());
        ConvertToDisplay8(DisplayImage.bp_size, ViewGamma != 0);
    }
    letGo.Now();
    SetDisplayRecord(*this);

    HandToColorWindow(*this, n);
    if (n.ColorWindowVisible()) {
        n.StepColorSequence();
    } else if (WheelKeepAliveCounter > 10) {
        WheelKeepAliveCounter = 0;
        n.SelectClearFilter();
    } else {
        ++WheelKeepAliveCounter;
    }

    GrabThreadData.NewFrame.store(0, std::memory_order_release);

    HandToIntegrationAndHistogram(*this, n);
    DrawDisplayImage(*this, clientWidth, clientHeight);
    RestartFrameProgress(*this, n);
    ServeSingleFrameRequest(*this, n);
    RefreshPending = 1;
}

void TCapture::TIS_refreshView(bool repaintOnly)
{
    TLiveViewNeighbours& n = *ViewNeighbours;
    RefreshPending = 0;
    const int clientWidth = ScrollBox1->ClientWidth();
    const int clientHeight = ScrollBox1->ClientHeight();
    if (repaintOnly) {
        RepaintOnly(*this, clientWidth, clientHeight);
        return;
    }

    // The frame taker has already copied the frame into FrameBuffer and
    // taken it off the hand-off.
    Image1->SetVisible(true);
    if (DisplayImage.bp_size > kFrameCapacity)
        return;

    ConvertToDisplay8(DisplayImage.bp_size, false);
    SetDisplayRecord(*this);
    // Fast Scan's brightness multiplier; the work frame gets the same bytes.
    PixelOps::ApplyDisplayGain(DisplayGain, DisplayBuffer.data(), DisplayBuffer.capacity(), FrameBuffer.data(),
                               FrameBuffer.capacity(), DisplayImage.bp_size);

    HandToColorWindow(*this, n);
    if (n.ColorWindowVisible()) {
        n.StepColorSequence();
    } else if (static_cast<double>(WheelKeepAliveCounter) * n.ExposureSliderSeconds() > 1.0) {
        // Long exposures keep the wheel alive after fewer frames.
        WheelKeepAliveCounter = 0;
        n.SelectClearFilter();
    } else {
        ++WheelKeepAliveCounter;
    }

    HandToIntegrationAndHistogram(*this, n);
    DrawDisplayImage(*this, clientWidth, clientHeight);
    RestartFrameProgress(*this, n);
    ServeSingleFrameRequest(*this, n);
    RefreshPending = 1;
}

// ---------------------------------------------------------------------------
// Import, repaint, panning and readout

void TCapture::ImportImageToView(const XI_IMG* image)
{
    if (image == nullptr || Live || image->bp_size > kDisplayCapacity)
        return;
    if (!PixelOps::CopyFrame(DisplayBuffer.data(), DisplayBuffer.capacity(), static_cast<const std::uint8_t*>(image->bp),
                             image->bp_size, image->bp_size))
        return;
    DisplayImage.bp = DisplayBuffer.data();
    DisplayImage.bp_size = image->bp_size;
    DisplayImage.width = image->width;
    DisplayImage.height = image->height;
    DisplayImage.frm = XI_MONO8;
    // A repaint is the same for both camera families.
    refreshView(true);
}

void TCapture::FormPaint(TObject* Sender)
{
    (void)Sender;
    if (ImageShown && RefreshPending && CameraType == 1)
        refreshView(true);
    else if (CameraType == 2 && !PanelResizing && !TISIntegrationMode.load(std::memory_order_relaxed))
        ViewNeighbours->FitCameraPanel();
}

void TCapture::Image1MouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)
{
    (void)Sender;
    (void)Button;
    (void)Shift;
    Dragging = 1;
    DragStartX = X;
    DragStartY = Y;
    Screen->SetCursor(crSizeAll);
}

void TCapture::Image1MouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)
{
    (void)Sender;
    (void)Button;
    (void)Shift;
    (void)X;
    (void)Y;
    Dragging = 0;
    Screen->SetCursor(crDefault);
}

void TCapture::Image1MouseMove(TObject* Sender, TShiftState Shift, int X, int Y)
{
    (void)Sender;
    (void)Shift;
    if (Dragging) {
        // The image moves with the scroll position, so the grabbed point
        // stays under the pointer without moving the start point.
        TControlScrollBar* horz = ScrollBox1->HorzScrollBar();
        TControlScrollBar* vert = ScrollBox1->VertScrollBar();
        horz->SetPosition(horz->Position() + DragStartX - X);
        vert->SetPosition(vert->Position() + DragStartY - Y);
    }

    TBitmap* bitmap = Image1->Picture()->Bitmap();
    const int bw = bitmap->Width();
    const int bh = bitmap->Height();
    const PixelOps::ReadoutPosition at = PixelOps::MapReadoutPosition(
        X, Y, ViewScale, bw < 0 ? 0u : std::uint32_t(bw), bh < 0 ? 0u : std::uint32_t(bh));
    TStatusPanel* panel = StatusBar1->Panels()->Items(0);
    if (!at.Valid) {
        panel->SetText(PixelReadoutText(false, 0, 0, 0));
        return;
    }
    std::uint32_t value = 0;
    if (!ScanModeActive) {
        // Read the scan line without ScanLine, which is a writer's access:
        // it would detach a store still shared with the view bitmap and
        // mark the pixels changed on every pointer move. A store that was
        // never made holds zeros.
        const win::Dib* pixels = bitmap->Pixels();
        const std::uint8_t* row = pixels ? pixels->Row(static_cast<int>(at.Y)) : nullptr;
        if (row != nullptr && pixels->BitsPerPixel() == 8)
            value = row[at.X];
    }
    panel->SetText(PixelReadoutText(CameraRunning != 0, at.X, at.Y, value));
}

// ---------------------------------------------------------------------------
// Free helpers

void DescribeTopDownBitmap(BITMAPINFO& info, std::uint32_t width, std::uint32_t height, std::uint16_t bits)
{
    info = BITMAPINFO{};
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biWidth = static_cast<LONG>(width);
    info.bmiHeader.biHeight = -static_cast<LONG>(height);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = bits;
    info.bmiHeader.biCompression = BI_RGB;
    info.bmiHeader.biSizeImage = static_cast<DWORD>(std::uint64_t{width} * height * (bits / 8));
    if (bits != 8)
        return;
    info.bmiHeader.biClrUsed = 256;
    info.bmiHeader.biClrImportant = 256;
    std::array<WORD, 256> indices;
    for (WORD i = 0; i < 256; ++i)
        indices[i] = i;
    static_assert(sizeof indices <= sizeof info.bmiColors);
    std::memcpy(static_cast<void*>(info.bmiColors), indices.data(), sizeof indices);
}

bool RowsFit(std::uint32_t width, std::uint32_t height, std::uint32_t bytesPerPixel, std::uint64_t capacity)
{
    if (width == 0 || height == 0)
        return false;
    const std::uint64_t stride = (std::uint64_t{width} * bytesPerPixel + 3) & ~std::uint64_t{3};
    return stride * height <= capacity;
}

TBitmap* ViewBitmapForMode(std::int32_t cameraType, std::uint32_t resolutionMode)
{
    if (cameraType == 1) {
        if (resolutionMode == 1)
            return BMFull;
        if (resolutionMode == 8)
            return BMFastROI;
        return BMBinned;
    }
    if (cameraType == 2) {
        switch (resolutionMode) {
        case 1:
        case 2:
            return BMFull;
        case 3:
        case 13:
            return BMBinned;
        case 9:
            return BMFastROI;
        default:
            return nullptr;
        }
    }
    return nullptr;
}

std::string PixelReadoutText(bool cameraRunning, std::uint32_t x, std::uint32_t y, std::uint32_t value)
{
    if (!cameraRunning)
        return "xxxx,xxxx xxx";
    char text[48];
    std::snprintf(text, sizeof text, "[%4u, %4u] %3u", x, y, value);
    return text;
}

// ---------------------------------------------------------------------------
// The program's windows as the live view reaches them

float TLiveViewWindows::GammaSliderValue()
{
    return SetupAlt && SetupAlt->GammaVSlider ? static_cast<float>(SetupAlt->GammaVSlider->Value()) : 1.0f;
}

double TLiveViewWindows::ExposureSliderSeconds()
{
    return SetupAlt && SetupAlt->AbVExposureSlider ? SetupAlt->AbVExposureSlider->Value() : 0.0;
}

void TLiveViewWindows::ResetFrameProgress()
{
    if (SetupAlt && SetupAlt->FrameProgress)
        SetupAlt->FrameProgress->SetPosition(0);
}

void TLiveViewWindows::ToggleLive()
{
    if (SetupAlt)
        SetupAlt->ToggleLive();
}

bool TLiveViewWindows::ColorWindowVisible()
{
    return FilterForm && FilterForm->Visible();
}

std::int32_t TLiveViewWindows::ColorCaptureRequest()
{
    return FilterForm ? FilterForm->CaptureRequest : 0;
}

void TLiveViewWindows::ClearColorCaptureRequest()
{
    if (FilterForm)
        FilterForm->CaptureRequest = 0;
}

void TLiveViewWindows::StoreFilterImage(std::int32_t channel, std::uint8_t* data, std::int32_t byteCount,
                                        std::int32_t bitsPerPixel)
{
    if (!FilterForm)
        return;
    // The composite takes the shape of the frame handed over.
    const std::uint32_t width = owner_.DisplayImage.width;
    const std::uint32_t height = owner_.DisplayImage.height;
    switch (channel) {
    case 1:
        FilterForm->StoreFilter1Image(data, byteCount, bitsPerPixel, width, height);
        break;
    case 2:
        FilterForm->StoreFilter2Image(data, byteCount, bitsPerPixel, width, height);
        break;
    case 3:
        FilterForm->StoreFilter3Image(data, byteCount, bitsPerPixel, width, height);
        break;
    default:
        break;
    }
}

void TLiveViewWindows::StepColorSequence()
{
    if (FilterForm)
        FilterForm->StepColorSequence();
}

void TLiveViewWindows::SelectClearFilter()
{
    // The keep-alive is worth nothing late: a port that does not drain drops
    // it, and the log says so once for the whole stall, not every few frames.
    // Nothing goes to any port while the colour module is off.
    if (!owner_.ColorModuleEnabled)
        return;
    CFilterWheel& wheel = owner_.FilterWheel;
    const bool wasStalled = wheel.stalled != 0;
    if (!wheel.SelectClear() && wheel.stalled != 0 && !wasStalled)
        Log("Filter wheel port is not taking data: keep-alive dropped");
}

bool TLiveViewWindows::IntegrationOverlaysLive()
{
    return Integration && Integration->ViewSelect->ItemIndex() == 0 && Integration->ColorOverlay->Checked();
}

void TLiveViewWindows::IntegrateFrame()
{
    owner_.IntegrateFrame();
}

void TLiveViewWindows::PreviewIntegrationSum()
{
    owner_.PreviewIntegrationSum();
}

void TLiveViewWindows::ShowIntegrationStopped()
{
    if (Integration)
        Integration->Panel1->SetCaption("Start Integration");
}

void TLiveViewWindows::UpdateIntegrationCounters()
{
    if (Integration)
        Integration->UpdateIntegrationCounters();
}

void TLiveViewWindows::EnableAddSingleFrame()
{
    if (Integration)
        Integration->Panel2->SetEnabled(true);
}

bool TLiveViewWindows::HistogramVisible()
{
    return HistogramForm && HistogramForm->Visible();
}

void TLiveViewWindows::UpdateHistogram(std::uint32_t byteCount, std::uint8_t* samples, bool sixteenBit)
{
    if (HistogramForm)
        HistogramForm->UpdateHistogram(byteCount, samples, sixteenBit);
}

void TLiveViewWindows::FitCameraPanel()
{
    owner_.ResizeDMXPanel(0, 0, true);
}
