/*
 * Builds the Preferences window in code and moves settings between its controls and the capture
 * object. The window has a "General" tab and a hidden "Video" tab, plus Save and Cancel. FormShow
 * copies every stored setting into its control with Loading raised, and maps the image format and
 * raw-copy flag onto the format box's items. TakeOverControls writes the controls back and applies
 * what must change at once: camera rotation and depth, the Ximea format and pixel correction, the
 * colour module's port, and the quick preferences. AdaptToImagingSource reshapes the layout for
 * camera type 2. ListComPorts and AutoFindColorCameraPort fill and probe the port box.
 */
#include "windows/PrefFrm.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "app/Decimal.h"
#include "app/ImageFormatItem.h"
#include "app/digitallumora.h"
#include "windows/FormBuilding.h"
#include "platform/serial/Serial.h"
#include "windows/AboutFrm.h"
#include "windows/HistogramFrm.h"
#include "windows/IntegrationFrm.h"
#include "windows/PreviewFrm.h"
#include "windows/SetupAltForm.h"

TPrefForm* PrefForm = nullptr;

namespace {

// Shown both when no serial port is listed and when no listed port answers the probe, unless the
// search runs silently.
constexpr const char* kPortSearchFailed =
    "Failed to find COM port for Color Camera, check that both cables are plugged in!";
constexpr const char* kPortFound = "Found COM port for camera!";

// Captions and boxes of the window are in bold 16-pixel type unless noted.
void Bold16(TControl* c)
{
    // The parent font is dropped so the 16-pixel bold face applies to this control only.
    c->SetParentFont(false);
    c->Font()->SetName("MS Sans Serif");
    c->Font()->SetHeight(-16);
    c->Font()->SetStyle(TFontStyles{fsBold});
}

void Normal8(TControl* c)
{
    // The small plain face, used for the warnings and the two small check boxes.
    c->SetParentFont(false);
    c->Font()->SetName("MS Sans Serif");
    c->Font()->SetSize(8);
}

void WithHint(TControl* c, const char* hint)
{
    c->SetHint(hint);
    c->SetShowHint(true);
}

TStaticText* MakeText(TPrefForm* form, TWinControl* parent, const char* caption, int left, int top, int width = 200)
{
    // Static texts are always 20 pixels high; the width defaults to 200.
    auto* t = MakeControl<TStaticText>(form, parent, left, top, width, 20);
    t->SetCaption(caption);
    Bold16(t);
    return t;
}

TCheckBox* MakeCheck(TPrefForm* form, TWinControl* parent, const char* caption, int left, int top, int width = 300)
{
    // Check boxes are 24 pixels high and 300 wide by default.
    auto* b = MakeControl<TCheckBox>(form, parent, left, top, width, 24);
    b->SetCaption(caption);
    Bold16(b);
    return b;
}

TComboBox* MakeCombo(TPrefForm* form, TWinControl* parent, int left, int top, int width,
                 std::initializer_list<const char*> items)
{
    auto* b = MakeControl<TComboBox>(form, parent, left, top, width, 24);
    // csDropDown lets the operator type free text, so ItemIndex can be -1. TakeOverControls and
    // FormatBoxChange allow for that.
    b->SetStyle(csDropDown);
    for (const char* item : items)
        b->Items()->Add(item);
    return b;
}

}  // namespace

