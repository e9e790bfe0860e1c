#include "windows/HistogramFrm.h"

THistogramForm* HistogramForm = nullptr;

THistogramForm::THistogramForm(TComponent* Owner) : TForm(Owner)
{
    SetCaption("Histogram");
}
