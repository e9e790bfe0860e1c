#pragma once
#include <cstdint>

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

    // ---- Written by the camera control panel's integration buttons ----
    TComboBox* ComboBox1 = nullptr;    // method: 0 "Sum", 1 "Average", 2 "Average (Positive Only)"
    std::int32_t FrameCount = 0;
    float TotalTime = 0;
};

extern TIntegration* Integration;