TPrefForm::TPrefForm(TComponent* Owner) : TForm(Owner)
{
    SetCaption("Preferences");
    // The constraints fix the window at one size; the 816 by 563 client area fits inside the 832
    // by 601 frame.
    SetClientWidth(816);
    SetClientHeight(563);
    Constraints()->SetMinWidth(832);
    Constraints()->SetMaxWidth(832);
    Constraints()->SetMinHeight(601);
    Constraints()->SetMaxHeight(601);
    Font()->SetName("MS Sans Serif");
    Font()->SetSize(8);

    PageControl1 = MakeControl<TPageControl>(this, this, 0, 0, 817, 489);
    TabSheet1 = new TTabSheet(this);
    TabSheet1->SetPageControl(PageControl1);
    TabSheet1->SetCaption("General");
    TabSheet2 = new TTabSheet(this);
    TabSheet2->SetPageControl(PageControl1);
    TabSheet2->SetCaption("Video");
    // The "Video" tab is never shown, yet FormShow and TakeOverControls still load and store its
    // controls.
    TabSheet2->SetTabVisible(false);
    PageControl1->SetActivePage(TabSheet1);

    SaveButton = MakeControl<TButton>(this, this, 160, 512, 89, 33);
    SaveButton->SetCaption("Save");
    Bold16(SaveButton);
    CancelButton = MakeControl<TButton>(this, this, 528, 512, 83, 33);
    CancelButton->SetCaption("Cancel");
    Bold16(CancelButton);

    // ---- "General": the save settings down the left ----
    TTabSheet* g = TabSheet1;
    StaticText1 = MakeText(this, g, "Save Folder:", 16, 12);
    SaveFolderEdit = MakeControl<TEdit>(this, g, 16, 36, 449, 24);
    WithHint(SaveFolderEdit, "Default save location");
    Button1 = MakeControl<TButton>(this, g, 472, 34, 75, 28);
    Button1->SetCaption("Browse");
    Bold16(Button1);
    WithHint(Button1, "Choose save location");

    StaticText5 = MakeText(this, g, "Save Image Filetype:", 16, 76, 180);
    SaveTypeBox = MakeCombo(this, g, 200, 74, 121, {".tif", "Vexa"});
    SaveTypeBox->SetText(".tif");
    // Disabled until FormShow finds ArchiveExportAvailable on the capture object.
    SaveTypeBox->SetEnabled(false);
    StaticText6 = MakeText(this, g, "Bit Depth:", 16, 108, 180);
    // For Ximea, items 0..3 equal ImageFormat directly. Items 4 and 5 stand for a monochrome
    // format plus the raw-copy flag.
    FormatBox = MakeCombo(this, g, 200, 106, 265,
                      {"Monochrome 8 bit", "Monochrome 16 bit", "Raw 8 bit", "Raw 16 bit",
                       "Raw AND Monochrome (2 files) 8 bit", "Raw AND Monochrome (2 files) 16 bit"});
    WarnText1 = MakeControl<TStaticText>(this, g, 472, 110, 200, 16);
    WarnText1->SetCaption("Cannot change while Integrating");
    Normal8(WarnText1);
    WarnText1->Font()->SetColor(clRed);
    // FormShow shows this warning while the integration window is visible.
    WarnText1->SetVisible(false);
    WarnText2 = MakeControl<TStaticText>(this, g, 200, 134, 265, 16);
    WarnText2->SetCaption("(Raw file name will be appended \"_raw\")");
    Normal8(WarnText2);
    // FormatBoxChange shows this hint when the next save writes a raw file.
    WarnText2->SetVisible(false);

    StaticText2 = MakeText(this, g, "Saved Image File Name:", 16, 160, 250);
    StaticText3 = MakeText(this, g, "Name:", 24, 188, 80);
    SaveNameEdit = MakeControl<TEdit>(this, g, 200, 186, 177, 24);
    SaveNameEdit->SetText("Halvorn_");
    StaticText4 = MakeText(this, g, "Append Number Start:", 24, 220, 176);
    SaveNumEdit = MakeControl<TEdit>(this, g, 200, 218, 81, 24);
    SaveNumEdit->SetText("0");
    WithHint(SaveNumEdit, "Start incrementing from this number");
    AppendCheckBox = MakeControl<TCheckBox>(this, g, 292, 222, 176, 17);
    AppendCheckBox->SetCaption("Use Auto-Incremented Filename");
    Normal8(AppendCheckBox);
    AppendCheckBox->SetChecked(true);

    ShowSaveDialogCheck = MakeCheck(this, g, "Show Save Dialog", 16, 256);
    ShowSaveDialogCheck->SetChecked(true);
    WithHint(ShowSaveDialogCheck, "Uncheck to always save to default location");
    PauseLiveCheck = MakeCheck(this, g, "Pause Live View on Image Save", 16, 288);
    PauseLiveCheck->SetChecked(true);
    WithHint(PauseLiveCheck, "Uncheck to auto-resume live view after image save");
    PreviewCheck = MakeCheck(this, g, "Show Image Preview after Saving", 16, 320);
    PreviewCheck->SetChecked(true);
    // Hidden here; AdaptToImagingSource moves it into the place of the pause check box and shows
    // it.
    PreviewCheck->SetVisible(false);
    AutoCloseText = MakeText(this, g, "Preview Auto-close:", 32, 324, 160);
    AutoCloseText->SetVisible(false);
    AutoCloseBox = MakeCombo(this, g, 200, 322, 121, {});
    // Item order matters: AutoCloseIndex and AutoCloseMs translate between these items and
    // milliseconds.
    for (const char* text : kAutoCloseTexts)
        AutoCloseBox->Items()->Add(text);
    AutoCloseBox->SetText("Never");
    AutoCloseBox->SetVisible(false);
    // This box starts at top 328, among the hidden auto-close controls; AdaptToImagingSource moves
    // both flip boxes below them once those show.
    VertFlipCheck = MakeCheck(this, g, "Vertically Flip .tif Files on Save", 16, 328);
    WithHint(VertFlipCheck, "Images are flipped vertically after saving");
    HorizFlipCheck = MakeCheck(this, g, "Horizontally Flip .tif Files on Save", 16, 368);
    WithHint(HorizFlipCheck, "Images are flipped horizontally after saving");

    // ---- the view options (below the folder's button and the integration
    // warning), the colour module and the Fast Scan limit on the right ----
    ExpHLCheck = MakeCheck(this, g, "Enable Exposure Highlighting", 470, 140, 254);
    WithHint(ExpHLCheck, "Highlight over- and underexposed regions in live view");
    RotateViewCheck = MakeCheck(this, g, "Rotate View 180 Degrees", 470, 172, 254);
    WithHint(RotateViewCheck, "Flip live view and saved images 180 degrees ");
    QuickPrefCheck = MakeCheck(this, g, "Show Quick Preferences Menu", 470, 204, 254);
    // Hidden. TakeOverControls derives ViewGamma from the image format, not from this box.
    GammaBox = MakeCheck(this, g, "Enable Gamma", 470, 236, 254);
    GammaBox->SetVisible(false);
    HotPixelBox = MakeCheck(this, g, "Hot Pixel Correction", 470, 258, 254);
    HotPixelBox->SetChecked(true);
    HotPixelBox->SetVisible(false);
    StaticText7 = MakeText(this, g, "Fast Focus Method:", 488, 280, 230);
    StaticText7->SetVisible(false);
    FastFocusBox = MakeCombo(this, g, 488, 300, 230, {"Exp./Gain Balance (16MP)", "Downsample (1MP)"});
    FastFocusBox->SetVisible(false);
    CheckBox2 = MakeControl<TCheckBox>(this, g, 488, 326, 150, 17);
    CheckBox2->SetCaption("Mask Composite");
    Normal8(CheckBox2);
    CheckBox2->SetChecked(true);
    CheckBox2->SetEnabled(false);
    CheckBox2->SetVisible(false);

    // To the page's right edge: room for its caption across the top, which
    // it draws 4 pixels in from either side.
    FSMEslider = MakeControl<TAbVSlider>(this, g, 724, 12, 85, 313);
    FSMEslider->SetSignalName("Fast Scan Limit");
    FSMEslider->SetUnit("s");
    FSMEslider->SetDigitalFrom(25);
    FSMEslider->SetDigitalTo(200);
    FSMEslider->SetValueFrom(0.025);
    FSMEslider->SetValueTo(0.200);
    FSMEslider->SetValueFormat("#0.000");
    FSMEslider->SetScaleFormat("##0.000");
    FSMEslider->SetScaleSteps(7);
    FSMEslider->SetScaleSubSteps(2);

    Panel1 = MakeControl<TPanel>(this, g, 352, 344, 449, 108);
    Panel1->SetColor(cl3DLight);
    Label2 = MakeControl<TLabel>(this, Panel1, 8, 6, 150, 20);
    Label2->SetCaption("Color Module");
    Bold16(Label2);
    CheckBox4 = MakeControl<TCheckBox>(this, Panel1, 8, 32, 260, 22);
    CheckBox4->SetCaption("Enable Color Capture Module");
    CheckBox4->SetParentFont(false);
    CheckBox4->Font()->SetHeight(-16);
    CheckBox3 = MakeControl<TCheckBox>(this, Panel1, 8, 64, 260, 22);
    CheckBox3->SetCaption("Enable Fast-Scan Color Saving");
    CheckBox3->SetParentFont(false);
    CheckBox3->Font()->SetHeight(-16);
    Button2 = MakeControl<TButton>(this, Panel1, 288, 6, 89, 25);
    Button2->SetCaption("Auto-Find");
    Bold16(Button2);
    Label1 = MakeControl<TLabel>(this, Panel1, 288, 40, 150, 20);
    Label1->SetCaption("Select Com Port:");
    Bold16(Label1);
    // Holds the port actually stored. "4" is also the value TakeOverControls falls back to for an
    // impossible number.
    Edit2 = MakeControl<TEdit>(this, Panel1, 288, 66, 25, 24);
    Edit2->SetText("4");
    // Stays empty until ListComPorts runs in FormShow or in the Auto-Find click.
    PortBox = MakeCombo(this, Panel1, 320, 66, 73, {});
    PortBox->SetText("Choose...");

    // ---- "Video" ----
    TTabSheet* v = TabSheet2;
    StaticText10 = MakeText(this, v, "Maximum Record Time:", 16, 16, 200);
    Edit1 = MakeControl<TEdit>(this, v, 220, 14, 49, 24);
    Edit1->SetText("10");
    // Disabled until AdaptToImagingSource enables it; after that, CheckBox1Click ties it to the
    // enforce box.
    Edit1->SetEnabled(false);
    StaticText11 = MakeText(this, v, "Minutes", 276, 16, 80);
    CheckBox1 = MakeCheck(this, v, "Enforce Maximum Record Time", 16, 48);
    CheckBox1->SetEnabled(false);
    StaticText12 = MakeText(this, v, "Time Lapse Interval:", 16, 96, 200);
    // The time-lapse interval, 0..100, which TrackBar2Change mirrors into VidLapseFramesText.
    TrackBar2 = MakeControl<TTrackBar>(this, v, 220, 92, 300, 33);
    TrackBar2->SetMin(0);
    TrackBar2->SetMax(100);
    TrackBar2->SetEnabled(false);
    StaticText13 = MakeText(this, v, "0", 220, 128, 30);
    StaticText14 = MakeText(this, v, "100", 490, 128, 40);
    StaticText17 = MakeText(this, v, "Frames Skipped:", 540, 96, 150);
    VidLapseFramesText = MakeText(this, v, "0", 700, 96, 60);
    StaticText8 = MakeText(this, v, "Video Pre-Record Buffer Size:", 16, 176, 200);
    // The pre-record buffer of 0..40 frames; it is hidden together with its labels just below.
    TrackBar1 = MakeControl<TTrackBar>(this, v, 220, 172, 300, 33);
    TrackBar1->SetMin(0);
    TrackBar1->SetMax(40);
    TrackBar1->SetEnabled(false);
    StaticText15 = MakeText(this, v, "0", 220, 208, 30);
    StaticText16 = MakeText(this, v, "40", 490, 208, 40);
    StaticText9 = MakeText(this, v, "Frames:", 540, 176, 150);
    VidFrameBufNumText = MakeText(this, v, "0", 700, 176, 60);
    for (TControl* c : {static_cast<TControl*>(StaticText8), static_cast<TControl*>(TrackBar1),
                        static_cast<TControl*>(StaticText15), static_cast<TControl*>(StaticText16),
                        static_cast<TControl*>(StaticText9), static_cast<TControl*>(VidFrameBufNumText)})
        c->SetVisible(false);

    // Handlers are attached after the whole layout, so the SetChecked and SetText calls above run
    // none of them.
    OnShow = [this](TObject* s) { FormShow(s); };
    SaveButton->OnClick = [this](TObject* s) { SaveButtonClick(s); };
    CancelButton->OnClick = [this](TObject* s) { CancelButtonClick(s); };
    Button1->OnClick = [this](TObject* s) { Button1Click(s); };
    Button2->OnClick = [this](TObject* s) { Button2Click(s); };
    PortBox->OnChange = [this](TObject* s) { PortBoxChange(s); };
    AutoCloseBox->OnChange = [this](TObject* s) { AutoCloseBoxChange(s); };
    ShowSaveDialogCheck->OnClick = [this](TObject* s) { ShowSaveDialogCheckClick(s); };
    FormatBox->OnChange = [this](TObject* s) { FormatBoxChange(s); };
    TrackBar1->OnChange = [this](TObject* s) { TrackBar1Change(s); };
    TrackBar2->OnChange = [this](TObject* s) { TrackBar2Change(s); };
    CheckBox1->OnClick = [this](TObject* s) { CheckBox1Click(s); };
}

