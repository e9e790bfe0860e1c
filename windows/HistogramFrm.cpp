/*
 * Builds the histogram window entirely in code and keeps it in step with the capture object's
 * exposure-highlight settings. The chart sits on top, with a limit panel below it holding an edit,
 * an "=" button and a track bar for each limit. Under that are the highlight check box and the two
 * window-size buttons. UpdateHistogram counts one frame into Bins and adds one bar per bin. The
 * track bars send both limits to Capture together, and FormShow loads them with SuppressLimitEvent
 * raised so that its own moves are not sent back. FormResize recomputes every position from the
 * client size.
 */
#include "windows/HistogramFrm.h"

#include <algorithm>
#include <span>
#include <string>

#include "app/Decimal.h"
#include "app/digitallumora.h"
#include "windows/FormBuilding.h"
#include "camera/HistogramCount.h"
#include "windows/SetupAltForm.h"

THistogramForm* HistogramForm = nullptr;

namespace {

void Bold(TControl* c)
{
    // The parent font is dropped first, so the bold style changes this control alone.
    c->SetParentFont(false);
    c->Font()->SetStyle(TFontStyles{fsBold});
}

TEdit* LimitEdit(THistogramForm* form, TWinControl* parent, int left, const char* text, TColor field)
{
    // Edit fields are 30 by 24 at top 9 inside the limit panel, with coloured backgrounds: blue
    // for the low limit, red for the high one.
    auto* e = MakeControl<TEdit>(form, parent, left, 9, 30, 24);
    e->SetText(text);
    e->SetColor(field);
    Bold(e);
    e->Font()->SetColor(clMenu);
    return e;
}

TButton* SetButton(THistogramForm* form, TWinControl* parent, int left, const char* hint)
{
    // The "=" button copies the number typed in its edit onto its track bar (Button4Click,
    // Button5Click).
    auto* b = MakeControl<TButton>(form, parent, left, 9, 21, 21);
    b->SetCaption("=");
    b->SetHint(hint);
    b->SetShowHint(true);
    return b;
}

TTrackBar* LimitBar(THistogramForm* form, TWinControl* parent, int min, int max, int position)
{
    // Both bars are made at left 46; FormResize later moves the second to the panel's middle. With
    // tsManual, only the SetTick calls in FormShow place marks.
    auto* t = MakeControl<TTrackBar>(form, parent, 46, 5, 150, 33);
    t->SetMin(min);
    t->SetMax(max);
    t->SetPosition(position);
    t->SetTickStyle(tsManual);
    t->SetTickMarks(tmTopLeft);
    return t;
}

}  // namespace

