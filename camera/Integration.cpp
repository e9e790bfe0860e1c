#include "app/digitallumora.h"

void TCapture::ResetIntegration()
{
    IntegrationSum.Zero();
    IntegrationPrevious.Zero();
    IntegratedImagePresent = 0;
}
