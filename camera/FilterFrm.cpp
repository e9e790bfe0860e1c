/*
 * Builds a colour composite from three 8-bit frames taken through a filter wheel, in a stay-on-top
 * window with one panel per channel and one for the result. StepColorSequence is a state machine
 * kept in ColorSequenceState: it turns the wheel, waits for it to stand at a position, and sets
 * CaptureRequest to the channel wanted. StoreChannel takes a channel's frame, clears
 * CaptureRequest, maps the frame through a gain table into that channel's plane and marks the
 * composite stale. ShowComposite draws stale planes straight into the picture, while
 * BuildComposite interleaves them into CompositePlane before a save or preview. FormShow starts
 * the sequence, and Button7Click runs a capture only at state 2.
 */
#include "camera/FilterFrm.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/DebugForm.h"
#include "app/digitallumora.h"
#include "camera/LiveView.h"
#include "camera/PixelOps.h"
#include "camera/TISCamera.h"
#include "windows/FormBuilding.h"
#include "windows/PreviewFrm.h"
#include "windows/SetupAltForm.h"

// The global instance; the destructor resets it only when it still points at the form being
// destroyed.
TFilterForm* FilterForm = nullptr;
// Sequencer state shared by the form's methods: 0 is idle, 1 to 3 bring the wheel home and make it
// ready, 2 is ready for a capture, and 4 to 13 run one colour capture. Any other value falls back
// to 0 on the next step.
std::int32_t ColorSequenceState = 0;

