#include "windows/IntegrationFrm.h"

TIntegration* Integration = nullptr;

TIntegration::TIntegration(TComponent* Owner) : TForm(Owner)
{
    SetCaption("Integration");
}
