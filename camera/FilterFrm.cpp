#include "camera/FilterFrm.h"

TFilterForm* FilterForm = nullptr;

TFilterForm::TFilterForm(TComponent* Owner) : TForm(Owner)
{
    SetCaption("Color Image Creator");
}
