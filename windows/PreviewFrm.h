#pragma once
#include "platform/vcl/Vcl.h"

class TPreview : public TForm {
public:
    explicit TPreview(TComponent* Owner);
};

extern TPreview* Preview;
