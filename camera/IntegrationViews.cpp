// Switching the main view between the live and the integrated image. Until
// integration accumulates frames there is only the live image to show.
#include "app/digitallumora.h"

void TCapture::ShowLiveImage() {}

void TCapture::ShowIntegratedImage() {}
