// Pausing and resuming live view, and software grabbing of The Imaging
// Source, as the control panel asks for them. No grab thread exists yet, so
// there is nothing to pause, resume or switch.
#include "app/digitallumora.h"

void TCapture::PauseLive() {}

void TCapture::ResumeLive() {}

void TCapture::TIS_StartIntegration() {}

void TCapture::TIS_StopIntegration() {}