void TPrefForm::FormShow(TObject* Sender)
{
    (void)Sender;
    // Without a capture object, the controls keep their construction defaults.
    if (!Capture)
        return;
    const TCapture& c = *Capture;
    // The guard clears Loading on every way out of FormShow, so ShowSaveDialogCheckClick is muted
    // only while settings are loaded.
    struct LoadingScope {
        std::uint8_t& flag;
        ~LoadingScope() { flag = 0; }
    } loading{Loading};
    Loading = 1;
    SaveFolderEdit->SetText(c.ImageFolder);
    // The stored save type is shown only when export is available; otherwise the box reads ".tif"
    // and stays locked.
    if (c.ArchiveExportAvailable) {
        SaveTypeBox->SetEnabled(true);
        SaveTypeBox->SetItemIndex(c.SaveType);
    } else {
        SaveTypeBox->SetItemIndex(0);
        SaveTypeBox->SetEnabled(false);
    }
    SaveNameEdit->SetText(c.FilePrefix);
    SaveNumEdit->SetText(std::to_string(c.FileNumber));

    AppendCheckBox->SetChecked(c.AutoIncrement != 0);
    VertFlipCheck->SetChecked(c.FlipVertical != 0);
    ShowSaveDialogCheck->SetChecked(c.ShowSaveDialog != 0);
    PauseLiveCheck->SetChecked(c.PauseLiveOnSave != 0);
    HorizFlipCheck->SetChecked(c.FlipHorizontal != 0);
    CheckBox3->SetChecked(c.FastScanColorSave != 0);
    CheckBox2->SetChecked(c.MaskComposite != 0);

    Edit2->SetText(std::to_string(c.ColorComPort));
    // The port list is rebuilt on each show. Edit2, not the box, keeps the stored port.
    ListComPorts();
    CheckBox4->SetChecked(c.ColorModuleEnabled != 0);
    PreviewCheck->SetChecked(c.ShowPreviewAfterSave != 0);

    AutoCloseBox->SetItemIndex(AutoCloseIndex(c.PreviewAutoCloseMs));

    // Stored milliseconds become the slider's seconds, e.g. 100 becomes 0.100.
    FSMEslider->SetValue(static_cast<double>(c.FastScanExposure) * 0.001);

    if (c.CameraType == 2) {
        // The camera of The Imaging Source leaves only "8-bit" and "16-bit"
        // here and saves no raw copy of its snapshots: the depth alone
        // chooses the item, so a raw-copy setting from a Ximea session never
        // points past the two.
        FormatBox->SetItemIndex(c.ImageFormat == 1 ? 1 : 0);
    } else {
        // With a raw copy, format 0 maps to item 4 and any other format to item 5. Without one,
        // the format number is the item.
        std::int32_t index = static_cast<std::int32_t>(c.ImageFormat);
        if (c.SaveRawCopy)
            index = c.ImageFormat == 0 ? 4 : 5;
        FormatBox->SetItemIndex(index);
    }
    // The raw file's hint follows the format shown, not a choice abandoned
    // at an earlier show.
    FormatBoxChange(FormatBox);

    HotPixelBox->SetChecked(c.HotPixelCorrection != 0);
    FastFocusBox->SetItemIndex(static_cast<int>(c.FastFocusMode));
    GammaBox->SetChecked(c.ViewGamma != 0);
    ExpHLCheck->SetChecked(c.ExposureHighlight != 0);
    RotateViewCheck->SetChecked(c.RotateView != 0);
    QuickPrefCheck->SetChecked(c.ShowQuickPrefs != 0);

    // While an integration window is visible, neither the type nor the format can be changed.
    if (Integration && Integration->Visible()) {
        SaveTypeBox->SetEnabled(false);
        FormatBox->SetEnabled(false);
        WarnText1->SetVisible(true);
    } else {
        // Re-enabled only when export exists, matching the choice made above.
        if (c.ArchiveExportAvailable)
            SaveTypeBox->SetEnabled(true);
        FormatBox->SetEnabled(true);
        WarnText1->SetVisible(false);
    }

    TrackBar1->SetPosition(c.PreRecordFrames);
    // Whole minutes by integer division, so 90 stored seconds show "1".
    Edit1->SetText(std::to_string(c.MaxRecordSeconds / 60));
    CheckBox1->SetChecked(c.EnforceMaxRecordTime != 0);
    TrackBar2->SetPosition(c.TimeLapseSkip);

    // The window always opens on the "General" tab.
    PageControl1->SetActivePage(TabSheet1);
}

