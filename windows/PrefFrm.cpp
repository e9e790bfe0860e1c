#include "windows/PrefFrm.h"

TPrefForm* PrefForm = nullptr;

TPrefForm::TPrefForm(TComponent* Owner) : TForm(Owner)
{
    SetCaption("Preferences");
}
