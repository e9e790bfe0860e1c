// Automatic tone-mapping intensity of The Imaging Source. No camera of that
// family is opened yet, so there is nothing to switch.
#include "app/digitallumora.h"

void TCapture::SetTISToneMapping(bool on)
{
    (void)on;
}