void TPrefForm::AdaptToImagingSource()
{
    // Hides the Ximea-only choices, enables the video controls and replaces the format items with
    // the two depths. The format box has no selection until FormShow sets one.
    RotateViewCheck->Hide();
    for (TControl* c : {static_cast<TControl*>(Edit1), static_cast<TControl*>(CheckBox1),
                        static_cast<TControl*>(TrackBar1), static_cast<TControl*>(TrackBar2)})
        c->SetEnabled(true);
    FastFocusBox->Hide();
    StaticText7->Hide();
    ExpHLCheck->Hide();
    FormatBox->Items()->Clear();
    // The preview box takes over the place of the pause box, which is cleared both here and in
    // Capture before it is hidden.
    PreviewCheck->SetBounds(PauseLiveCheck->Left(), PauseLiveCheck->Top(), PreviewCheck->Width(),
                            PreviewCheck->Height());
    PauseLiveCheck->SetChecked(false);
    if (Capture)
        Capture->PauseLiveOnSave = 0;
    PauseLiveCheck->Hide();
    PreviewCheck->SetEnabled(true);
    PreviewCheck->Show();
    // The preview moves to top 288, so the flip boxes land at 368 and 408. That leaves the
    // auto-close row at 322 free between them.
    VertFlipCheck->SetTop(PreviewCheck->Top() + 80);
    HorizFlipCheck->SetTop(VertFlipCheck->Top() + 40);
    AutoCloseText->Show();
    AutoCloseBox->Show();
    FormatBox->Items()->Add("8-bit");
    FormatBox->Items()->Add("16-bit");
    FSMEslider->SetEnabled(false);
    FSMEslider->Hide();
}

