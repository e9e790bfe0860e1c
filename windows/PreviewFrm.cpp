/*
 * Shows a saved grey picture in a maximized, stay-on-top window that the operator can zoom and
 * pan, and that closes itself after a chosen time. TCapture::ShowSavedImagePreview first checks
 * the record and copies its pixels into PreviewBuffer. It then has the window size itself to the
 * screen height and pick its bitmap, and paints the pixels into that bitmap through a grey
 * palette. The mouse wheel zooms in 20% steps, bounded below by FitScale and above by MaxScale,
 * and ZoomBusy blocks a second step while one runs. Dragging pans through the scroll bars. The
 * auto-close delay is read from Capture when the window shows and written back when the operator
 * changes it.
 */
#include "windows/PreviewFrm.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "app/digitallumora.h"
#include "camera/LiveView.h"
#include "camera/PixelOps.h"
#include "windows/FormBuilding.h"

// The one window that ShowSavedImagePreview draws into; while it is null, that method still copies
// the pixels but shows nothing.
TPreview* Preview = nullptr;

namespace {

// A negative height asks for a character height of 16 pixels instead of a cell height.
void BoldSixteen(TControl* c)
{
    c->SetParentFont(false);
    c->Font()->SetHeight(-16);
    c->Font()->SetStyle(TFontStyles{fsBold});
}

// Bytes per sample of the grey formats the preview draws; 0 for any other.
std::uint32_t GreyBytesPerSample(XI_IMG_FORMAT frm)
{
    // ShowSavedImagePreview uses a 0 here to refuse the record, and a 2 to narrow the samples to 8
    // bits before painting.
    switch (frm) {
    case XI_MONO8:
    case XI_RAW8:
        return 1;
    case XI_MONO16:
    case XI_RAW16:
        return 2;
    default:
        return 0;
    }
}

}  // namespace

TPreview::TPreview(TComponent* Owner) : TForm(Owner)
{
    SetCaption("Preview");
    SetFormStyle(fsStayOnTop);
    SetKeyPreview(true);
    SetColor(clBtnFace);
    SetWindowState(wsMaximized);

    // The control column sits at x = 20, left of the picture panel; FitToScreenHeight moves all of
    // it once the screen size is known.
    Panel1 = MakeControl<TPanel>(this, this, 160, 0, 800, 600);
    ScrollBox1 = MakeControl<TScrollBox>(this, Panel1, 0, 0, 800, 598);
    Image1 = MakeControl<TImage>(this, ScrollBox1, 0, 0, 796, 594);
    Image1->SetStretch(true);
    Button1 = MakeControl<TButton>(this, this, 20, 120, 121, 41);
    Button1->SetCaption("Exit Preview");
    BoldSixteen(Button1);
    ZoomBox = MakeControl<TComboBox>(this, this, 20, 181, 105, 21);
    ZoomBox->SetVisible(false);
    ZoomBox->SetEnabled(false);
    AutocloseText = MakeControl<TLabel>(this, this, 20, 222, 138, 24);
    AutocloseText->SetAutoSize(false);
    AutocloseText->SetCaption("Auto-close after:");
    BoldSixteen(AutocloseText);
    AutocloseText->SetVisible(false);
    AutocloseBox = MakeControl<TComboBox>(this, this, 20, 266, 105, 21);
    AutocloseBox->SetStyle(csDropDown);
    for (const char* text : kAutoCloseTexts)
        AutocloseBox->Items()->Add(text);
    AutocloseBox->SetText("Never");
    AutocloseBox->SetVisible(false);
    // The timer stays off until FormShow or AutocloseBoxChange gives it a delay.
    PreviewTimer = new TTimer(this);
    PreviewTimer->SetEnabled(false);
    PreviewTimer->SetInterval(5000);

    // Two 8-bit bitmaps, a large one and a small one; LoadPreviewBitmap hands one of them to
    // Image1 for each picture.
    FullBitmap = new TBitmap();
    FullBitmap->SetPixelFormat(pf8bit);
    FullBitmap->SetSize(4904, 3280);
    ScanBitmap = new TBitmap();
    ScanBitmap->SetPixelFormat(pf8bit);
    ScanBitmap->SetSize(1228, 820);
    Image1->Picture()->SetBitmap(FullBitmap);

    // The handlers capture `this`, so they run only while this form exists.
    OnShow = [this](TObject* s) { FormShow(s); };
    OnKeyPress = [this](TObject* s, char& k) { FormKeyPress(s, k); };
    OnMouseWheel = [this](TObject* s, TShiftState sh, int delta, TPoint pos, bool& handled) {
        FormMouseWheel(s, sh, delta, pos, handled);
    };
    Image1->OnMouseDown = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
        Image1MouseDown(s, b, sh, x, y);
    };
    Image1->OnMouseMove = [this](TObject* s, TShiftState sh, int x, int y) { Image1MouseMove(s, sh, x, y); };
    Image1->OnMouseUp = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
        Image1MouseUp(s, b, sh, x, y);
    };
    Button1->OnClick = [this](TObject* s) { Button1Click(s); };
    AutocloseBox->OnChange = [this](TObject* s) { AutocloseBoxChange(s); };
    ZoomBox->OnChange = [this](TObject* s) { ZoomBoxChange(s); };
    PreviewTimer->OnTimer = [this](TObject* s) { PreviewTimerTimer(s); };
}

