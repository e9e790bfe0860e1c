#include "app/digitallumora.h"
#include "windows/PrefFrm.h"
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

bool TCapture::ProbeColorCameraPort(std::uint32_t port)
{
    FilterWheel.Connect(port, ColorBaudRate);
    FilterWheel.SelectClear();
    // Any accepted status pair is an answer. The waits hold the window
    // (no messages run), at most 200 ms on a port where nothing answers.
    for (int round = 0; round < 10; ++round) {
        FilterWheel.PollStatus();
        Sleep(20);
        if (FilterWheel.position != 0) {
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
    if (PrefForm) {
        PrefForm->ListComPorts();
        PrefForm->AutoFindColorCameraPort(true);
    }
}