void TPrefForm::TakeOverControls()
{
    if (!Capture)
        return;
    TCapture& c = *Capture;
    const std::uint8_t previousSixteenBit = c.TISSixteenBit;
    const std::uint8_t previousRotation = c.RotateView;

    // The folder is stored first; the save dialog's start folder is then taken from Capture's own
    // ImageFolder.
    c.UseImageFolder(SaveFolderEdit->Text());
    // A text typed into a list box that names no item keeps the value: a
    // save type of -1 would write nothing and still advance the number.
    if (SaveTypeBox->ItemIndex() >= 0)
        c.SaveType = SaveTypeBox->ItemIndex();
    // Export follows save type 1, the second item.
    c.ExportOnSave = c.SaveType == 1 ? 1 : 0;
    c.FilePrefix = SaveNameEdit->Text();
    c.FileNumber = Decimal::Atoi<std::uint32_t>(SaveNumEdit->Text());
    c.AutoIncrement = AppendCheckBox->Checked() ? 1 : 0;
    c.FlipVertical = VertFlipCheck->Checked() ? 1 : 0;
    c.ShowSaveDialog = ShowSaveDialogCheck->Checked() ? 1 : 0;
    c.PauseLiveOnSave = PauseLiveCheck->Checked() ? 1 : 0;
    c.ShowPreviewAfterSave = PreviewCheck->Checked() ? 1 : 0;
    c.SaveDialog1->SetInitialDir(c.ImageFolder);
    // The dialog's file name is the prefix followed by the number, e.g. the prefix then "12".
    if (c.AutoIncrement)
        c.SaveDialog1->SetFileName(c.FilePrefix + std::to_string(c.FileNumber));
    c.FlipHorizontal = HorizFlipCheck->Checked() ? 1 : 0;

    // A text typed into the box that names none of its items (index -1)
    // is no format offered: it becomes the plain 8-bit one without a raw
    // copy, as the hint, hidden for it, says.
    const int format = FormatBox->ItemIndex();
    if (c.CameraType != 2) {
        c.ImageFormat = static_cast<std::uint32_t>(format);
    } else {
        // On type 2, item 1 selects 16-bit and every other index, -1 included, 8-bit.
        c.ImageFormat = format == 1 ? 1 : 0;
        c.TISSixteenBit = format == 1 ? 1 : 0;
    }

    c.RotateView = RotateViewCheck->Checked() ? 1 : 0;
    // Turning the camera restarts its stream: only for a change, so that a
    // save never resumes a paused camera or disturbs an integration.
    if (c.CameraType == 2 && c.RotateView != previousRotation)
        c.SetTISRotation180(c.RotateView != 0);

    c.Integration1->SetEnabled(true);
    // The two-file items become a monochrome format plus the raw-copy flag.
    // The box of The Imaging Source offers no raw copy, whose snapshots
    // write none: a choice of its items leaves the setting as it was, an
    // unlisted text clears it as for any camera.
    if (c.CameraType != 2)
        SplitRawCopyItem(c.ImageFormat, c.SaveRawCopy);
    else if (format < 0)
        c.SaveRawCopy = 0;
    // Applied only after both the format and the raw-copy flag are settled.
    c.ApplyImageFormatSelection();
    // A new depth of The Imaging Source takes effect now in Full Resolution
    // outside an integration, else with the next mode change.
    if (c.CameraType == 2 && SetupAlt && SetupAlt->RadioGroup1->ItemIndex() == 0 && !c.Integrating &&
        c.TISSixteenBit != previousSixteenBit)
        c.SetTISMode(1);

    c.HotPixelCorrection = HotPixelBox->Checked() ? 1 : 0;
    c.HotPixelCorrection = 1;
    // Only a running Ximea camera (type 1) receives the format and the "bpc" parameter at once.
    if (c.CameraRunning && c.CameraType == 1) {
        c.SetXimeaImageFormat(static_cast<std::int32_t>(c.ImageFormat));
        xiSetParamInt(c.XimeaHandle, "bpc", c.HotPixelCorrection);
    }

    // A typed text (-1) or an unchanged mode leaves the scan scale alone; only a real change
    // rescales the control panel.
    const int focus = FastFocusBox->ItemIndex();
    if (focus >= 0 && static_cast<std::uint32_t>(focus) != c.FastFocusMode) {
        c.FastFocusMode = static_cast<std::uint32_t>(focus);
        if (SetupAlt)
            SetupAlt->RescaleForScanMode(focus);
    }

    c.ExposureHighlight = ExpHLCheck->Checked() ? 1 : 0;
    // Keeps the histogram window's check box in step with the stored switch.
    if (HistogramForm)
        HistogramForm->CheckBox1->SetChecked(c.ExposureHighlight != 0);

    // Gamma is on exactly for formats 0 and 1, and the control panel's gamma controls follow it.
    c.ViewGamma = (c.ImageFormat == 0 || c.ImageFormat == 1) ? 1 : 0;
    if (SetupAlt)
        SetupAlt->EnableGammaControls(c.ViewGamma != 0);

    c.PreRecordFrames = TrackBar1->Position();
    // Minutes to seconds in 64 bits, so that no typed number wraps past the clamp.
    std::int64_t seconds = static_cast<std::int64_t>(Decimal::Atoi<std::int32_t>(Edit1->Text()));
    // The sign is dropped before multiplying: "-3" gives 180 seconds, and "2000" gives 120000,
    // which is capped to 86399.
    seconds = (seconds < 0 ? -seconds : seconds) * 60;
    c.MaxRecordSeconds = static_cast<std::int32_t>(seconds > 86399 ? 86399 : seconds);
    c.EnforceMaxRecordTime = CheckBox1->Checked() ? 1 : 0;
    c.TimeLapseSkip = TrackBar2->Position();

    c.ShowQuickPrefs = QuickPrefCheck->Checked() ? 1 : 0;
    // Placed after ShowQuickPrefs is stored, so the menu's placement reads the new value.
    c.PlaceQuickPrefs();

    // A port number beyond 65535 as an unsigned number, a negative one
    // included, is no port: the module's usual port then.
    const auto port = static_cast<std::uint32_t>(Decimal::Atoi<std::int32_t>(Edit2->Text()));
    // The cast turns "-1" into 4294967295, which like "70000" exceeds 65535 and falls back to port
    // 4.
    c.ColorComPort = port > 65535 ? 4 : port;
    // The filter wheel reconnects on each call, even when the port did not change.
    c.FilterWheel.Connect(c.ColorComPort, c.ColorBaudRate);

    c.MaskComposite = CheckBox2->Checked() ? 1 : 0;
    c.FastScanColorSave = CheckBox3->Checked() ? 1 : 0;
    c.EnableColorModule(CheckBox4->Checked());

    // The slider holds seconds on whole-millisecond steps: the nearest
    // millisecond, as truncating a product just below a step would lower
    // the limit by one at every save.
    c.FastScanExposure = static_cast<std::int32_t>(std::lround(FSMEslider->Value() * 1000.0));
}