TPreview::~TPreview()
{
    // Clears the global only if it still points here, so a newer window's pointer survives.
    if (Preview == this)
        Preview = nullptr;
    delete FullBitmap;
    delete ScanBitmap;
}

// ---- Picture ------------------------------------------------------------------------

void TPreview::LoadPreviewBitmap()
{
    TCapture* c = Capture;
    // The image stays hidden while its bitmap is freed and swapped, and shows again once it is
    // resized.
    Image1->Hide();
    Image1->Picture()->Bitmap()->FreeImage();
    // The branches decide which bitmap is used and the ImageRows and ImageColumns that zooming
    // multiplies. Capture mode 2 always uses ScanBitmap, at 1824 x 1216 for camera type 2. In
    // other modes, type 2 resizes ScanBitmap to the camera's image size and other types use
    // FullBitmap.
    const bool tis = c->CameraType == 2;
    if (c->GetCaptureMode() != 2) {
        if (tis) {
            ScanBitmap->SetSize(static_cast<int>(c->ImageWidth), static_cast<int>(c->ImageHeight));
            ImageColumns = static_cast<std::int32_t>(c->ImageWidth);
            ImageRows = static_cast<std::int32_t>(c->ImageHeight);
            Image1->Picture()->SetBitmap(ScanBitmap);
        } else {
            ImageRows = 3280;
            ImageColumns = 4909;
            Image1->Picture()->SetBitmap(FullBitmap);
        }
    } else {
        if (tis) {
            ScanBitmap->SetSize(1824, 1216);
            ImageColumns = 1824;
            ImageRows = 1216;
        } else {
            ImageRows = 820;
            ImageColumns = 1229;
        }
        Image1->Picture()->SetBitmap(ScanBitmap);
    }
    Image1->SetWidth(ScrollBox1->Width() - 4);
    Image1->SetHeight(ScrollBox1->Height() - 4);
    Image1->Show();
}

int TPreview::ColumnWidth() const
{
    // Takes the widest of the four left-column controls; FitToScreenHeight needs it to check that
    // the column fits beside the picture.
    return std::max({Button1->Width(), ZoomBox->Width(), AutocloseText->Width(), AutocloseBox->Width()});
}

