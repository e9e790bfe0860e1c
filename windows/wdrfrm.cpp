#include "windows/wdrfrm.h"

TWDRForm* WDRForm = nullptr;

TWDRForm::TWDRForm(TComponent* Owner) : TForm(Owner)
{
    SetCaption("HDR Control");
}
