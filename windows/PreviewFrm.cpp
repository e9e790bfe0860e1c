#include "windows/PreviewFrm.h"

TPreview* Preview = nullptr;

TPreview::TPreview(TComponent* Owner) : TForm(Owner)
{
    SetCaption("Preview");
}

// "Exit Preview": the preview closes (hides).
void TPreview::Button1Click(TObject* Sender)
{
    (void)Sender;
    Close();
}
