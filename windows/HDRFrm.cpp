#include "windows/HDRFrm.h"

THDRForm* HDRForm = nullptr;

THDRForm::THDRForm(TComponent* Owner) : TForm(Owner)
{
    SetCaption("HDR");
}
