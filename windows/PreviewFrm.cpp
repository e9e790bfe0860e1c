#include "windows/PreviewFrm.h"

#include <cstring>

#include "app/digitallumora.h"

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

// ---- The main window's after-save preview ----------------------------------------

bool TCapture::ShowSavedImagePreview(const XI_IMG& record)
{
    // Refused whole before anything is copied: pixels the buffer cannot hold,
    // or a size without pixels.
    if (record.bp_size > PreviewBuffer.capacity())
        return false;
    if (record.bp_size != 0 && record.bp == nullptr)
        return false;
    if (record.bp_size != 0)
        std::memmove(PreviewBuffer.data(), record.bp, record.bp_size);
    if (!Preview)
        return true;
    // The window's own picture arrives with its layout; until then it is
    // shown as it is.
    Preview->Show();
    Preview->SetWindowState(wsMaximized);
    return true;
}
