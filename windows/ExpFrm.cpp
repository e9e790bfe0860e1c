#include "windows/ExpFrm.h"

TExpForm* ExpForm = nullptr;

TExpForm::TExpForm(TComponent* Owner) : TForm(Owner)
{
    SetCaption("Experimental Options");
}
