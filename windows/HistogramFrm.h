#pragma once
#include <cstdint>

#include "platform/vcl/Vcl.h"

class THistogramForm : public TForm {
public:
    explicit THistogramForm(TComponent* Owner);

    // ---- Called by the live view ----
    // Counts and plots one frame of byteCount samples (bytes, or 16-bit
    // samples when sixteenBit).
    void UpdateHistogram(std::uint32_t byteCount, std::uint8_t* samples, bool sixteenBit);
};

extern THistogramForm* HistogramForm;