void TPrefForm::SaveButtonClick(TObject* Sender)
{
    (void)Sender;
    // The window closes with mrOk whether or not a capture object exists.
    if (Capture)
        Capture->SavePreferences(true);
    SetModalResult(mrOk);
}

void TPrefForm::CancelButtonClick(TObject* Sender)
{
    (void)Sender;
    // Closes without calling SavePreferences.
    SetModalResult(mrOk);
}

void TPrefForm::ListComPorts()
{
    PortBox->Items()->Clear();
    // Each port number found becomes an item "COM" plus the number, e.g. "COM7".
    for (int n : ListSerialPorts())
        PortBox->Items()->Add("COM" + std::to_string(n));
}

void TPrefForm::AutoFindColorCameraPort(bool silent)
{
    // With an empty list nothing is probed, and the serial link is left untouched.
    const int count = PortBox->Items()->Count();
    if (count == 0) {
        if (!silent)
            ShowMessage(kPortSearchFailed);
        return;
    }
    // Raised so the SetItemIndex calls below do not make PortBoxChange rewrite Edit2.
    PortSearchActive = 1;
    const int remembered = PortBox->ItemIndex();
    bool found = false;
    for (int i = 0; i < count && !found; ++i) {
        PortBox->SetItemIndex(i);
        const String name = PortBox->Text();
        if (name.size() <= 3 || !Capture)
            continue;
        // "COM7" yields "7". The loop stops at the first port the capture object accepts, leaving
        // the box on that item and Edit2 on its number.
        const std::int32_t port = Decimal::Atoi<std::int32_t>(name.substr(3));
        if (Capture->ProbeColorCameraPort(static_cast<std::uint32_t>(port))) {
            found = true;
            Edit2->SetText(std::to_string(port));
        }
    }
    if (!found) {
        // When nothing answers, the selection from before the search comes back.
        PortBox->SetItemIndex(remembered);
        // Every probe moved the link; it goes back where the module is
        // configured rather than staying on the last, foreign device.
        if (Capture)
            Capture->FilterWheel.Connect(Capture->ColorComPort, Capture->ColorBaudRate);
        if (!silent)
            ShowMessage(kPortSearchFailed);
    } else if (!silent) {
        ShowMessage(kPortFound);
    }
    PortSearchActive = 0;
}

