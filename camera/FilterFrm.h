#pragma once
#include <cstdint>

#include "platform/vcl/Vcl.h"

class TFilterForm : public TForm {
public:
    explicit TFilterForm(TComponent* Owner);

    // ---- Reached by the live view ----
    // 0 none, 1 red, 2 green, 3 blue: the channel the next displayed frame becomes.
    std::int32_t CaptureRequest = 0;
    void StoreFilter1Image(std::uint8_t* data, std::int32_t byteCount, std::int32_t bitsPerPixel);
    void StoreFilter2Image(std::uint8_t* data, std::int32_t byteCount, std::int32_t bitsPerPixel);
    void StoreFilter3Image(std::uint8_t* data, std::int32_t byteCount, std::int32_t bitsPerPixel);
    void StepColorSequence();

    // ---- Reached by the 's' keys of the other windows ----
    TButton* Button7;  // "Begin Capture"
    void Button7Click(TObject* Sender);
};

extern TFilterForm* FilterForm;
