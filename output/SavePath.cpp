// The save of the control panel's "Save...". No writer is connected yet,
// so a save writes nothing.
#include "app/digitallumora.h"

void TCapture::SaveImage() {}