void TPreview::FitToScreenHeight(double aspect, std::uint32_t rows)
{
    // The form is shown and maximized first, so that ClientHeight and ClientWidth give the
    // maximized size.
    Show();
    SetWindowState(wsMaximized);
    const int H = ClientHeight();
    const int W = ClientWidth();
    // The panel holds the scroll box 2 lines higher, the scroll box the
    // image 4 larger each way; the image is `aspect` times as wide as high
    // less those 4 and the panel's 4.
    const auto panelWidth = [aspect](int panelHeight) {
        return static_cast<int>(std::trunc((panelHeight - 6) * aspect)) - 4;
    };
    const auto buttonLeft = [this](int panelLeft) { return std::max(panelLeft / 2 - Button1->Width() / 2, 1); };
    const int column = ColumnWidth();
    int panelHeight = H;
    // Example with aspect 1.5, H = 1000 and W = 1920: the panel width is trunc(994 × 1.5) − 4 =
    // 1487, so fullLeft = 216. With Button1's width of 121, buttonLeft gives 108 − 60 = 48.
    const int fullLeft = (W - panelWidth(panelHeight)) / 2;
    const bool columnHasRoom = buttonLeft(fullLeft) + column + kColumnGap <= fullLeft;
    if (!columnHasRoom) {
        // A screen wider in proportion than the picture leaves too little
        // beside the full-height picture for the buttons, which it would
        // cover: the picture gets the width that leaves the column and a gap
        // either side of it on the left, and as much on the right.
        const int room = W - 2 * (kColumnGap + column + kColumnGap);
        // The highest panel whose picture fits (at least one row, at most
        // the full height).
        panelHeight = std::max(std::min(static_cast<int>((room + 4) / aspect) + 6, H), 7);
        // The estimate above can be off by one row because of truncation. The first loop grows the
        // panel while the next height still fits the room; the second shrinks it until the width
        // fits.
        while (panelHeight < H && panelWidth(panelHeight + 1) <= room)
            ++panelHeight;
        while (panelHeight > 7 && panelWidth(panelHeight) > room)
            --panelHeight;
    }
    Panel1->SetTop((H - panelHeight) / 2);
    Panel1->SetHeight(panelHeight);
    // The scroll positions are reset before resizing, so the fitted image starts at the scroll
    // box's origin.
    ScrollBox1->HorzScrollBar()->SetPosition(0);
    ScrollBox1->VertScrollBar()->SetPosition(0);
    ScrollBox1->SetTop(0);
    ScrollBox1->SetHeight(Panel1->Height() - 2);
    Image1->SetTop(0);
    Image1->SetHeight(ScrollBox1->Height() - 4);
    // Pixels per picture row at the fitted size; FitScale keeps it as the floor for ZoomOut.
    // Example: an image height of 994 and 3280 rows give about 0.303. Zero rows count as 1, so
    // there is no division by zero.
    PreviewScale = static_cast<float>(Image1->Height()) / static_cast<float>(std::max<std::uint32_t>(rows, 1));
    FitScale = PreviewScale;
    Image1->SetWidth(static_cast<int>(std::trunc(Image1->Height() * aspect)) - 4);
    Panel1->SetWidth(Image1->Width());
    Panel1->SetLeft((W - Panel1->Width()) / 2);
    ScrollBox1->SetLeft(0);
    ScrollBox1->SetWidth(Panel1->Width());
    Image1->SetLeft(0);
    // When the column has room, it is centred in the space left of the panel; otherwise it is
    // centred in the left margin that the narrowed picture leaves.
    const int left = columnHasRoom ? buttonLeft(Panel1->Left()) : std::max((Panel1->Left() - column) / 2, 1);
    // Button1 sits at 20% of the height, and each later control goes 20 pixels below the one above
    // it.
    Button1->SetTop(static_cast<int>(std::trunc(H * 0.2)));
    Button1->SetLeft(left);
    ZoomBox->SetTop(Button1->Top() + Button1->Height() + 20);
    ZoomBox->SetLeft(left);
    AutocloseText->SetLeft(left);
    AutocloseText->SetTop(ZoomBox->Top() + ZoomBox->Height() + 20);
    AutocloseBox->SetLeft(left);
    AutocloseBox->SetTop(AutocloseText->Top() + AutocloseText->Height() + 20);
}

