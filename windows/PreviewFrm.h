#pragma once
#include "platform/vcl/Vcl.h"

class TPreview : public TForm {
public:
    explicit TPreview(TComponent* Owner);

    // ---- Called by the 's' keys of the other windows ----
    void Button1Click(TObject* Sender);  // "Exit Preview"
};

extern TPreview* Preview;
