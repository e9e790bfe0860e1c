#include "app/digitallumora.h"

bool TCapture::OpenColorCameraPort()
{
    return FilterWheel.Connect(ColorComPort, ColorBaudRate);
}
