#include "windows/AboutFrm.h"

TAboutForm* AboutForm = nullptr;

TAboutForm::TAboutForm(TComponent* Owner) : TForm(Owner)
{
    SetCaption("About");
}
