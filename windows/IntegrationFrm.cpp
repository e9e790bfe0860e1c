#include "windows/IntegrationFrm.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "app/Decimal.h"
#include "app/digitallumora.h"
#include "camera/FilterFrm.h"
#include "windows/FormBuilding.h"
#include "windows/SetupAltForm.h"

TIntegration* Integration = nullptr;

namespace {

// A panel used as a push button: bold 16-pixel caption.
TPanel* MakeButtonPanel(TIntegration* form, int top, int height, const char* caption)
{
    auto* p = MakeControl<TPanel>(form, form, 8, top, 244, height);
    p->SetCaption(caption);
    p->SetParentFont(false);
    p->Font()->SetHeight(-16);
    p->Font()->SetStyle(TFontStyles{fsBold});
    p->SetCursor(crHandPoint);
    return p;
}

TStaticText* MakeText(TIntegration* form, TWinControl* parent, int left, int top, const char* caption)
{
    auto* t = new TStaticText(form);
    t->SetParent(parent);
    t->SetLeft(left);
    t->SetTop(top);
    t->SetCaption(caption);
    return t;
}

// The control panel's integration status ("Not Integrating" and so on).
void ShowPanelStatus(const char* caption, TColor colour)
{
    if (SetupAlt)
        SetupAlt->ShowIntegrationStatus(caption, colour);
}

void SetPanelStartCaption(const String& caption)
{
    if (SetupAlt)
        SetupAlt->Panel2->SetCaption(caption);
}

void ToggleLive()
{
    if (SetupAlt)
        SetupAlt->ToggleLive();
}

// Integration started here on a camera of The Imaging Source: frames reach
// the program only while it grabs in software, so the start switches that
// on as the control panel's start does (with the automatic tone-mapping
// intensity off, which would change the frames' brightness under the sum).
void StartSoftwareGrabbing(TCapture& c)
{
    if (c.CameraType != 2 || c.TISIntegrationMode.load(std::memory_order_relaxed))
        return;
    c.SetTISToneMapping(false);
    c.TIS_StartIntegration();
}

// The reset's counterpart: the library's own display again, unless the
// camera mode (Fast Scan) or the colour-composite window needs software
// grabbing anyway.
void StopSoftwareGrabbing(TCapture& c)
{
    if (c.CameraType != 2 || !c.TISIntegrationMode.load(std::memory_order_relaxed))
        return;
    if (c.ResolutionMode.load(std::memory_order_relaxed) == 3 || (FilterForm && FilterForm->Visible()))
        return;
    c.TIS_StopIntegration();
    c.SetTISToneMapping(true);
}

}  // namespace

TIntegration::TIntegration(TComponent* Owner) : TForm(Owner)
{
    SetCaption("Integration");
    SetColor(clSilver);
    SetFormStyle(fsStayOnTop);
    SetPosition(poScreenCenter);
    Font()->SetName("MS Sans Serif");
    SetClientWidth(260);
    SetClientHeight(414);
    Constraints()->SetMinWidth(276);
    Constraints()->SetMaxWidth(276);
    Constraints()->SetMinHeight(452);
    Constraints()->SetMaxHeight(499);

    Panel1 = MakeButtonPanel(this, 8, 40, "Start Integration");
    Panel2 = MakeButtonPanel(this, 52, 40, "Add Single Frame");

    ViewSelect = MakeControl<TRadioGroup>(this, this, 8, 96, 244, 64);
    ViewSelect->SetCaption("View");
    ViewSelect->Items()->Add("Live Image");
    ViewSelect->Items()->Add("Integrated Image");
    ViewSelect->SetItemIndex(0);
    ColorOverlay = MakeControl<TCheckBox>(this, this, 16, 164, 150, 17);
    ColorOverlay->SetCaption("Overlay Sum");

    Panel3 = MakeButtonPanel(this, 188, 34, "Subtract Last Frame");
    Panel4 = MakeButtonPanel(this, 226, 34, "Reset");

    Panel5 = MakeControl<TPanel>(this, this, 8, 264, 244, 66);
    StaticText6 = MakeText(this, Panel5, 8, 6, "Integration Method:");
    ComboBox1 = MakeControl<TComboBox>(this, Panel5, 8, 26, 228, 21);
    for (const char* method : {"Sum", "Average", "Average (Positive Only)"})
        ComboBox1->Items()->Add(method);
    // The clip controls are part of the stored layout, hidden and disabled.
    ClipFinal = MakeControl<TCheckBox>(this, Panel5, 8, 50, 110, 14);
    ClipFinal->SetCaption("Clip Final Image");
    ClipNew = MakeControl<TCheckBox>(this, Panel5, 124, 50, 110, 14);
    ClipNew->SetCaption("Clip New Frame");
    StaticText5 = MakeText(this, Panel5, 8, 50, "Clip Limit(0-255):");
    Edit1 = MakeControl<TEdit>(this, Panel5, 120, 46, 60, 21);
    Edit1->SetText("255");
    Button1 = MakeControl<TButton>(this, Panel5, 186, 46, 24, 21);
    Button1->SetCaption("=");
    for (TControl* c : std::initializer_list<TControl*>{ClipFinal, ClipNew, StaticText5, Edit1, Button1}) {
        c->SetVisible(false);
        c->SetEnabled(false);
    }

    Panel6 = MakeControl<TPanel>(this, this, 8, 334, 244, 72);
    StaticText1 = MakeText(this, Panel6, 8, 12, "Total Frames:");
    StaticText2 = MakeText(this, Panel6, 160, 12, "0");
    StaticText3 = MakeText(this, Panel6, 8, 42, "Total Time (seconds):");
    StaticText4 = MakeText(this, Panel6, 160, 42, "0");

    // The members' start values, then the method; handlers last, so that
    // the layout's own settings run none of them.
    FrameCount = 0;
    TotalTime = 0;
    LastExposure = 0;
    HasData = 0;
    ViewClickEnabled = 1;
    ComboBox1->SetItemIndex(0);

    Panel1->OnClick = [this](TObject* s) { Panel1Click(s); };
    Panel2->OnClick = [this](TObject* s) { Panel2Click(s); };
    Panel3->OnClick = [this](TObject* s) { Panel3Click(s); };
    Panel4->OnClick = [this](TObject* s) { Panel4Click(s); };
    ViewSelect->OnClick = [this](TObject* s) { ViewSelectClick(s); };
    Button1->OnClick = [this](TObject* s) { Button1Click(s); };
    Edit1->OnEnter = [this](TObject* s) { Edit1Enter(s); };
    OnHide = [this](TObject* s) { FormHide(s); };
    OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };
}