bool TCapture::ShowSavedImagePreview(const XI_IMG& record)
{
    // Refused whole, with nothing copied or shown: pixels the buffer cannot
    // hold, a size without pixels, an empty picture, a format other than
    // grey, or a picture larger than the pixels given.
    if (record.bp_size > PreviewBuffer.capacity())
        return false;
    if (record.bp_size != 0 && record.bp == nullptr)
        return false;
    const std::uint32_t bytesPerSample = GreyBytesPerSample(record.frm);
    if (record.width == 0 || record.height == 0 || bytesPerSample == 0)
        return false;
    // The product is taken in 64 bits, so a large width times height cannot wrap around and slip
    // past the size check.
    if (std::uint64_t{record.width} * record.height * bytesPerSample > record.bp_size)
        return false;
    if (!RowsFit(record.width, record.height, 1, PreviewBuffer.capacity()))
        return false;
    // bp_size bytes are copied, not just width × height × sample size. A zero size copies nothing.
    if (record.bp_size != 0)
        std::memmove(PreviewBuffer.data(), record.bp, record.bp_size);
    TPreview* p = Preview;
    if (!p)
        return true;

    // The fit runs before LoadPreviewBitmap because that call sizes Image1 from the scroll box the
    // fit has just resized. The aspect is fixed at 1.5 whatever the record's proportions.
    p->FitToScreenHeight(1.5, record.height);
    p->AutocloseText->SetVisible(true);
    p->AutocloseBox->SetVisible(true);
    p->LoadPreviewBitmap();

    const HWND window = p->ScrollBox1->Handle();
    const HDC dc = GetDC(window);
    // The 2-byte samples are narrowed in place in PreviewBuffer, because the bitmap is described
    // below as 8 bits per pixel.
    if (bytesPerSample == 2)
        PixelOps::Convert16To8HighByte(PreviewBuffer.data(), record.bp_size, PreviewBuffer.capacity());

    BITMAPINFO info;
    DescribeTopDownBitmap(info, record.width, record.height, 8);

    SetStretchBltMode(dc, COLORONCOLOR);
    // The grey palette is selected and realized on the scroll box's DC, because DIB_PAL_COLORS
    // makes SetDIBits treat the colour table as indices into that palette.
    SelectPalette(dc, GreyPalette, FALSE);
    RealizePalette(dc);
    TBitmap* bitmap = p->Image1->Picture()->Bitmap();
    SetDIBits(dc, bitmap->Handle(), 0, record.height, PreviewBuffer.data(), &info, DIB_PAL_COLORS);
    ReleaseDC(window, dc);
    // Repainting the panel shows the bitmap that SetDIBits has just changed.
    p->Panel1->Repaint();
    return true;
}

// ---- Zoom and panning ---------------------------------------------------------------

void TPreview::FormMouseWheel(TObject*, TShiftState, int WheelDelta, TPoint MousePos, bool&)
{
    if (ZoomBusy)
        return;
    // MousePos is in screen coordinates, so it is checked against the scroll box's screen origin;
    // the edges themselves count as outside.
    const TPoint origin = ScrollBox1->ClientOrigin();
    const bool inside = origin.X < MousePos.X && MousePos.X < origin.X + ScrollBox1->Width() &&
                        origin.Y < MousePos.Y && MousePos.Y < origin.Y + ScrollBox1->Height();
    if (!inside)
        return;
    // Only a delta of 2 or more zooms in, at the cursor's point in image coordinates. Any other
    // delta, including 0 or 1, zooms out.
    if (WheelDelta >= 2) {
        const float x = static_cast<float>(MousePos.X - origin.X + ScrollBox1->HorzScrollBar()->Position());
        const float y = static_cast<float>(MousePos.Y - origin.Y + ScrollBox1->VertScrollBar()->Position());
        ZoomIn(x, y);
    } else {
        ZoomOut();
    }
}

void TPreview::ZoomIn(float x, float y)
{
    ZoomBusy = 1;
    // A content point x moves to 1.2x when the image grows 20%, so scrolling by 0.2x keeps it
    // under the cursor. Example: x = 500 gives dx = 100.
    const int dx = static_cast<int>(std::trunc(x * 1.2f - x));
    const int dy = static_cast<int>(std::trunc(y * 1.2f - y));
    TControlScrollBar* horz = ScrollBox1->HorzScrollBar();
    TControlScrollBar* vert = ScrollBox1->VertScrollBar();
    const int h0 = horz->Position();
    const int v0 = vert->Position();
    // A step that would reach MaxScale is refused whole, and the size and scroll stay as they
    // were.
    if (PreviewScale * 1.2f >= MaxScale) {
        ZoomBusy = 0;
        return;
    }
    PreviewScale = PreviewScale + PreviewScale * 0.2f;
    Image1->SetHeight(static_cast<int>(std::trunc(ImageRows * PreviewScale)));
    Image1->SetWidth(static_cast<int>(std::trunc(ImageColumns * PreviewScale)));
    horz->SetPosition(h0 + dx);
    vert->SetPosition(v0 + dy);
    ZoomBusy = 0;
}

