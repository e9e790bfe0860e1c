// The main window's side of the colour module: connecting to the filter
// wheel, polling its status, probing a port for it, and switching the module
// on and off. While the module is off nothing is written to any port.
#include "app/digitallumora.h"
#include "windows/PrefFrm.h"
#include "windows/SetupAltForm.h"

bool TCapture::OpenColorCameraPort()
{
    // A station without the module must not talk to whatever device sits
    // on its port.
    if (!ColorModuleEnabled)
        return false;
    return FilterWheel.Connect(ColorComPort, ColorBaudRate);
}

void TCapture::FilterWheelTimerTimer(TObject* Sender)
{
    (void)Sender;
    FilterWheel.PollStatus();
}

bool TCapture::ProbeColorCameraPort(std::uint32_t port)
{
    FilterWheel.Connect(port, ColorBaudRate);
    // Only an answer to the command sent here counts: whatever the device
    // said before is dropped, and a device that merely sends letters (a
    // "GG" in its text) is not taken for the wheel. Sent to clear, the
    // wheel reports standing at clear or turning.
    FilterWheel.link.DiscardInput();
    FilterWheel.SelectClear();
    for (int round = 0; round < 10; ++round) {
        FilterWheel.PollStatus();
        Sleep(20);
        if (FilterWheel.ReportsClearOrTurning()) {
            ColorComPort = port;
            return true;
        }
    }
    return false;
}

void TCapture::AutoComPortTimerTimer(TObject* Sender)
{
    (void)Sender;
    AutoComPortTimer->SetEnabled(false);
    // A station without the module writes to no port.
    if (!ColorModuleEnabled || !PrefForm)
        return;
    PrefForm->ListComPorts();
    PrefForm->AutoFindColorCameraPort(true);
}

void TCapture::EnableColorModule(bool on)
{
    Color1->SetEnabled(on);
    if (SetupAlt)
        SetupAlt->ShowSaveColorButton(on);
    ColorModuleEnabled = on ? 1 : 0;
}

int TCapture::GetCaptureMode()
{
    if (!SetupAlt)
        return 0;
    switch (SetupAlt->RadioGroup1->ItemIndex()) {
    case 0:
        return 1;
    case 1:
    case 2:
        return 2;
    default:
        return 0;
    }
}

void TCapture::LockCaptureModeSelector(bool lock)
{
    if (SetupAlt)
        SetupAlt->RadioGroup1->SetEnabled(!lock);
}