THistogramForm::THistogramForm(TComponent* Owner)
    : TForm(Owner), Counter(std::make_unique<PixelOps::ParallelHistogram>())
{
    SetCaption("Histogram");
    SetClientWidth(380);
    SetClientHeight(414);
    Constraints()->SetMinWidth(396);
    Constraints()->SetMinHeight(452);
    SetFormStyle(fsStayOnTop);
    SetKeyPreview(true);
    SetPosition(poScreenCenter);

    // FormResize keeps the chart's left margin of 48 on the right as well, by setting its width to
    // w minus twice its Left.
    Chart2 = MakeControl<TChart>(this, this, 48, 0, 281, 306);
    Chart2->SetColor(clInactiveCaption);
    Chart2->SetTitleText("Histogram");
    Chart2->SetTitleVisible(false);
    Chart2->SetLegendVisible(false);
    Chart2->SetView3D(false);
    Chart2->SetBackWallColor(clRed);
    // Counts from 0 up to whatever the tallest bar needs, without labels.
    Chart2->LeftAxis()->SetAutomatic(false);
    Chart2->LeftAxis()->SetAutomaticMaximum(true);
    Chart2->LeftAxis()->SetMinimum(0);
    Chart2->LeftAxis()->SetLabels(false);
    // Full-width bars without pens or side margins touch each other, so the bins read as a
    // continuous distribution.
    Series2 = new TBarSeries(this);
    Series2->SetParentChart(Chart2);
    Series2->SetBarWidthPercent(100);
    Series2->SetBarPenVisible(false);
    Series2->SetSideMargins(false);
    Series2->SetMarksVisible(false);
    Series2->SetValueFormat("#,##0");
    Series2->SetSeriesColor(clBlack);
    Series2->SetShowInLegend(false);

    Panel2 = MakeControl<TPanel>(this, this, 6, 304, 368, 48);
    Panel2->SetColor(clInactiveCaption);
    // The edits' start texts match the bars' start positions, 32 and 224.
    Edit1 = LimitEdit(this, Panel2, 0, "32", clBlue);
    Button4 = SetButton(this, Panel2, 29, "Set underexposure cutoff");
    // The low bar spans 0..127 and the high bar 128..255, so the low limit can never reach or pass
    // the high one.
    TrackBar1 = LimitBar(this, Panel2, 0, 127, 32);
    TrackBar2 = LimitBar(this, Panel2, 128, 255, 224);
    Edit2 = LimitEdit(this, Panel2, 317, "224", clRed);
    Button5 = SetButton(this, Panel2, 347, "Set overexposure cutoff");

    CheckBox1 = MakeControl<TCheckBox>(this, this, 89, 355, 201, 17);
    CheckBox1->SetCaption("Enable Exposure Highlighting");
    Bold(CheckBox1);

    Panel1 = MakeControl<TPanel>(this, this, 45, 375, 289, 37);
    StaticText1 = MakeControl<TStaticText>(this, Panel1, 8, 10, 90, 17);
    StaticText1->SetCaption("Window Size:");
    Button1 = MakeControl<TButton>(this, Panel1, 104, 10, 75, 17);
    Button1->SetCaption("Small");
    Bold(Button1);
    Button2 = MakeControl<TButton>(this, Panel1, 196, 10, 75, 17);
    Button2->SetCaption("Large");
    Bold(Button2);

    TrackBar1->OnChange = [this](TObject* s) { TrackBar1Change(s); };
    TrackBar2->OnChange = [this](TObject* s) { TrackBar2Change(s); };
    Button4->OnClick = [this](TObject* s) { Button4Click(s); };
    Button5->OnClick = [this](TObject* s) { Button5Click(s); };
    CheckBox1->OnClick = [this](TObject* s) { CheckBox1Click(s); };
    Button1->OnClick = [this](TObject* s) { Button1Click(s); };
    Button2->OnClick = [this](TObject* s) { Button2Click(s); };
    OnShow = [this](TObject* s) { FormShow(s); };
    OnResize = [this](TObject* s) { FormResize(s); };
    OnKeyPress = [this](TObject* s, char& k) { FormKeyPress(s, k); };
}

THistogramForm::~THistogramForm() = default;

void THistogramForm::UpdateHistogram(std::uint32_t byteCount, std::uint8_t* samples, bool sixteenBit,
                                     std::uint64_t capacity)
{
    // A count the buffer cannot hold is no frame of ours.
    if (byteCount > capacity)
        return;
    // Held while the series is refilled: one drawing per frame, not per bar.
    Chart2->SetEnabled(false);
    // The series is cleared before the scan-mode check, so the chart shows no bars while a scan
    // runs.
    Series2->Clear();
    if (Capture && Capture->ScanModeActive)
        return;
    // One bar per possible sample value: 256 for 8-bit frames and 16384 for 16-bit ones.
    const std::size_t n = sixteenBit ? 16384 : 256;
    if (sixteenBit)
        PixelOps::CountHistogram16(samples, byteCount, capacity, std::span<std::uint32_t, 16384>(Bins));
    else
        Counter->Count8(samples, byteCount, capacity, std::span<std::uint32_t, 256>(Bins, 256));
    // Every bin is added, including empty ones, so a bar's position equals its sample value.
    for (std::size_t i = 0; i < n; ++i)
        Series2->Add(static_cast<double>(Bins[i]), "", clBlack);
    Chart2->SetEnabled(true);
}

void THistogramForm::TrackBar1Change(TObject* Sender)
{
    (void)Sender;
    // The edit follows the bar in every case; only the write to Capture is held back while
    // FormShow loads the limits.
    Edit1->SetText(std::to_string(TrackBar1->Position()));
    if (!SuppressLimitEvent && Capture)
        Capture->SetExposureHighlightLimits(TrackBar1->Position(), TrackBar2->Position());
}

void THistogramForm::TrackBar2Change(TObject* Sender)
{
    (void)Sender;
    Edit2->SetText(std::to_string(TrackBar2->Position()));
    if (!SuppressLimitEvent && Capture)
        Capture->SetExposureHighlightLimits(TrackBar1->Position(), TrackBar2->Position());
}

void THistogramForm::Button4Click(TObject* Sender)
{
    (void)Sender;
    // The typed number is clamped to the bar's range, so "300" moves the bar to 127. The bar's
    // change handler then rewrites the edit to "127" and sends the limits.
    TrackBar1->SetPosition(std::clamp(Decimal::Atoi<std::int32_t>(Edit1->Text()), 0, 127));
}

