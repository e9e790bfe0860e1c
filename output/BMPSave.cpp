// The main window's bitmap writer over the encoder.
#include "app/DebugForm.h"
#include "app/digitallumora.h"
#include "output/BMPWriter.h"

int TCapture::SaveBMP(const String& name, const XI_IMG& image)
{
    // A 16-bit record of a camera of The Imaging Source is its snapshot,
    // whose samples span the whole 16-bit range and show by their high
    // byte; every other 16-bit record holds the 14-bit data of the live
    // view.
    const BMPWriter::Reduce16 reduce =
        CameraType == 2 ? BMPWriter::Reduce16::HighByte : BMPWriter::Reduce16::Shift6;
    const BMPWriter::Result result = BMPWriter::WriteImage(name, image, reduce);
    // One message naming the reason, as a failed TIFF file gives; the log
    // keeps the step that failed. A refused format writes nothing and says
    // nothing.
    if (!result.Ok)
        Log("SaveBMP: " + result.Message);
    if (result.Code() == 0)
        ShowMessage("Save Failed - cannot write " + name + ": " + result.Reason);
    return result.Code();
}
