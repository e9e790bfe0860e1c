#include "windows/QuickPrefFrm.h"

#include <algorithm>
#include <string>

#include "app/digitallumora.h"
#include "windows/AboutFrm.h"
#include "windows/FormBuilding.h"
#include "windows/SetupAltForm.h"

TQuickPref* QuickPref = nullptr;

const char* QuickSaveFormatText(std::uint32_t imageFormat, bool rawCopy)
{
    switch (imageFormat) {
    case 0:
        return rawCopy ? "tif 8-bit Mono and Raw" : "tif 8-bit Mono";
    case 1:
        return rawCopy ? "tif 16-bit Mono and Raw" : "tif 16-bit Mono";
    case 2:
        return "tif 8-bit Raw";
    case 3:
        return "tif 16-bit Raw";
    default:
        return "tif 8-bit Mono";
    }
}

const char* NextSaveFormatText(const TCapture& c)
{
    const bool rawCopy = c.SaveRawCopy != 0;
    // An integrated image is saved as the 8-bit picture it is, with its raw
    // copy when that is set, on either family and whatever the format says.
    if (c.IntegratedImagePresent)
        return QuickSaveFormatText(0, rawCopy);
    // A snapshot of The Imaging Source has no raw copy, whatever the setting
    // left from a Ximea session says.
    return QuickSaveFormatText(c.ImageFormat, rawCopy && c.CameraType != 2);
}

TQuickPref::TQuickPref(TComponent* Owner) : TForm(Owner)
{
    SetCaption("Quick Preferences");
    SetColor(clBtnFace);
    SetFormStyle(fsStayOnTop);
    SetClientWidth(1280);
    SetClientHeight(63);
    Constraints()->SetMinHeight(101);
    Constraints()->SetMaxHeight(101);
    Constraints()->SetMinWidth(1296);
    Constraints()->SetMaxWidth(1296);

    // Top row: name, number and folder; bottom row: options and the summary.
    Label5 = MakeLabel(this, this, "Prefix Name:", 8, 11);
    Label5->Font()->SetName("Tahoma");
    Label5->Font()->SetStyle(TFontStyles{fsBold});
    SaveNameEdit = MakeControl<TEdit>(this, this, 88, 8, 105, 21);
    Label6 = MakeLabel(this, this, "Increment Number:", 208, 11);
    SaveNumEdit = MakeControl<TEdit>(this, this, 308, 8, 57, 21);
    AppendCheckBox = MakeCaptioned<TCheckBox>(this, this, "Auto-Increment", 376, 10, 97, 17);
    AppendCheckBox->SetChecked(true);
    Label7 = MakeLabel(this, this, "Save Folder:", 560, 11);
    SaveFolderEdit = MakeControl<TEdit>(this, this, 628, 8, 545, 21);
    ChangeSaveBtn = new TButton(this);
    ChangeSaveBtn->SetParent(this);
    ChangeSaveBtn->SetCaption("Browse");
    ChangeSaveBtn->SetBounds(1184, 6, 75, 25);
    PauseLiveCheck = MakeCaptioned<TCheckBox>(this, this, "Pause on Save", 8, 40, 97, 17);
    RotateViewCheck = MakeCaptioned<TCheckBox>(this, this, "Rotate View 180", 120, 40, 105, 17);
    Label3 = MakeLabel(this, this, "Save as:", 240, 41);
    SaveFormatLabel = MakeLabel(this, this, "", 288, 41);
    Label1 = MakeLabel(this, this, "Next Save Name:", 440, 41);
    NextSaveLabel = MakeLabel(this, this, "", 528, 41);

    SaveNameEdit->OnChange = [this](TObject* s) { SaveNameEditChange(s); };
    SaveNumEdit->OnChange = [this](TObject* s) { SaveNumEditChange(s); };
    SaveFolderEdit->OnChange = [this](TObject* s) { SaveFolderEditChange(s); };
    AppendCheckBox->OnClick = [this](TObject* s) { AppendCheckBoxClick(s); };
    PauseLiveCheck->OnClick = [this](TObject* s) { PauseLiveCheckClick(s); };
    RotateViewCheck->OnClick = [this](TObject* s) { RotateViewCheckClick(s); };
    ChangeSaveBtn->OnClick = [this](TObject* s) { ChangeSaveBtnClick(s); };
    OnShow = [this](TObject* s) { FormShow(s); };
    OnHide = [this](TObject* s) { FormHide(s); };
}

void TQuickPref::RefreshQuickPref()
{
    if (!Capture)
        return;
    Refreshing = 1;
    const TCapture& c = *Capture;
    RotateViewCheck->SetChecked(c.RotateView != 0);
    PauseLiveCheck->SetChecked(c.PauseLiveOnSave != 0);
    AppendCheckBox->SetChecked(c.AutoIncrement != 0);
    const String number = std::to_string(c.FileNumber);
    SaveNameEdit->SetText(c.FilePrefix);
    SaveNumEdit->SetText(number);
    SaveFolderEdit->SetText(c.ImageFolder);
    NextSaveLabel->SetCaption(c.ImageFolder + "/" + c.FilePrefix + number);
    RefreshSaveFormat();
    Refreshing = 0;
}

