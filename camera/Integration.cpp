// Frame integration: every live display frame added to an accumulator while
// integration runs (sum, running average, or average that never darkens),
// a preview of accumulator plus live frame, one step of undo, and the
// switch of the main view between the live and the accumulated image.
//
// The accumulator and its undo copy are the two integration buffers; after
// each frame they trade places, so that the accumulator as it was becomes
// the undo copy without a copy of its own (the kernel writes the new sum
// into the other buffer).
#include <algorithm>
#include <cstdio>

#include "app/DebugForm.h"
#include "app/digitallumora.h"
#include "camera/PixelOps.h"
#include "windows/IntegrationFrm.h"
#include "windows/PrefFrm.h"
#include "windows/QuickPrefFrm.h"
#include "windows/SetupAltForm.h"

namespace {

std::int32_t MethodIndex()
{
    return Integration ? Integration->ComboBox1->ItemIndex() : -1;
}

std::int32_t FramesIntegrated()
{
    return Integration ? Integration->FrameCount : 0;
}

bool SumHasSize(const TCapture& c)
{
    return c.IntegratedWidth != 0 || c.IntegratedHeight != 0 || c.IntegratedSamples != 0;
}

// Whether the display image is the size of the frames summed since the
// last reset; the first frame after a reset sets that size.
bool SameSizeAsSum(const TCapture& c)
{
    return !SumHasSize(c) || (c.DisplayImage.width == c.IntegratedWidth &&
                              c.DisplayImage.height == c.IntegratedHeight &&
                              c.DisplayImage.bp_size == c.IntegratedSamples);
}

// The display record describes the sum just put into DisplayBuffer.
void DescribeSum(TCapture& c)
{
    if (!SumHasSize(c))
        return;
    c.DisplayImage.bp = c.DisplayBuffer.data();
    c.DisplayImage.width = c.IntegratedWidth;
    c.DisplayImage.height = c.IntegratedHeight;
    c.DisplayImage.bp_size = c.IntegratedSamples;
    c.DisplayImage.frm = XI_MONO8;
}

// Whether an integrated image is there decides what the next save writes:
// the strip's summary and the Preferences window's raw-file hint follow it.
void NoteIntegratedImage(TCapture& c, bool present)
{
    const std::uint8_t value = present ? 1 : 0;
    if (c.IntegratedImagePresent == value)
        return;
    c.IntegratedImagePresent = value;
    if (QuickPref)
        QuickPref->RefreshSaveFormat();
    if (PrefForm && PrefForm->Visible())
        PrefForm->FormatBoxChange(PrefForm->FormatBox);
}

void ToggleLive()
{
    if (SetupAlt)
        SetupAlt->ToggleLive();
}

// A whole display buffer's worth of one integration buffer into `to`.
void CopyIntegrationBuffer(FixedBuffer& to, const FixedBuffer& from)
{
    PixelOps::CopyFrame(to.data(), to.capacity(), from.data(), from.capacity(), kDisplayBufferBytes);
}

}  // namespace

void TCapture::IntegrateFrame()
{
    TIntegration* w = Integration;
    if (!Integrating) {
        if (w && w->ViewSelect->ItemIndex() != 0)
            w->SetViewByCode(0);
        return;
    }
    const PixelOps::IntegrationMethod method = PixelOps::IntegrationMethodForIndex(MethodIndex());
    const std::int32_t n = FramesIntegrated();
    const std::uint64_t count = DisplayImage.bp_size;
    if (count > kDisplayBufferBytes)
        return;
    if (!SameSizeAsSum(*this)) {
        // Adding pixel by pixel would mix two images; the sum waits for
        // frames of its own size (or a reset).
        if (!IntegrationSkipLogged) {
            char line[160];
            std::snprintf(line, sizeof line, "Integration: %u x %u frame skipped, the sum is %u x %u",
                          DisplayImage.width, DisplayImage.height, IntegratedWidth, IntegratedHeight);
            Log(line);
            IntegrationSkipLogged = 1;
        }
        return;
    }
    // The display bytes already carry the brightness multiplier of The
    // Imaging Source's Fast Scan: they are added as they are.
    PixelOps::IntegrateFrame8(method, n == 0, 1, DisplayBuffer.data(), DisplayBuffer.capacity(), IntegrationSum.data(),
                              IntegrationPrevious.data(), std::min(IntegrationSum.capacity(), IntegrationPrevious.capacity()),
                              count);
    IntegrationSum.Swap(IntegrationPrevious);
    IntegratedWidth = DisplayImage.width;
    IntegratedHeight = DisplayImage.height;
    IntegratedSamples = DisplayImage.bp_size;
    IntegrationSkipLogged = 0;

    if (w) {
        w->HasData = 1;
        if (!(w->ViewSelect->ItemIndex() == 0 && w->ColorOverlay->Checked()))
            w->SetViewByCode(1);
        w->FrameCount += 1;
        const float exposure = SetupAlt ? static_cast<float>(SetupAlt->AbVExposureSlider->Value()) : 0.0f;
        w->LastExposure = exposure;
        w->TotalTime += exposure;
        w->UpdateIntegrationCounters();
    }
    NoteIntegratedImage(*this, true);
}

void TCapture::PreviewIntegrationSum()
{
    const PixelOps::IntegrationMethod method = PixelOps::IntegrationMethodForIndex(MethodIndex());
    const std::int32_t n = FramesIntegrated();
    const std::uint64_t count = DisplayImage.bp_size;
    if (count > kDisplayBufferBytes || !SameSizeAsSum(*this))
        return;
    PixelOps::IntegrateFrame8(method, n == 0, 1, DisplayBuffer.data(), DisplayBuffer.capacity(), IntegrationSum.data(),
                              nullptr, IntegrationSum.capacity(), count);
    // Only a sum of committed frames makes the view an integrated image: a
    // preview over an empty sum is the live frame, and a save must still
    // write the camera's frame (16 bits where the camera gives them).
    if (n > 0)
        NoteIntegratedImage(*this, true);
}

void TCapture::SubtractLastFrame()
{
    CopyIntegrationBuffer(DisplayBuffer, IntegrationPrevious);
    CopyIntegrationBuffer(IntegrationSum, IntegrationPrevious);
    DescribeSum(*this);
    refreshView(true);
}

void TCapture::ResetIntegration()
{
    IntegrationSum.Zero();
    IntegrationPrevious.Zero();
    NoteIntegratedImage(*this, false);
    IntegratedWidth = 0;
    IntegratedHeight = 0;
    IntegratedSamples = 0;
    IntegrationSkipLogged = 0;
}

void TCapture::HoldIntegration() {}

void TCapture::ShowLiveImage()
{
    if (Integrating) {
        if (Integration)
            Integration->Panel1->SetCaption("Start Integration");
        Integrating = 0;
        if (Integration)
            Integration->UpdateIntegrationCounters();
    }
    if (LivePaused)
        ToggleLive();
}

void TCapture::ShowIntegratedImage()
{
    // Integrating is put back however the view ends.
    struct Restore {
        std::uint8_t& flag;
        std::uint8_t value;
        ~Restore() { flag = value; }
    } restore{Integrating, Integrating};
    Integrating = 0;
    if (!LivePaused)
        ToggleLive();
    CopyIntegrationBuffer(DisplayBuffer, IntegrationSum);
    DescribeSum(*this);
    refreshView(true);
}