void TPrefForm::Button1Click(TObject* Sender)
{
    (void)Sender;
    char folder[MAX_PATH] = {};
    // The zeroed MAX_PATH buffer receives the chosen folder; the edit changes only when the dialog
    // reports success.
    if (BrowseForFolderDialog(Handle(), nullptr, -1, nullptr, folder, sizeof folder, 0))
        SaveFolderEdit->SetText(folder);
}

void TPrefForm::Button2Click(TObject* Sender)
{
    (void)Sender;
    ListComPorts();
    // The list is rebuilt first, so ports attached since the window opened are probed too.
    AutoFindColorCameraPort(false);
}

void TPrefForm::PortBoxChange(TObject* Sender)
{
    (void)Sender;
    if (PortSearchActive)
        return;
    const String name = PortBox->Text();
    // Texts shorter than four characters cannot hold "COM" plus a digit, and leave Edit2 as it is.
    if (name.size() < 4)
        return;
    Edit2->SetText(std::to_string(Decimal::Atoi<std::int32_t>(name.substr(3))));
}

void TPrefForm::AutoCloseBoxChange(TObject* Sender)
{
    (void)Sender;
    if (!Capture)
        return;
    // The auto-close time is stored as soon as the selection changes, not at Save.
    Capture->PreviewAutoCloseMs = AutoCloseMs(AutoCloseBox->ItemIndex());
}

