#include "windows/ExpFrm.h"

#include "app/digitallumora.h"
#include "camera/TISCamera.h"
#include "windows/FormBuilding.h"
#include "windows/SetupAltForm.h"

TExpForm* ExpForm = nullptr;

TExpForm::TExpForm(TComponent* Owner) : TForm(Owner)
{
    SetCaption("Experimental Options");
    SetColor(clBtnFace);
    SetBounds(209, 130, 240, 286);

    Button2 = MakeCaptioned<TButton>(this, this, "Force New Fast Scan", 16, 16, 169, 25);
    CheckBox2 = MakeCaptioned<TCheckBox>(this, this, "Rotate 180 degrees", 16, 56, 121, 17);
    Button1 = MakeCaptioned<TButton>(this, this, "Show Video Properties", 16, 96, 169, 25);
    Button3 = MakeCaptioned<TButton>(this, this, "Show Rotate/Flip Options", 16, 136, 169, 25);

    Button1->OnClick = [this](TObject* s) { Button1Click(s); };
    Button2->OnClick = [this](TObject* s) { Button2Click(s); };
    Button3->OnClick = [this](TObject* s) { Button3Click(s); };
    CheckBox2->OnClick = [this](TObject* s) { CheckBox2Click(s); };
}

void TExpForm::Button1Click(TObject*)
{
    if (TISOpen())
        Capture->ShowTISDialog(2);
}

void TExpForm::Button2Click(TObject*)
{
    // Under a Ximea camera the mode switch would act on that camera.
    if (!TISOpen())
        return;
    // The change of index runs the camera-mode switch, with its exposure
    // rescaling, before the binned format goes in under "Full Resolution".
    if (SetupAlt && SetupAlt->RadioGroup1->ItemIndex() != 0)
        SetupAlt->RadioGroup1->SetItemIndex(0);
    Capture->SetTISVideoFormat(String("Y800 (1824x1216)") + " [Binning 3x]");
}

void TExpForm::Button3Click(TObject*)
{
    if (TISOpen())
        Capture->ShowTISRotateFlipDialog(0);
}

void TExpForm::CheckBox2Click(TObject*)
{
    if (TISOpen())
        Capture->SetTISRotation180(CheckBox2->Checked());
}
