#include "windows/RecordFrm.h"

TRecordForm* RecordForm = nullptr;

TRecordForm::TRecordForm(TComponent* Owner) : TForm(Owner)
{
    SetCaption("Record Control");
}
