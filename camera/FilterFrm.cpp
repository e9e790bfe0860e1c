#include "camera/FilterFrm.h"

TFilterForm* FilterForm = nullptr;

TFilterForm::TFilterForm(TComponent* Owner) : TForm(Owner)
{
    SetCaption("Color Image Creator");
    Button7 = new TButton(this);
    Button7->SetParent(this);
    Button7->SetCaption("Begin Capture");
}

// The channel planes arrive with the window's layout; until then a handed-over
// frame only settles the request it answered.
void TFilterForm::StoreFilter1Image(std::uint8_t* data, std::int32_t byteCount, std::int32_t bitsPerPixel)
{
    (void)data;
    (void)byteCount;
    (void)bitsPerPixel;
    CaptureRequest = 0;
}

void TFilterForm::StoreFilter2Image(std::uint8_t* data, std::int32_t byteCount, std::int32_t bitsPerPixel)
{
    (void)data;
    (void)byteCount;
    (void)bitsPerPixel;
    CaptureRequest = 0;
}

void TFilterForm::StoreFilter3Image(std::uint8_t* data, std::int32_t byteCount, std::int32_t bitsPerPixel)
{
    (void)data;
    (void)byteCount;
    (void)bitsPerPixel;
    CaptureRequest = 0;
}

// The capture sequence arrives with the window's layout.
void TFilterForm::StepColorSequence() {}

// "Begin Capture": the capture sequence arrives with the window's layout.
void TFilterForm::Button7Click(TObject* Sender)
{
    (void)Sender;
}
