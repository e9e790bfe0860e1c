#pragma once
#include "platform/vcl/Vcl.h"

// Engineering actions for a camera of The Imaging Source: the library's
// property dialog, the binned Fast Scan format forced under "Full
// Resolution", the 180-degree turn by the camera's rotate filter and that
// filter's own dialog. Each acts only while a camera of that family is open.
class TExpForm : public TForm {
public:
    explicit TExpForm(TComponent* Owner);

    TButton* Button2;      // "Force New Fast Scan"
    TCheckBox* CheckBox2;  // "Rotate 180 degrees"
    TButton* Button1;      // "Show Video Properties"
    TButton* Button3;      // "Show Rotate/Flip Options"

    void Button1Click(TObject* Sender);
    void Button2Click(TObject* Sender);
    void Button3Click(TObject* Sender);
    void CheckBox2Click(TObject* Sender);
};

extern TExpForm* ExpForm;
