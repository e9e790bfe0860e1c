#include "windows/SetupAltForm.h"

TSetupAlt* SetupAlt = nullptr;

TSetupAlt::TSetupAlt(TComponent* Owner) : TForm(Owner)
{
    SetCaption("Camera Control");
}

TSetupAlt::~TSetupAlt() = default;
