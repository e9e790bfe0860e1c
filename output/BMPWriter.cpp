// The Windows bitmap writer is not part of this build yet: no file is
// created and the result says so (0, the file could not be created). The
// save path reports the failure and does not count the save.
#include "app/digitallumora.h"

int TCapture::SaveBMP(const String& name, const XI_IMG& image)
{
    (void)name;
    (void)image;
    return 0;
}
