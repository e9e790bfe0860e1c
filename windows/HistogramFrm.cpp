#include "windows/HistogramFrm.h"

THistogramForm* HistogramForm = nullptr;

THistogramForm::THistogramForm(TComponent* Owner) : TForm(Owner)
{
    SetCaption("Histogram");
}

// The plot arrives with the window's layout; until then a frame is not counted.
void THistogramForm::UpdateHistogram(std::uint32_t byteCount, std::uint8_t* samples, bool sixteenBit)
{
    (void)byteCount;
    (void)samples;
    (void)sixteenBit;
}