void TPrefForm::ShowSaveDialogCheckClick(TObject* Sender)
{
    (void)Sender;
    // Without the dialog every save needs a new name. Only the operator's
    // click applies the rule: showing the window must not tick the box
    // behind a setting made elsewhere (the quick preferences).
    if (Loading)
        return;
    // Unchecking the dialog while auto-increment is off ticks auto-increment, so two saves never
    // share one name.
    if (!ShowSaveDialogCheck->Checked() && !AppendCheckBox->Checked())
        AppendCheckBox->SetChecked(true);
}

void TPrefForm::FormatBoxChange(TObject* Sender)
{
    (void)Sender;
    // An index of -1, from typed text, counts as no raw file.
    const int index = FormatBox->ItemIndex();
    // The hint says whether the next save writes a raw file: with the
    // two-file items; on The Imaging Source, whose items keep the raw-copy
    // setting as it is, when an integrated image will be saved with it.
    bool rawFile = index == 4 || index == 5;
    if (Capture && Capture->CameraType == 2 && (index == 0 || index == 1))
        rawFile = Capture->SaveRawCopy != 0 && Capture->IntegratedImagePresent != 0;
    WarnText2->SetVisible(rawFile);
}

void TPrefForm::TrackBar1Change(TObject* Sender)
{
    (void)Sender;
    // Mirrors the pre-record frame count into its label.
    VidFrameBufNumText->SetCaption(std::to_string(TrackBar1->Position()));
}

void TPrefForm::TrackBar2Change(TObject* Sender)
{
    (void)Sender;
    // Mirrors the time-lapse value into its label.
    VidLapseFramesText->SetCaption(std::to_string(TrackBar2->Position()));
}

void TPrefForm::CheckBox1Click(TObject* Sender)
{
    (void)Sender;
    // The record-time edit is usable only while the limit is enforced.
    Edit1->SetEnabled(CheckBox1->Checked());
}