void TPreview::ZoomOut()
{
    ZoomBusy = 1;
    TControlScrollBar* horz = ScrollBox1->HorzScrollBar();
    TControlScrollBar* vert = ScrollBox1->VertScrollBar();
    // Where the view stands within what can be scrolled, kept across the
    // resize; 0 when nothing can be scrolled.
    auto fraction = [](TControlScrollBar* bar, int client) {
        const int extent = bar->Range() - client + 1;
        return extent > 0 ? static_cast<double>(bar->Position()) / extent : 0.0;
    };
    const double fx = fraction(horz, ScrollBox1->ClientWidth());
    const double fy = fraction(vert, ScrollBox1->ClientHeight());
    if (!(PreviewScale > FitScale)) {
        ZoomBusy = 0;
        return;
    }
    PreviewScale = PreviewScale - PreviewScale * 0.2f;
    // The last step snaps to FitScale, so zooming out never goes below the fitted size.
    if (!(PreviewScale > FitScale)) {
        PreviewScale = FitScale;
        Image1->SetHeight(static_cast<int>(std::trunc(ImageRows * PreviewScale)) - 4);
        Image1->SetWidth(static_cast<int>(std::trunc(ImageColumns * PreviewScale)) - 4);
    } else {
        Image1->SetHeight(static_cast<int>(std::trunc(ImageRows * PreviewScale)));
        Image1->SetWidth(static_cast<int>(std::trunc(ImageColumns * PreviewScale)));
    }
    horz->SetPosition(static_cast<int>(std::trunc((horz->Range() - ScrollBox1->ClientWidth() + 1) * fx)));
    vert->SetPosition(static_cast<int>(std::trunc((vert->Range() - ScrollBox1->ClientHeight() + 1) * fy)));
    ZoomBusy = 0;
}

void TPreview::Image1MouseDown(TObject*, TMouseButton, TShiftState, int X, int Y)
{
    // The cursor shape is set on Screen, so it applies to the whole application until the mouse
    // button is released.
    PanActive = 1;
    PanStartX = X;
    PanStartY = Y;
    Screen->SetCursor(crSizeAll);
}

void TPreview::Image1MouseMove(TObject*, TShiftState, int X, int Y)
{
    if (!PanActive)
        return;
    // The image moves with the scroll, so the grabbed point follows the
    // cursor without moving the start point.
    TControlScrollBar* horz = ScrollBox1->HorzScrollBar();
    TControlScrollBar* vert = ScrollBox1->VertScrollBar();
    horz->SetPosition(horz->Position() + PanStartX - X);
    vert->SetPosition(vert->Position() + PanStartY - Y);
}

void TPreview::Image1MouseUp(TObject*, TMouseButton, TShiftState, int, int)
{
    PanActive = 0;
    Screen->SetCursor(crDefault);
}

// ---- Showing, closing and the auto-close ---------------------------------------------

void TPreview::FormShow(TObject*)
{
    // Any countdown from an earlier showing is stopped before the stored delay is read again. A
    // null Capture counts as Never.
    PreviewTimer->SetEnabled(false);
    const std::int32_t ms = Capture ? Capture->PreviewAutoCloseMs : 0;
    if (ms <= 0) {
        AutocloseBox->SetText("Never");
        return;
    }
    const int index = AutoCloseIndex(ms);
    // A delay that is not found in the table shows as whole seconds, for example 7500 ms as "7".
    AutocloseBox->SetText(index < static_cast<int>(std::size(kAutoCloseMs)) ? String(kAutoCloseTexts[index])
                                                                             : std::to_string(ms / 1000));
    PreviewTimer->SetInterval(static_cast<unsigned>(ms));
    PreviewTimer->SetEnabled(true);
}

void TPreview::AutocloseBoxChange(TObject*)
{
    PreviewTimer->SetEnabled(false);
    // A result of 0 leaves the timer off. The value is stored in Capture, so the next FormShow
    // restores it.
    const std::int32_t ms = AutoCloseMs(AutocloseBox->ItemIndex());
    if (ms != 0) {
        PreviewTimer->SetInterval(static_cast<unsigned>(ms));
        PreviewTimer->SetEnabled(true);
    }
    if (Capture)
        Capture->PreviewAutoCloseMs = ms;
}

void TPreview::PreviewTimerTimer(TObject*)
{
    // The timer acts as a one-shot: it is disabled before the window closes.
    PreviewTimer->SetEnabled(false);
    Button1Click(this);
}

void TPreview::FormKeyPress(TObject*, char& Key)
{
    // Only a lowercase 's' closes the window. KeyPreview lets the form see the key before the
    // focused control does.
    if (Key != 's')
        return;
    // The 100 ms sleep blocks the UI thread before the window closes.
    Sleep(100);
    Button1Click(this);
}

void TPreview::ZoomBoxChange(TObject*) {}

void TPreview::Button1Click(TObject*)
{
    // The timer is stopped here, so it cannot fire after the window has closed.
    PreviewTimer->SetEnabled(false);
    Close();
}
