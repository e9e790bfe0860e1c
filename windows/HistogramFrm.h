#pragma once
#include "platform/vcl/Vcl.h"

class THistogramForm : public TForm {
public:
    explicit THistogramForm(TComponent* Owner);
};

extern THistogramForm* HistogramForm;