void THistogramForm::Button5Click(TObject* Sender)
{
    (void)Sender;
    // The same for the high limit: a typed "50" becomes 128.
    TrackBar2->SetPosition(std::clamp(Decimal::Atoi<std::int32_t>(Edit2->Text()), 128, 255));
}

void THistogramForm::CheckBox1Click(TObject* Sender)
{
    (void)Sender;
    if (Capture)
        Capture->ExposureHighlight = CheckBox1->Checked() ? 1 : 0;
}

void THistogramForm::FormShow(TObject* Sender)
{
    (void)Sender;
    // The marks are cleared first, so each show begins from the same three marks per bar.
    TrackBar1->ClearTicks();
    TrackBar2->ClearTicks();
    for (int tick : {32, 64, 96})
        TrackBar1->SetTick(tick);
    for (int tick : {160, 192, 224})
        TrackBar2->SetTick(tick);
    if (!Capture)
        return;
    // Raised so the SetPosition calls below update the edits but send nothing to Capture.
    SuppressLimitEvent = 1;
    const std::uint32_t low = Capture->HighlightLow;
    const std::uint32_t high = Capture->HighlightHigh;
    // The stored pair is taken only if each value fits its own bar. For example, low 40 with high
    // 300 resets both bars to 32 and 224, and sends those values explicitly, since the suppressed
    // handlers will not.
    if (low < 128 && high >= 128 && high < 256) {
        TrackBar1->SetPosition(static_cast<int>(low));
        TrackBar2->SetPosition(static_cast<int>(high));
    } else {
        // Stored limits the bars cannot show are replaced, and the view
        // follows the bars at once.
        TrackBar1->SetPosition(32);
        TrackBar2->SetPosition(224);
        Capture->SetExposureHighlightLimits(32, 224);
    }
    CheckBox1->SetChecked(Capture->ExposureHighlight != 0);
    SuppressLimitEvent = 0;
}

void THistogramForm::FormResize(TObject* Sender)
{
    (void)Sender;
    const int w = ClientWidth();
    const int h = ClientHeight();
    // The limit panel sits 110 pixels above the bottom, with 6-pixel margins at both sides. The
    // check box and the size panel are centred below it, 3 and 6 pixels apart.
    Panel2->SetBounds(6, h - 110, w - 12, Panel2->Height());
    CheckBox1->SetBounds(w / 2 - CheckBox1->Width() / 2, Panel2->Top() + Panel2->Height() + 3, CheckBox1->Width(),
                         CheckBox1->Height());
    Panel1->SetBounds(w / 2 - Panel1->Width() / 2, Panel2->Top() + Panel2->Height() + CheckBox1->Height() + 6,
                      Panel1->Width(), Panel1->Height());

    const int pw = Panel2->Width();
    Edit1->SetBounds(0, 9, Edit1->Width(), Edit1->Height());
    Button4->SetBounds(29, 9, Button4->Width(), Button4->Height());
    Edit2->SetLeft(pw - Edit2->Width() - Button5->Width());
    Button5->SetLeft(pw - Button5->Width());
    // Each bar takes about half the panel past the left edit and button. With the start width pw =
    // 368, barWidth is 139: bar 1 covers 46..185 and bar 2 starts at 183. Edit2 then sits at 368 -
    // 30 - 21 = 317, as built.
    const int barWidth = pw / 2 - 46 + 1;
    TrackBar1->SetBounds(46, TrackBar1->Top(), barWidth, TrackBar1->Height());
    TrackBar2->SetBounds(pw / 2 - 1, TrackBar2->Top(), barWidth, TrackBar2->Height());

    // The chart's height of h - 110 ends where the limit panel begins.
    Chart2->SetBounds(Chart2->Left(), Chart2->Top(), w - 2 * Chart2->Left(), h - 110);
}

void THistogramForm::FormKeyPress(TObject* Sender, char& Key)
{
    (void)Sender;
    // KeyPreview lets the form see 's' before the focused control does. A snapshot is taken only
    // while the camera runs, the control panel's snapshot lock is off and no scan is active.
    if (Key != 's' || !Capture || !SetupAlt)
        return;
    if (Capture->CameraRunning && !SetupAlt->SnapLock && !Capture->ScanModeActive)
        SetupAlt->KeySnapshot();
}

void THistogramForm::Button1Click(TObject* Sender)
{
    (void)Sender;
    // "Small" restores the minimum size set by the constraints. Both size buttons call FormResize
    // directly after SetBounds.
    SetBounds(Left(), Top(), 396, 452);
    FormResize(this);
}

void THistogramForm::Button2Click(TObject* Sender)
{
    (void)Sender;
    SetBounds(Left(), Top(), 850, 600);
    FormResize(this);
}
