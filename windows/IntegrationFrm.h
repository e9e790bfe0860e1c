#pragma once
#include "platform/vcl/Vcl.h"

class TIntegration : public TForm {
public:
    explicit TIntegration(TComponent* Owner);

    // ---- Read and written by the live view ----
    // Built with the window's layout; null until then.
    TPanel* Panel1 = nullptr;          // "Start Integration"
    TPanel* Panel2 = nullptr;          // "Add Single Frame"
    TRadioGroup* ViewSelect = nullptr; // 0 "Live Image", 1 "Integrated Image"
    TCheckBox* ColorOverlay = nullptr; // "Overlay Sum"
    void UpdateIntegrationCounters();
};

extern TIntegration* Integration;
