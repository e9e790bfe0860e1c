#include "windows/QuickPrefFrm.h"

TQuickPref* QuickPref = nullptr;

TQuickPref::TQuickPref(TComponent* Owner) : TForm(Owner)
{
    SetCaption("Quick Preferences");
}
