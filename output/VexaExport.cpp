// The hand-over to the Vexa archive is not part of this build yet: nothing
// is sent and the result says so (-1). The save path does not count the
// save.
#include "app/digitallumora.h"

int TCapture::ExportToVexa(const XI_IMG& image)
{
    (void)image;
    return -1;
}
