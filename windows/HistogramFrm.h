#pragma once
// The histogram window: the distribution of the sample values of every
// displayed live frame, and the two limits and the switch of the exposure
// highlighting.
#include <cstdint>
#include <memory>

#include "camera/PixelOps.h"
#include "platform/vcl/Vcl.h"

namespace PixelOps {
class ParallelHistogram;
}

class THistogramForm : public TForm {
public:
    explicit THistogramForm(TComponent* Owner);
    ~THistogramForm() override;

    TChart* Chart2;
    TBarSeries* Series2;
    TPanel* Panel2;  // the limit controls
    TEdit* Edit1;    // low limit
    TButton* Button4;
    TTrackBar* TrackBar1;  // 0..127
    TTrackBar* TrackBar2;  // 128..255
    TEdit* Edit2;          // high limit
    TButton* Button5;
    TCheckBox* CheckBox1;  // "Enable Exposure Highlighting"
    TPanel* Panel1;        // window size
    TStaticText* StaticText1;
    TButton* Button1;  // "Small"
    TButton* Button2;  // "Large"

    // One counter per sample value: the first 256 for 8-bit data, all for
    // 16-bit data. Holds the last frame's counts.
    std::uint32_t Bins[16384] = {};

    // ---- Called by the live view ----
    // Counts and plots one frame of byteCount samples (bytes, or 16-bit
    // samples when sixteenBit) in a buffer of `capacity` bytes; a count
    // beyond the buffer plots nothing.
    void UpdateHistogram(std::uint32_t byteCount, std::uint8_t* samples, bool sixteenBit,
                         std::uint64_t capacity = PixelOps::kDisplayBufferCapacity);

    void TrackBar1Change(TObject* Sender);
    void TrackBar2Change(TObject* Sender);
    void Button4Click(TObject* Sender);
    void Button5Click(TObject* Sender);
    void CheckBox1Click(TObject* Sender);
    void FormShow(TObject* Sender);
    void FormResize(TObject* Sender);
    void FormKeyPress(TObject* Sender, char& Key);
    void Button1Click(TObject* Sender);
    void Button2Click(TObject* Sender);

private:
    // Raised by FormShow while it sets the track bars from the stored limits.
    std::uint8_t SuppressLimitEvent = 0;
    std::unique_ptr<PixelOps::ParallelHistogram> Counter;
};

extern THistogramForm* HistogramForm;
