#include "windows/PreviewFrm.h"

TPreview* Preview = nullptr;

TPreview::TPreview(TComponent* Owner) : TForm(Owner)
{
    SetCaption("Preview");
}
