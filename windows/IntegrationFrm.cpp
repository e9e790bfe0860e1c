#include "windows/IntegrationFrm.h"

TIntegration* Integration = nullptr;

TIntegration::TIntegration(TComponent* Owner) : TForm(Owner)
{
    SetCaption("Integration");
}

// The counters arrive with the window's layout; until then there is nothing to write.
void TIntegration::UpdateIntegrationCounters() {}