namespace {

// Width over height of the composite's picture (4904 / 3280).
constexpr double kAspect = 1.495122;
// Without a status report for this long (the wheel turning says so too)
// the wheel counts as not answering.
constexpr std::uint32_t kWheelAnswerMs = 3000;
// Frames that may have been made before the camera's tone mapping was
// switched: the one waiting in the hand-off and the one the grab thread may
// already hold.
constexpr std::int32_t kToneMappingSettleFrames = 2;
constexpr TColor kPanelGrey = TColorRGB(128, 128, 128);

// Creates the button at 0,0 with a height of 25; callers position it afterwards.
TButton* MakeButton(TFilterForm* form, TWinControl* parent, const char* caption, int width)
{
    auto* b = MakeControl<TButton>(form, parent, 0, 0, width, 25);
    b->SetCaption(caption);
    return b;
}

// One ramp in one colour: entry i holds i x 255 / 256 there and 0 in the others.
HPALETTE ChannelPalette(int colour)
{
    // Value-initialised, so the two colours not written in the loop stay 0.
    std::array<PixelOps::PaletteColor, 256> entries{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        // Integer division keeps the ramp just under full scale: i = 128 gives 32640 / 256 = 127,
        // and i = 255 gives 254, never 255.
        const auto v = static_cast<std::uint8_t>(i * 255 / 256);
        PixelOps::PaletteColor& e = entries[i];
        (colour == 0 ? e.Red : colour == 1 ? e.Green : e.Blue) = v;
    }
    // The caller owns the palette; the destructor deletes all three.
    return CreateDisplayPalette(entries);
}

// An image's picture made a bitmap of exactly width x height in the given
// format, so that nothing is cut off or stretched in from outside the image.
TBitmap* PictureOfSize(TImage* image, std::uint32_t width, std::uint32_t height, TPixelFormat format)
{
    TBitmap* bitmap = image->Picture()->Bitmap();
    // The format is set before the size, so the bitmap is sized in the format the pixels will be
    // written in.
    bitmap->SetPixelFormat(format);
    bitmap->SetSize(static_cast<int>(width), static_cast<int>(height));
    return bitmap;
}

// Writes a 24-bit blue-green-red picture of width x height into the
// image's own bitmap of that size through the window's device context.
void Draw24(TImage* image, HWND window, const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height)
{
    BITMAPINFO info;
    DescribeTopDownBitmap(info, width, height, 24);
    TBitmap* bitmap = PictureOfSize(image, width, height, pf24bit);
    const HDC dc = GetDC(window);
    // DIB_RGB_COLORS below takes the bytes as literal colours, so no channel palette is wanted on
    // this context.
    SelectPalette(dc, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
    SetStretchBltMode(dc, COLORONCOLOR);
    SetDIBits(dc, bitmap->Handle(), 0, height, pixels, &info, DIB_RGB_COLORS);
    ReleaseDC(window, dc);
}

// Centres the control on a given x. The left edge is clamped to at least 1: a 121-wide button
// centred at 50 would start at -10 and goes to 1.
void PlaceCentred(TControl* control, int centre, int top)
{
    control->SetLeft(std::max(centre - control->Width() / 2, 1));
    control->SetTop(top);
}

}  // namespace

// ---- Construction ------------------------------------------------------------------

TFilterForm::TFilterForm(TComponent* Owner) : TForm(Owner)
{
    SetCaption("Color Image Creator");
    SetFormStyle(fsStayOnTop);
    SetKeyPreview(true);
    SetColor(clBtnFace);
    SetClientWidth(1000);
    SetClientHeight(700);

    // Holds references to the member pointers, so the loop below fills Panel1 to Button3 directly.
    struct Channel {
        TPanel*& panel;
        TImage*& image;
        TStaticText*& caption;
        TButton*& button;
        const char* captionText;
        const char* buttonText;
    };
    const Channel channels[] = {
        {Panel1, Image1, StaticText5, Button1, "Filter 1 (Red)", "Capture 1"},
        {Panel2, Image2, StaticText2, Button2, "Filter 2 (Green)", "Capture 2"},
        {Panel3, Image3, StaticText3, Button3, "Filter 3 (Blue)", "Capture 3"},
    };
    // Panels go at x = 8, 336 and 664: each is 320 wide with an 8-pixel gap.
    int left = 8;
    for (const Channel& ch : channels) {
        ch.panel = MakeControl<TPanel>(this, this, left, 8, 320, 260);
        ch.image = MakeControl<TImage>(this, ch.panel, 8, 8, 304, 203);
        ch.image->SetStretch(true);
        ch.caption = MakeControl<TStaticText>(this, ch.panel, 8, 216, 150, 17);
        ch.caption->SetCaption(ch.captionText);
        ch.button = MakeButton(this, ch.panel, ch.buttonText, 90);
        ch.button->SetLeft(222);
        ch.button->SetTop(228);
        left += 328;
    }

    // Placed over the channel panels for now; ApplyStartLayout and ApplyCaptureLayout move and
    // size it and hide the channel panels.
    Panel4 = MakeControl<TPanel>(this, this, 8, 8, 984, 684);
    Image4 = MakeControl<TImage>(this, Panel4, 8, 8, 4, 4);
    Image4->SetStretch(true);
    StaticText4 = MakeControl<TStaticText>(this, Panel4, 8, 8, 120, 17);
    StaticText4->SetCaption("Combined Image");
    Label1 = MakeControl<TLabel>(this, Panel4, 8, 8, 600, 30);
    Label1->SetParentFont(false);
    Label1->Font()->SetName("Tahoma");
    Label1->Font()->SetHeight(-25);
    Label1->Font()->SetStyle(TFontStyles{fsBold});
    Label1->SetCaption("Please remove external filters, adjust exposure, and re-focus image...");
    WheelText = MakeControl<TLabel>(this, Panel4, 8, 44, 300, 16);
    WheelText->SetParentFont(false);
    WheelText->Font()->SetStyle(TFontStyles{fsBold});
    WheelText->Font()->SetColor(clRed);
    WheelText->SetTransparent(true);
    WheelText->SetVisible(false);
    Button7 = MakeButton(this, Panel4, "Begin Capture", 121);
    Button6 = MakeButton(this, Panel4, "Preview Fullscreen", 121);
    Button5 = MakeButton(this, Panel4, "Save", 97);
    Button4 = MakeButton(this, Panel4, "Exit", 97);

    ProgressPanel = MakeControl<TPanel>(this, Panel4, 0, 0, 400, 105);
    Label2 = MakeControl<TLabel>(this, ProgressPanel, 8, 16, 200, 16);
    Label2->SetParentFont(false);
    Label2->Font()->SetStyle(TFontStyles{fsBold});
    Label2->SetCaption("Capturing Color Image...");
    ProgressBar1 = MakeControl<TProgressBar>(this, ProgressPanel, 8, 56, 320, 17);
    ProgressBar1->SetMin(0);
    ProgressBar1->SetMax(100);
    ProgressPanel->SetVisible(false);

    // Handlers are lambdas that forward to the member functions, so each event reaches this form
    // instance.
    OnShow = [this](TObject* s) { FormShow(s); };
    OnHide = [this](TObject* s) { FormHide(s); };
    OnKeyPress = [this](TObject* s, char& k) { FormKeyPress(s, k); };
    Button1->OnClick = [this](TObject* s) { Button1Click(s); };
    Button2->OnClick = [this](TObject* s) { Button2Click(s); };
    Button3->OnClick = [this](TObject* s) { Button3Click(s); };
    Button4->OnClick = [this](TObject* s) { Button4Click(s); };
    Button5->OnClick = [this](TObject* s) { Button5Click(s); };
    Button6->OnClick = [this](TObject* s) { Button6Click(s); };
    Button7->OnClick = [this](TObject* s) { Button7Click(s); };

    ColorSequenceState = 0;
    // Must come before InitImageRecord, which reads its width and height from LargeBitmaps[0].
    CreateBitmaps();
    InitImageRecord();
    // The planes come zeroed from the system; nothing to write here.
    RedPalette = ChannelPalette(0);
    GreenPalette = ChannelPalette(1);
    BluePalette = ChannelPalette(2);
}

TFilterForm::~TFilterForm()
{
    // Cleared first, so that no hide during teardown runs FormHide, which would command the wheel
    // and the camera.
    OnHide = nullptr;
    if (FilterForm == this)
        FilterForm = nullptr;
    for (TBitmap*& b : LargeBitmaps) {
        delete b;
        b = nullptr;
    }
    for (TBitmap*& b : SmallBitmaps) {
        delete b;
        b = nullptr;
    }
    // Deletes the three palettes made by ChannelPalette in the constructor.
    for (HPALETTE* p : {&RedPalette, &GreenPalette, &BluePalette}) {
        DeleteObject(*p);
        *p = nullptr;
    }
}

void TFilterForm::CreateBitmaps()
{
    // Indices 0 to 2 are the channels and 3 is the composite, in the same order as Image1 to
    // Image4.
    for (int i = 0; i < 4; ++i) {
        // Channels are palette indices, the composite blue-green-red bytes.
        const TPixelFormat format = i == 3 ? pf24bit : pf8bit;
        LargeBitmaps[i] = new TBitmap();
        LargeBitmaps[i]->SetPixelFormat(format);
        LargeBitmaps[i]->SetSize(4904, 3280);
        SmallBitmaps[i] = new TBitmap();
        SmallBitmaps[i]->SetPixelFormat(format);
        SmallBitmaps[i]->SetSize(1632, 1092);
    }
    // The images start on the large bitmaps; PrepareCapture switches them to the small set when
    // the capture mode is 2.
    TImage* images[] = {Image1, Image2, Image3, Image4};
    for (int i = 0; i < 4; ++i)
        images[i]->Picture()->SetBitmap(LargeBitmaps[i]);
}

void TFilterForm::InitImageRecord()
{
    // Reset to all zero before filling, so fields not set here do not keep stale values.
    CompositeImage = XI_IMG{};
    CompositeImage.size = XI_IMG_RECORD_SIZE;
    CompositeImage.bp = CompositePlane.data();
    CompositeImage.bp_size = static_cast<DWORD>(kColorCompositeBytes);
    CompositeImage.frm = XI_RGB24;
    // Taken from the large bitmaps, 4904 x 3280, until PrepareCapture puts in the camera's own
    // size.
    CompositeImage.width = static_cast<DWORD>(LargeBitmaps[0]->Width());
    CompositeImage.height = static_cast<DWORD>(LargeBitmaps[0]->Height());
}

// ---- Capture state ---------------------------------------------------------------

void TFilterForm::ZeroPlanes()
{
    RedPlane.Zero();
    GreenPlane.Zero();
    BluePlane.Zero();
    CompositePlane.Zero();
    // All planes are zero now, so there is nothing left for the composite to rebuild.
    CompositeStale = 0;
}

void TFilterForm::PrepareCapture()
{
    TCapture* c = Capture;
    ZeroPlanes();
    // GetCaptureMode returns 2 when the selector's index is 1 or 2; that mode uses the 1632 x 1092
    // bitmaps, and every other mode uses the 4904 x 3280 ones.
    TBitmap* const* bitmaps = c->GetCaptureMode() != 2 ? LargeBitmaps : SmallBitmaps;
    TImage* images[] = {Image1, Image2, Image3, Image4};
    for (int i = 0; i < 4; ++i) {
        // Hidden while its picture changes, then as it was: the start
        // layout keeps the composite's image hidden.
        const bool shown = images[i]->Visible();
        images[i]->Hide();
        // Releases the image data of the bitmap shown before, before the picture switches to the
        // new bitmap.
        images[i]->Picture()->Bitmap()->FreeImage();
        images[i]->Picture()->SetBitmap(bitmaps[i]);
        images[i]->SetVisible(shown);
    }
    // The planes hold at most the largest image, whatever the camera says.
    const std::uint64_t pixels = std::uint64_t{c->ImageHeight} * c->ImageWidth;
    // The product is taken in 64 bits, so two large 32-bit sizes cannot wrap. For example, a 1632
    // x 1092 camera gives 1,782,144 pixels, and the composite then has 5,346,432 bytes.
    PlaneCapacity = static_cast<std::uint32_t>(std::min<std::uint64_t>(pixels, kColorPlanePixels));
    CompositeImage.bp_size = 3 * PlaneCapacity;
    CompositeImage.width = c->ImageWidth;
    CompositeImage.height = c->ImageHeight;
}

void TFilterForm::ClearCapture()
{
    // Clearing the request first means the next manual or sequenced capture is not refused as
    // still processing.
    CaptureRequest = 0;
    ZeroPlanes();
    // Back to idle; the next FormShow starts the sequence again from state 1.
    ColorSequenceState = 0;
}

// ---- Channel hand-off ---------------------------------------------------------------

void TFilterForm::StoreFilter1Image(std::uint8_t* data, std::int32_t byteCount, std::int32_t bitsPerPixel,
                                    std::uint32_t width, std::uint32_t height)
{
    // Channel 1 is the red plane and the red gain; channels 2 and 3 are green and blue.
    StoreChannel(1, data, byteCount, bitsPerPixel, width, height);
}

void TFilterForm::StoreFilter2Image(std::uint8_t* data, std::int32_t byteCount, std::int32_t bitsPerPixel,
                                    std::uint32_t width, std::uint32_t height)
{
    StoreChannel(2, data, byteCount, bitsPerPixel, width, height);
}

void TFilterForm::StoreFilter3Image(std::uint8_t* data, std::int32_t byteCount, std::int32_t bitsPerPixel,
                                    std::uint32_t width, std::uint32_t height)
{
    StoreChannel(3, data, byteCount, bitsPerPixel, width, height);
}

void TFilterForm::StoreChannel(std::int32_t channel, std::uint8_t* data, std::int32_t byteCount,
                               std::int32_t bitsPerPixel, std::uint32_t width, std::uint32_t height)
{
    TCapture* c = Capture;
    // Cleared before any check, so a rejected frame still frees the request and the next capture
    // can be asked for.
    CaptureRequest = 0;
    // Fewer than 8 bits leave no whole byte per pixel to count by.
    if (bitsPerPixel < 8) {
        ShowMessage("Color Composite not supported for this bit depth");
        return;
    }
    // Pixels are counted in whole bytes: 12 bits give 12 / 8 = 1 byte per pixel, and 16 bits give
    // 2. The size check runs before the depth check below, so a wrong-sized 16-bit frame is
    // reported as a size mismatch.
    const std::int64_t pixels = byteCount / (bitsPerPixel / 8);
    // A width and height of 0,0 mean the shape is unknown; the frame is then only checked against
    // PlaneCapacity, and the sizes set by PrepareCapture stay.
    const bool shapeKnown = width != 0 || height != 0;
    if (pixels > std::int64_t{PlaneCapacity} ||
        (shapeKnown && std::uint64_t{width} * height != static_cast<std::uint64_t>(std::max<std::int64_t>(pixels, 0)))) {
        ShowMessage("Error: image size mismatch");
        return;
    }
    if (byteCount < 1 || data == nullptr)
        return;
    // Only 8-bit frames fit the byte planes and the gain tables; any deeper frame stops here.
    if (bitsPerPixel != 8) {
        ShowMessage("Color Composite not supported for this bit depth");
        return;
    }
    if (shapeKnown) {
        CompositeImage.width = width;
        CompositeImage.height = height;
        // The frame's own shape replaces the one PrepareCapture set: 1632 x 1092 gives a composite
        // of 5,346,432 bytes.
        CompositeImage.bp_size = static_cast<DWORD>(3 * pixels);
    }

    // Any channel number other than 2 or 3 falls through to the red gain and the red plane.
    std::int32_t gain = c->ColorGainRed;
    FixedBuffer* plane = &RedPlane;
    if (channel == 2) {
        gain = c->ColorGainGreen;
        plane = &GreenPlane;
    } else if (channel == 3) {
        gain = c->ColorGainBlue;
        plane = &BluePlane;
    }
    std::array<std::uint8_t, 256> table;
    PixelOps::BuildChannelGainTable(gain, table);
    const auto count = static_cast<std::uint64_t>(pixels);
    // The composite's bytes of this channel are made from the plane when the
    // composite is next shown or saved: one pass over all three channels
    // instead of a strided pass over the whole composite per channel.
    PixelOps::StoreColorPlane(table, data, count, plane->data(), plane->capacity(), count);
    // Tells ShowComposite to draw from the planes and BuildComposite to interleave them again.
    CompositeStale = 1;

    // With MaskComposite set, the channel panels and the composite are not redrawn on each frame;
    // step 13 of the sequence shows the composite once at the end.
    if (!c->MaskComposite) {
        if (channel == 1)
            ShowFilterImage1();
        else if (channel == 2)
            ShowFilterImage2();
        else
            ShowFilterImage3();
        ShowComposite();
    }
}

// ---- Drawing ------------------------------------------------------------------------

void TFilterForm::ShowPlane(TPanel* panel, TImage* image, HPALETTE palette, const std::uint8_t* plane)
{
    const std::uint32_t width = CompositeImage.width;
    const std::uint32_t height = CompositeImage.height;
    // Returns without drawing when RowsFit rejects this shape for the plane size.
    if (!RowsFit(width, height, 1, kColorPlanePixels))
        return;
    BITMAPINFO info;
    DescribeTopDownBitmap(info, width, height, 8);
    TBitmap* bitmap = PictureOfSize(image, width, height, pf8bit);
    const HWND window = panel->Handle();
    const HDC dc = GetDC(window);
    SetStretchBltMode(dc, COLORONCOLOR);
    // With DIB_PAL_COLORS, SetDIBits resolves the pixel values against the palette selected and
    // realized in this context, so both calls must come before it.
    SelectPalette(dc, palette, FALSE);
    RealizePalette(dc);
    SetDIBits(dc, bitmap->Handle(), 0, height, plane, &info, DIB_PAL_COLORS);
    ReleaseDC(window, dc);
    // The panel is repainted with a clear brush and only then set back to solid grey.
    panel->Brush()->SetStyle(bsClear);
    panel->Repaint();
    panel->Brush()->SetColor(kPanelGrey);
    panel->Brush()->SetStyle(bsSolid);
}

void TFilterForm::ShowFilterImage1()
{
    ShowPlane(Panel1, Image1, RedPalette, RedPlane.data());
}

void TFilterForm::ShowFilterImage2()
{
    ShowPlane(Panel2, Image2, GreenPalette, GreenPlane.data());
}

void TFilterForm::ShowFilterImage3()
{
    ShowPlane(Panel3, Image3, BluePalette, BluePlane.data());
}

void TFilterForm::BuildComposite()
{
    // Without new channels, CompositePlane already matches the planes and is not built again.
    if (!CompositeStale)
        return;
    // At most the plane capacity is interleaved, whatever size the record gives.
    const std::uint64_t pixels = std::uint64_t{CompositeImage.width} * CompositeImage.height;
    PixelOps::InterleaveColorPlanes(RedPlane.data(), GreenPlane.data(), BluePlane.data(), kColorPlanePixels,
                                    CompositePlane.data(), CompositePlane.capacity(),
                                    std::min<std::uint64_t>(pixels, kColorPlanePixels));
    // Once the composite is built, ShowComposite draws from CompositePlane with Draw24 instead of
    // the planes.
    CompositeStale = 0;
}

void TFilterForm::ShowComposite()
{
    const std::uint32_t width = CompositeImage.width;
    const std::uint32_t height = CompositeImage.height;
    // Both the composite's byte count and the plane's pixel count must hold the shape; otherwise
    // the old picture stays.
    if (!RowsFit(width, height, 3, kColorCompositeBytes) || std::uint64_t{width} * height > kColorPlanePixels)
        return;
    // The picture takes the composite's own size: a fixed bitmap would cut
    // off or leave out the edges of any other.
    if (CompositeStale) {
        // New channels go from the planes straight into the picture, one
        // pass; CompositePlane is made when the composite is saved or
        // previewed.
        TBitmap* bitmap = PictureOfSize(Image4, width, height, pf24bit);
        // Interleaved one row at a time into ScanLine(y), because the bitmap's rows are reached
        // one by one and need not lie next to each other in memory. CompositeStale is left set, so
        // a later save or preview still builds CompositePlane.
        for (std::uint32_t y = 0; y < height; ++y) {
            const std::uint64_t at = std::uint64_t{y} * width;
            PixelOps::InterleaveColorPlanes(RedPlane.data() + at, GreenPlane.data() + at, BluePlane.data() + at,
                                            width, static_cast<std::uint8_t*>(bitmap->ScanLine(static_cast<int>(y))),
                                            3 * std::uint64_t{width}, width);
        }
    } else {
        Draw24(Image4, Panel4->Handle(), CompositePlane.data(), width, height);
    }
    Panel4->Repaint();
}

void TFilterForm::ShowProgress(std::int32_t percent, bool visible)
{
    TCapture* c = Capture;
    // The progress panel is shown only during a masked capture; in every other case its three
    // controls are disabled and hidden.
    if (!c->MaskComposite || !visible) {
        for (TControl* control : std::initializer_list<TControl*>{ProgressPanel, Label2, ProgressBar1}) {
            control->SetEnabled(false);
            control->SetVisible(false);
        }
        return;
    }
    // The panel is half the form's width and is centred on Panel4: for a 1000-wide form it is 500
    // wide, and its left edge is half Panel4's width minus 250.
    ProgressPanel->SetBounds(Panel4->Width() / 2 - (Width() / 2) / 2, Height() / 4, Width() / 2, 105);
    Label2->SetLeft(ProgressPanel->Width() / 2 - Label2->Width() / 2);
    // The bar is 80% of the panel: (500 / 10) x 8 = 400.
    ProgressBar1->SetWidth(ProgressPanel->Width() / 10 * 8);
    ProgressBar1->SetLeft(ProgressPanel->Width() / 2 - ProgressBar1->Width() / 2);
    for (TControl* control : std::initializer_list<TControl*>{ProgressPanel, Label2, ProgressBar1}) {
        control->SetEnabled(true);
        control->SetVisible(true);
    }
    ProgressPanel->BringToFront();
    ProgressBar1->SetPosition(percent);
}

void TFilterForm::ShowWheelState(bool waiting)
{
    TCapture* c = Capture;
    // Stays empty unless waiting and the wheel fails a check; an empty text hides the label.
    String text;
    if (waiting) {
        char port[32];
        std::snprintf(port, sizeof port, "COM%u", static_cast<unsigned>(c->ColorComPort));
        const CFilterWheel& wheel = c->FilterWheel;
        // Quiet since the wait began (the command that started it needs its
        // answer) or since the wheel's last report, whichever is later: a
        // wheel that reports turning for longer than this is answering.
        const std::uint32_t now = GetTickCount();
        // Unsigned subtraction gives the right elapsed time even when GetTickCount wraps past
        // zero.
        std::uint32_t quiet = now - WheelWaitStart;
        if (wheel.pairFirst != 0)
            quiet = std::min(quiet, now - wheel.statusTick);
        // A wheel that is not connected is reported as such before the silence is checked.
        if (!c->ColorModuleEnabled || !wheel.connected)
            text = String("Filter wheel not connected on ") + port;
        else if (quiet >= kWheelAnswerMs)
            text = String("Filter wheel not answering on ") + port;
    }
    if (text.empty()) {
        WheelText->SetVisible(false);
        return;
    }
    // An unchanged text is not set again on each step.
    if (WheelText->Caption() != text)
        WheelText->SetCaption(text);
    WheelText->SetLeft(std::max(Panel4->Width() / 2 - WheelText->Width() / 2, 1));
    WheelText->BringToFront();
    WheelText->SetVisible(true);
}

// ---- Layouts ------------------------------------------------------------------------

namespace {

int MainClientHeightAtLeast400()
{
    // The layouts size from the main window, but never from less than 400.
    return std::max(Capture->ClientHeight(), 400);
}

void HideChannelPanels(TFilterForm& f)
{
    struct Set {
        TPanel* panel;
        TImage* image;
        TStaticText* caption;
        TButton* button;
    };
    for (const Set& s : {Set{f.Panel1, f.Image1, f.StaticText5, f.Button1}, Set{f.Panel2, f.Image2, f.StaticText2, f.Button2},
                         Set{f.Panel3, f.Image3, f.StaticText3, f.Button3}}) {
        // Parked at 0,0 and hidden; neither layout shows the channel panels.
        s.panel->SetLeft(0);
        s.panel->SetTop(0);
        for (TControl* control : std::initializer_list<TControl*>{s.panel, s.image, s.caption, s.button}) {
            control->SetEnabled(false);
            control->SetVisible(false);
        }
    }
}

// Zero lifts every size limit, so the layouts can resize the form; FixSize locks it again at the
// end.
void ClearConstraints(TFilterForm& f)
{
    TSizeConstraints* k = f.Constraints();
    k->SetMinWidth(0);
    k->SetMinHeight(0);
    k->SetMaxWidth(0);
    k->SetMaxHeight(0);
}

void FixSize(TFilterForm& f)
{
    TSizeConstraints* k = f.Constraints();
    k->SetMinWidth(f.Width());
    k->SetMaxWidth(f.Width());
    k->SetMinHeight(f.Height());
    k->SetMaxHeight(f.Height());
}

}  // namespace

void TFilterForm::ApplyStartLayout()
{
    TCapture* c = Capture;
    // Sizes come from M / 4 x 3. For M = 800 that is 600, and the width is trunc(600 x 1.495122 x
    // 0.85) = 762.
    const int M = MainClientHeightAtLeast400();
    Panel4->SetColor(clInactiveCaption);
    ShowProgress(0, false);
    HideChannelPanels(*this);
    ClearConstraints(*this);
    // Only the instruction label and the button row: for a 30-high label the client area is 134
    // high.
    SetClientHeight(Label1->Height() + 104);
    SetClientWidth(static_cast<int>(std::trunc((M / 4 * 3) * kAspect * 0.85)));
    SetTop(static_cast<int>(std::trunc(c->ClientHeight() * 0.15)));
    SetLeft(std::max(c->ClientWidth() / 2 - ClientWidth() / 2, 1));
    Panel4->SetBounds(8, 8, ClientWidth() - 16, ClientHeight() - 16);
    // The composite's image stays 4 x 4 and hidden until ApplyCaptureLayout sizes it.
    Image4->SetBounds(0, 0, 4, 4);
    Image4->SetVisible(false);
    StaticText4->SetVisible(false);
    const int buttonTop = Panel4->Height() - 36;
    Button7->SetEnabled(true);
    Button7->SetVisible(true);
    Button7->SetCaption("Begin Capture");
    PlaceCentred(Button7, Panel4->Width() * 2 / 6, buttonTop);
    PlaceCentred(Button4, Panel4->Width() * 4 / 6, buttonTop);
    for (TButton* b : {Button5, Button6}) {
        b->SetEnabled(false);
        b->SetVisible(false);
        b->SetTop(buttonTop);
    }
    // With the 4 x 4 image this gives 1 + 8 - 60 and is clamped to 1.
    Button6->SetLeft(std::max(Image4->Width() / 4 + 8 - Button6->Width() / 2, 1));
    Label1->SetEnabled(true);
    Label1->SetVisible(true);
    PlaceCentred(Label1, Panel4->Width() / 2, 8);
    WheelText->SetTop(Label1->Top() + Label1->Height() + 6);
    // Must run last, after every size change; set earlier, it would block the changes above.
    FixSize(*this);
}

void TFilterForm::ApplyCaptureLayout()
{
    const int M = MainClientHeightAtLeast400();
    Panel4->SetColor(clBtnFace);
    ShowProgress(0, false);
    Label1->SetEnabled(false);
    Label1->SetVisible(false);
    HideChannelPanels(*this);
    // The constraints set by the last FixSize must be cleared before the client height changes, or
    // they would hold the old size.
    ClearConstraints(*this);
    SetClientHeight(M / 4 * 3);
    // Takes the new height; the width is set again below, once the image width is known.
    Panel4->SetBounds(8, 8, Panel4->Width(), ClientHeight() - 16);
    const int imageHeight = Panel4->Height() - 80;
    // For M = 800: the client area is 600 high, Panel4 is 584, the image is 504 high and trunc(504
    // x 1.495122) = 753 wide; Panel4 then becomes 769 wide and the client area 785.
    Image4->SetBounds(8, 8, static_cast<int>(std::trunc(imageHeight * kAspect)), imageHeight);
    Image4->SetVisible(true);
    Panel4->SetWidth(Image4->Width() + 16);
    SetClientWidth(Panel4->Width() + 16);
    StaticText4->SetVisible(false);
    const int buttonTop = Panel4->Height() - 36;
    // Begin Capture becomes Re-capture; it stays disabled until the sequence is back at state 2.
    Button7->SetCaption("Re-capture");
    PlaceCentred(Button7, Panel4->Width() / 2, buttonTop);
    PlaceCentred(Button4, Panel4->Width() * 4 / 6, buttonTop);
    Button5->SetEnabled(true);
    Button5->SetVisible(true);
    PlaceCentred(Button5, Panel4->Width() * 5 / 6, buttonTop);
    Button6->SetEnabled(true);
    Button6->SetVisible(true);
    Button6->SetTop(buttonTop);
    Button6->SetLeft(std::max(Image4->Width() / 4 + 8 - Button6->Width() / 2, 1));
    WheelText->SetTop(Image4->Top() + Image4->Height() + 10);
    FixSize(*this);
}

// ---- Capture sequencer --------------------------------------------------------------

void TFilterForm::DisableCaptureButtons()
{
    Button7->SetEnabled(false);
    Button6->SetEnabled(false);
    Button5->SetEnabled(false);
}

void TFilterForm::EnableResultButtons()
{
    // Re-capture stays off here; step 2 of the sequence enables it once the wheel stands back at
    // position 2.
    Button7->SetEnabled(false);
    Button6->SetEnabled(true);
    Button5->SetEnabled(true);
}

void TFilterForm::StartColorSequence()
{
    TCapture* c = Capture;
    // Runs only with a connected wheel at state 2, which is the same guard Button7Click applies.
    if (!c->FilterWheel.connected || ColorSequenceState != 2)
        return;
    DisableCaptureButtons();
    if (TISCameraOpen(*c)) {
        // All three channels under one tone mapping: an automatic intensity
        // follows each picture and would light one channel unlike the
        // others, so it is off before the first channel is taken. Frames
        // made before the switch are let pass first.
        c->SetTISToneMapping(false);
        // Makes FormHide switch the automatic tone mapping back on if the window closes before
        // step 13.
        ToneMappingHeld = 1;
        SettleCount = 0;
        ColorSequenceState = 4;
        return;
    }
    // Without the tone mapping step, the first channel, 2, is requested at once; the wheel still
    // stands at position 2 from FormShow.
    CaptureRequest = 2;
    ColorSequenceState = 5;
}

namespace {

// A command to the wheel, never while the colour module is off.
void Turn(TCapture* c, int code)
{
    // Does nothing while the module is off, so no command reaches the port then.
    if (c->ColorModuleEnabled)
        c->FilterWheel.SelectFilter(code);
}

}  // namespace

void TFilterForm::StepColorSequence()
{
    TCapture* c = Capture;
    const CFilterWheel& wheel = c->FilterWheel;
    // True only when the wheel has stopped at the given position; a wheel that is still moving is
    // not counted as standing.
    auto standingAt = [&](std::int32_t code) { return wheel.moving == 0 && wheel.position == code; };
    // Progress is shown only in a masked capture, the same rule ShowProgress applies.
    auto progress = [&](std::int32_t percent) {
        if (c->MaskComposite)
            ShowProgress(percent, true);
    };
    // One settle frame once the wheel stands.
    auto settle = [&] {
        ++SettleCount;
        if (SettleCount > 0)
            SettleCount = 0;
    };
    // Resets the wait clock on each wheel command, so "not answering" is measured from the command
    // that started this wait.
    auto awaitWheel = [&](std::int32_t state) {
        ColorSequenceState = state;
        WheelWaitStart = GetTickCount();
    };

    // The order is: request channel 2 at position 2, turn to 3, request channel 3, turn to 4,
    // request channel 1, then turn back to 2. Each call handles one state at most.
    switch (ColorSequenceState) {
    case 0:
        SettleCount = 0;
        break;
    case 1:
        SettleCount = 0;
        // FormShow and step 13 both turned the wheel to 2; the sequence is ready once it stands
        // there.
        if (standingAt(2))
            ColorSequenceState = 3;
        break;
    case 2:
        // The wheel is ready, so Begin Capture or Re-capture becomes available.
        Button7->SetEnabled(true);
        break;
    case 3:
        settle();
        ColorSequenceState = 2;
        break;
    case 4:
        // Waits out kToneMappingSettleFrames calls after the tone mapping switch before it
        // requests the first channel.
        if (++SettleCount >= kToneMappingSettleFrames) {
            SettleCount = 0;
            CaptureRequest = 2;
            ColorSequenceState = 5;
        }
        break;
    case 5:
        // Turns to the next position straight after the request for channel 2 is set in state 4 or
        // by StartColorSequence.
        Turn(c, 3);
        progress(15);
        awaitWheel(6);
        break;
    case 6:
        SettleCount = 0;
        progress(25);
        if (standingAt(3))
            ColorSequenceState = 7;
        break;
    case 7:
        settle();
        progress(40);
        ColorSequenceState = 8;
        break;
    case 8:
        // The wheel has stood at 3 for one step, so channel 3 is requested.
        CaptureRequest = 3;
        progress(45);
        ColorSequenceState = 9;
        break;
    case 9:
        Turn(c, 4);
        progress(55);
        awaitWheel(10);
        break;
    case 10:
        SettleCount = 0;
        progress(75);
        if (standingAt(4))
            ColorSequenceState = 11;
        break;
    case 11:
        settle();
        progress(80);
        ColorSequenceState = 12;
        break;
    case 12:
        // The wheel stands at 4, and channel 1 is requested there.
        CaptureRequest = 1;
        progress(95);
        ColorSequenceState = 13;
        break;
    case 13:
        if (c->MaskComposite) {
            // Shows 100% and then hides the panel, since ShowProgress hides it whenever visible is
            // false.
            ShowProgress(100, true);
            ShowProgress(100, false);
            ShowComposite();
        }
        // Automatic tone mapping comes back only for camera type 2; otherwise ToneMappingHeld
        // stays set until FormHide clears it.
        if (c->CameraType == 2) {
            c->SetTISToneMapping(true);
            ToneMappingHeld = 0;
        }
        Turn(c, 2);
        EnableResultButtons();
        c->LockCaptureModeSelector(false);
        // State 1 waits for the wheel to stand at 2 again; from there, states 3 and 2 enable
        // Re-capture.
        awaitWheel(1);
        break;
    default:
        ColorSequenceState = 0;
        break;
    }
    const std::int32_t s = ColorSequenceState;
    // The wheel text is shown only in the three states that wait for the wheel.
    ShowWheelState(s == 1 || s == 6 || s == 10);
}

// ---- Window events ------------------------------------------------------------------

void TFilterForm::FormShow(TObject*)
{
    TCapture* c = Capture;
    // Camera type 2 starts integrating before the layout and the capture setup.
    if (c->CameraType == 2)
        c->TIS_StartIntegration();
    ApplyStartLayout();
    // PrepareCapture zeroes the planes and the sequence starts below.
    CaptureRequest = 0;
    PrepareCapture();
    ShowFilterImage1();
    ShowFilterImage2();
    ShowFilterImage3();
    // Draws the zeroed planes, so the panels show no picture from a previous capture.
    ShowComposite();
    // Stays disabled until the sequence reaches state 2.
    Button7->SetEnabled(false);
    Turn(c, 2);
    ColorSequenceState = 1;
    // The wait for position 2 starts now; ShowWheelState measures silence from this time.
    WheelWaitStart = GetTickCount();
    ShowWheelState(true);
}

void TFilterForm::FormHide(TObject*)
{
    TCapture* c = Capture;
    if (!c)
        return;
    if (SetupAlt)
        SetupAlt->ToggleLive();
    // Position 1 is sent on closing, with the live view toggled before and after the command.
    Turn(c, 1);
    if (SetupAlt)
        SetupAlt->ToggleLive();
    // A capture left half-way gives the camera's automatic tone mapping
    // back as the operator had it.
    if (ToneMappingHeld) {
        if (c->CameraType == 2)
            c->SetTISToneMapping(true);
        ToneMappingHeld = 0;
    }
    // Software grabbing stays for Fast Scan and for an integration, which
    // needs it until it is reset.
    const bool fastScan = SetupAlt && SetupAlt->RadioGroup1->ItemIndex() == 1;
    const bool integration = c->Integrating || c->IntegratedImagePresent;
    if (c->CameraType == 2 && !fastScan && !integration)
        c->TIS_StopIntegration();
    ClearCapture();
    ShowWheelState(false);
    // The main window's wheel keep-alive counter is set to 999 when the window closes.
    c->WheelKeepAliveCounter = 999;
    // Unlocks the mode selector that Button7Click locked, also for a capture left half-way.
    c->LockCaptureModeSelector(false);
}

void TFilterForm::FormKeyPress(TObject*, char& Key)
{
    // 's' works only while Begin Capture is enabled, so it has the same guard as a click.
    if (Key == 's' && Visible() && Button7->Enabled())
        Button7Click(this);
}

void TFilterForm::ManualCapture(std::int32_t channel)
{
    // Only one request can be outstanding at a time; StoreChannel clears it when a frame arrives.
    if (CaptureRequest != 0) {
        ShowMessage("Previous capture still processing...");
        return;
    }
    CaptureRequest = channel;
}

void TFilterForm::Button1Click(TObject*)
{
    ManualCapture(1);
}

void TFilterForm::Button2Click(TObject*)
{
    ManualCapture(2);
}

void TFilterForm::Button3Click(TObject*)
{
    ManualCapture(3);
}

void TFilterForm::Button4Click(TObject*)
{
    Close();
}

void TFilterForm::Button5Click(TObject*)
{
    TCapture* c = Capture;
    // With FastScanColorSave off, a composite under 3000 rows cannot be saved: the 1092-row small
    // size is refused, while the 3280-row large size passes.
    if (!c->FastScanColorSave && CompositeImage.height < 3000) {
        ShowMessage("Saving Fast-Scan color images is currently disabled - check Preferences!");
        return;
    }
    // The planes may be newer than CompositePlane, so it is built again before the save reads the
    // record.
    BuildComposite();
    c->SaveColorImage(CompositeImage);
}

void TFilterForm::Button6Click(TObject*)
{
    TPreview* p = Preview;
    if (!p)
        return;
    p->FitToScreenHeight(kAspect, CompositeImage.height);
    p->LoadPreviewBitmap();
    // Built after the preview bitmap is loaded, so the preview draws the current planes.
    BuildComposite();
    if (RowsFit(CompositeImage.width, CompositeImage.height, 3, kColorCompositeBytes))
        Draw24(p->Image1, p->ScrollBox1->Handle(), CompositePlane.data(), CompositeImage.width, CompositeImage.height);
    p->Panel1->Repaint();
}

void TFilterForm::Button7Click(TObject*)
{
    TCapture* c = Capture;
    // A capture that cannot start leaves the window as it is: no capture
    // layout with "Save" over an empty composite, no locked mode selector.
    if (!c->ColorModuleEnabled || !c->FilterWheel.connected) {
        Log("Color capture not started: filter wheel not connected");
        return;
    }
    if (ColorSequenceState != 2) {
        Log("Color capture not started: filter wheel not ready");
        return;
    }
    // Locked before PrepareCapture picks the bitmaps by capture mode, so the mode cannot change
    // during the capture; step 13 and FormHide unlock it.
    c->LockCaptureModeSelector(true);
    PrepareCapture();
    ApplyCaptureLayout();
    StartColorSequence();
}