void TQuickPref::RefreshSaveFormat()
{
    if (Capture)
        SaveFormatLabel->SetCaption(NextSaveFormatText(*Capture));
}

void TQuickPref::UpdateNextSaveName()
{
    NextSaveLabel->SetCaption(SaveFolderEdit->Text() + "/" + SaveNameEdit->Text() + SaveNumEdit->Text());
}

void TQuickPref::EditChanged()
{
    if (Refreshing)
        return;
    UpdateNextSaveName();
    if (Capture)
        Capture->ApplyQuickPrefs();
}

void TQuickPref::SaveNameEditChange(TObject* Sender)
{
    (void)Sender;
    EditChanged();
}

void TQuickPref::SaveNumEditChange(TObject* Sender)
{
    (void)Sender;
    EditChanged();
}

void TQuickPref::SaveFolderEditChange(TObject* Sender)
{
    (void)Sender;
    EditChanged();
}

void TQuickPref::AppendCheckBoxClick(TObject* Sender)
{
    (void)Sender;
    EditChanged();
}

void TQuickPref::PauseLiveCheckClick(TObject* Sender)
{
    (void)Sender;
    if (Refreshing || !Capture)
        return;
    Capture->PauseLiveOnSave = PauseLiveCheck->Checked() ? 1 : 0;
}

void TQuickPref::RotateViewCheckClick(TObject* Sender)
{
    (void)Sender;
    if (Refreshing || !Capture)
        return;
    // The Ximea view is turned in the live pipeline from this value.
    Capture->RotateView = RotateViewCheck->Checked() ? 1 : 0;
}

void TQuickPref::ChangeSaveBtnClick(TObject* Sender)
{
    (void)Sender;
    char folder[MAX_PATH] = {};
    if (!BrowseForFolderDialog(Handle(), nullptr, -1, nullptr, folder, sizeof folder, 0))
        return;
    // The edit's change handler applies the folder to the next save.
    SaveFolderEdit->SetText(folder);
    UpdateNextSaveName();
}

QuickPrefFit FitQuickPref(TPoint at, int mainHeight, int menuBottom, const TRect& workArea, int roomRight)
{
    const int right = std::min(workArea.Right, roomRight);
    QuickPrefFit fit;
    // A short main window gets the narrow strip, and so does a screen that
    // has no room for the wide one.
    fit.wide = mainHeight >= 900 && at.X + kQuickPrefWideWidth <= workArea.Right &&
               workArea.Left + kQuickPrefWideWidth <= right;
    const int width = fit.wide ? kQuickPrefWideWidth : kQuickPrefNarrowWidth;
    fit.left = std::max(std::min(at.X, right - width), workArea.Left);
    fit.top = std::max(at.Y, menuBottom);
    return fit;
}

void TQuickPref::ApplyLayout(bool wide)
{
    const int width = wide ? kQuickPrefWideWidth : kQuickPrefNarrowWidth;
    SaveFolderEdit->SetWidth(wide ? 545 : 160);
    ChangeSaveBtn->SetLeft(wide ? 1184 : 799);
    Constraints()->SetMinWidth(width);
    SetWidth(width);
}

void TQuickPref::FitPlace()
{
    if (!Capture) {
        ApplyLayout(false);
        return;
    }
    const TCapture& c = *Capture;
    const TRect area = Screen->WorkAreaRect();
    const int menuBottom = c.ClientOrigin().Y - c.BorderWidth();
    const int top = std::max(Top(), menuBottom);
    // The control panel stands at the right edge: where it is when up,
    // where docking will put it when not yet. One the operator took to the
    // left of the strip leaves it the whole width.
    int roomRight = area.Right;
    if (SetupAlt) {
        const bool up = SetupAlt->Visible();
        const int panelLeft = up ? SetupAlt->Left() : SetupAlt->DockedLeft();
        const bool level = !up || (SetupAlt->Top() < top + Height() && top < SetupAlt->Top() + SetupAlt->Height());
        if (level && panelLeft > Left())
            roomRight = panelLeft;
    }
    const QuickPrefFit fit = FitQuickPref(TPoint{Left(), Top()}, c.Height(), menuBottom, area, roomRight);
    ApplyLayout(fit.wide);
    SetBounds(fit.left, fit.top, Width(), Height());
}

void TQuickPref::FormShow(TObject* Sender)
{
    (void)Sender;
    FitPlace();
    RefreshQuickPref();
}

void TQuickPref::FormHide(TObject* Sender)
{
    (void)Sender;
    // Stays hidden at the next start until the preferences turn it on.
    if (Capture)
        Capture->ShowQuickPrefs = 0;
}
