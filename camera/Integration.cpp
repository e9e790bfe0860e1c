#include "app/digitallumora.h"

void TCapture::ResetIntegration()
{
    IntegrationSum.Zero();
    IntegrationPrevious.Zero();
    IntegratedImagePresent = 0;
}

// Accumulation arrives with the integration window; until then a frame
// handed over by the live view is shown as it is and nothing is summed.
void TCapture::IntegrateFrame() {}

void TCapture::PreviewIntegrationSum() {}
