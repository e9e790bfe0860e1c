#include "app/digitallumora.h"
#include "windows/SetupAltForm.h"

bool TCapture::OpenColorCameraPort()
{
    return FilterWheel.Connect(ColorComPort, ColorBaudRate);
}

void TCapture::EnableColorModule(bool on)
{
    Color1->SetEnabled(on);
    if (SetupAlt)
        SetupAlt->ShowSaveColorButton(on);
    ColorModuleEnabled = on ? 1 : 0;
}