void TIntegration::UpdateIntegrationCounters()
{
    const String seconds = Decimal::Fixed(TotalTime, 3);
    StaticText2->SetCaption(std::to_string(FrameCount));
    StaticText4->SetCaption(seconds);
    if (SetupAlt && SetupAlt->Label1->Visible()) {
        SetupAlt->Label1->SetCaption(std::to_string(FrameCount));
        SetupAlt->Label2->SetCaption(seconds);
    }
}

void TIntegration::SetViewByCode(int index)
{
    const std::uint8_t enabled = ViewClickEnabled;
    ViewClickEnabled = 0;
    ViewSelect->SetItemIndex(index);
    ViewClickEnabled = enabled;
}

void TIntegration::Panel1Click(TObject*)
{
    TCapture* c = Capture;
    if (c->Integrating) {
        Panel1->SetCaption("Start Integration");
        SetPanelStartCaption("Start Integration");
        c->Integrating = 0;
        UpdateIntegrationCounters();
        ShowPanelStatus("Paused Integrating", clRed);
        return;
    }
    Panel1->SetCaption("Pause Integration");
    SetPanelStartCaption("Pause Integration");
    c->Integrating = 1;
    if (c->LivePaused)
        ToggleLive();
    UpdateIntegrationCounters();
    ShowPanelStatus("Now Integrating", clGreen);
    StartSoftwareGrabbing(*c);
}

void TIntegration::Panel2Click(TObject*)
{
    TCapture* c = Capture;
    if (c->SingleFrameRequest)
        return;
    Panel2->SetEnabled(false);
    c->Integrating = 1;
    Panel1->SetCaption("Pause Integration");
    c->SingleFrameRequest = 1;
    if (c->LivePaused)
        ToggleLive();
    StartSoftwareGrabbing(*c);
}

void TIntegration::Panel3Click(TObject*)
{
    if (FrameCount < 1 || !HasData)
        return;
    TCapture* c = Capture;
    HasData = 0;
    const std::uint8_t wasIntegrating = c->Integrating;
    c->Integrating = 0;
    c->SubtractLastFrame();
    FrameCount -= 1;
    TotalTime = FrameCount >= 1 ? TotalTime - LastExposure : 0.0f;
    UpdateIntegrationCounters();
    c->Integrating = wasIntegrating;
}

void TIntegration::Panel4Click(TObject*)
{
    TCapture* c = Capture;
    FrameCount = 0;
    TotalTime = 0;
    UpdateIntegrationCounters();
    ShowPanelStatus("Not Integrating", clGray);
    Panel1->SetCaption("Start Integration");
    // The control panel's start panel reads as its own reset leaves it.
    SetPanelStartCaption("Start " + c->IntegrationName);
    c->Integrating = 0;
    c->ResetIntegration();
    Panel2->SetEnabled(true);
    StopSoftwareGrabbing(*c);
}

void TIntegration::ViewSelectClick(TObject*)
{
    if (!ViewClickEnabled)
        return;
    ViewClickEnabled = 0;
    // Enabled again however the switch ends, or the selector would stay dead.
    struct Enable {
        std::uint8_t& flag;
        ~Enable() { flag = 1; }
    } enable{ViewClickEnabled};
    if (ViewSelect->ItemIndex() == 0)
        Capture->ShowLiveImage();
    else if (ViewSelect->ItemIndex() == 1)
        Capture->ShowIntegratedImage();
}

void TIntegration::Button1Click(TObject*)
{
    // The saturating reader: a typed -2147483648 or a long run of digits
    // gives the type's limit, whose size is then capped like any other.
    const std::int64_t typed = Decimal::Atoi<std::int32_t>(Edit1->Text());
    const auto value = static_cast<std::int32_t>(std::min<std::int64_t>(std::llabs(typed), 255));
    Edit1->SetText(std::to_string(value));
    Capture->IntegrationClip = value;
}

void TIntegration::Edit1Enter(TObject* Sender)
{
    Button1Click(Sender);
}

void TIntegration::FormHide(TObject*) {}

void TIntegration::FormClose(TObject*, TCloseAction&) {}
