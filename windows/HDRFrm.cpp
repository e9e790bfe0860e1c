/*
 * Runs the HDR window: three bracket previews and a result picture, controls for the exposure
 * offset and the tone-map method, and the main window's side of a bracket capture. Frames come in
 * through ReceiveHDRFrame, index 0 into ResultBuffer and 1..3 into BracketBuffers, each checked
 * against the image's own size and BufferCapacity. ToneMap merges the three brackets byte by byte
 * into ResultBuffer, DrawToneMapResult shows it, and the import button hands ResultImage to the
 * capture. The bracket and result pointers lead into BracketList, so FreeBracketBuffers clears
 * them together, and ReceiveHDRFrame and ToneMap do nothing while they are null.
 */
#include "windows/HDRFrm.h"

#include <algorithm>
#include <cstring>

#include "app/digitallumora.h"
#include "windows/FormBuilding.h"
#include "windows/SetupAltForm.h"

THDRForm* HDRForm = nullptr;

namespace {

constexpr const char* kNoDynamicMemory = "Dynamic memory requires code modifications";
constexpr const char* kTooLarge = "bpsize too large";
constexpr const char* kTooSmall = "bpsize too small";
// The largest image the window takes: three bytes per pixel of the largest frame.
constexpr std::uint64_t kLargestImage = 59885568;

// One picture panel: the image stretched over its area and its hidden
// histogram button below it.
TPanel* MakePicturePanel(THDRForm* form, int left, int top, int imageWidth, int imageHeight, TImage*& image,
                         TButton*& histogram)
{
    // The panel adds a 4-pixel margin and room for the button: a 384 by 256 image gives a 392 by
    // 297 panel with the button at top 266.
    auto* panel = MakeControl<TPanel>(form, form, left, top, imageWidth + 8, imageHeight + 41);
    image = MakeControl<TImage>(form, panel, 4, 4, imageWidth, imageHeight);
    image->SetStretch(true);
    histogram = MakeCaptioned<TButton>(form, panel, "Show Histogram", 4, imageHeight + 10, 110, 25);
    histogram->SetVisible(false);
    return panel;
}

}  // namespace

THDRForm::THDRForm(TComponent* Owner) : TForm(Owner)
{
    SetCaption("HDR");
    SetBounds(0, 0, 1208, 925);

    Panel1 = MakePicturePanel(this, 8, 8, 384, 256, Image1, Button1);
    Panel2 = MakePicturePanel(this, 408, 8, 384, 256, Image2, Button2);
    Panel3 = MakePicturePanel(this, 808, 8, 384, 256, Image3, Button3);
    Panel4 = MakePicturePanel(this, 8, 314, 768, 512, Image4, Button4);

    GroupBox1 = MakeControl<TGroupBox>(this, this, 792, 314, 400, 553);
    GroupBox1->SetCaption("Settings and Controls");
    // Index 1 selects "1 EV" at start.
    RadioGroup1 = MakeControl<TRadioGroup>(this, GroupBox1, 16, 24, 185, 105);
    RadioGroup1->SetCaption("Exposure Offset");
    RadioGroup1->Items()->Add("2 EV");
    RadioGroup1->Items()->Add("1 EV");
    RadioGroup1->Items()->Add("0.5 EV");
    RadioGroup1->SetItemIndex(1);
    Button5 = MakeCaptioned<TButton>(this, GroupBox1, "Capture HDR Image", 16, 144, 185, 25);
    StaticText1 = MakeControl<TStaticText>(this, GroupBox1, 16, 192, 100, 17);
    StaticText1->SetCaption("Tone Map Method:");
    ComboBox1 = MakeControl<TComboBox>(this, GroupBox1, 16, 212, 220, 21);
    ComboBox1->SetStyle(csDropDownList);
    for (const char* method : {"Default", "Histogram cutoff", "Average", "color stacking", "color stacking (weighted)",
                               "color stacking (clip bias)"})
        ComboBox1->Items()->Add(method);
    Button8 = MakeCaptioned<TButton>(this, GroupBox1, "Execute Tone Map", 16, 248, 185, 25);
    Button6 = MakeCaptioned<TButton>(this, GroupBox1, "Import to Main Screen ", 16, 288, 185, 25);
    Button6->SetEnabled(false);
    Button7 = MakeCaptioned<TButton>(this, GroupBox1, "Close", 16, 504, 185, 25);

    // The four pictures are as large as the camera's image; they are made
    // when something is first drawn into them, which a capture would do.
    PreviewWidth = Capture ? static_cast<int>(Capture->ImageWidth) : 0;
    // Without a capture object both sizes are 0, so every picture becomes a 0 by 0 bitmap into
    // which Draw copies no rows.
    PreviewHeight = Capture ? static_cast<int>(Capture->ImageHeight) : 0;
    // ResultImage describes ResultBuffer for the import; its size field is set once here.
    ResultImage.size = XI_IMG_RECORD_SIZE;
    ResultImage.bp = ResultBuffer;
    // Index 2 selects "Average", the plain mean of the three brackets in ToneMap.
    ComboBox1->SetItemIndex(2);

    OnShow = [this](TObject* s) { FormShow(s); };
    Button5->OnClick = [this](TObject* s) { Button5Click(s); };
    Button8->OnClick = [this](TObject* s) { Button8Click(s); };
    Button6->OnClick = [this](TObject* s) { Button6Click(s); };
    Button7->OnClick = [this](TObject* s) { Button7Click(s); };
}

THDRForm::~THDRForm()
{
    // Buffers go first, then the preview bitmaps; the global is cleared only if it still names
    // this window.
    FreeBracketBuffers();
    for (TBitmap*& bitmap : PreviewBitmaps) {
        delete bitmap;
        bitmap = nullptr;
    }
    if (HDRForm == this)
        HDRForm = nullptr;
}

void THDRForm::FormShow(TObject*) {}

void THDRForm::Button5Click(TObject*)
{
    // Both are disabled before the capture runs.
    Button5->SetEnabled(false);
    RadioGroup1->SetEnabled(false);
    Capture->CaptureHDR();
}

void THDRForm::Button8Click(TObject*)
{
    // ToneMap returns without writing when a bracket is missing or the buffers are too small; the
    // draw and the enabling of the import button follow regardless.
    ToneMap(ComboBox1->ItemIndex());
    DrawToneMapResult();
    Button6->SetEnabled(true);
}

void THDRForm::Button6Click(TObject*)
{
    // Width times height times bit depth over 8, worked out in 64 bits and cast to DWORD: 1824 by
    // 1216 at 8 bits gives 2217984 bytes.
    ResultImage.bp_size =
        static_cast<DWORD>(std::uint64_t{ResultImage.width} * ResultImage.height * BracketBitDepth / 8);
    // An empty result has no size for the view to fit.
    if (ResultImage.width == 0 || ResultImage.height == 0 || ResultImage.bp == nullptr)
        ShowMessage("No HDR image to import");
    else
        Capture->ImportImageToView(&ResultImage);
    // The window ends with modal result 1 whether or not anything was imported.
    SetModalResult(1);
}

void THDRForm::Button7Click(TObject*)
{
    // Frames that still arrive after this are dropped, since ReceiveHDRFrame returns while
    // BracketBuffers is null.
    FreeBracketBuffers();
    SetModalResult(1);
}

void THDRForm::FreeBracketBuffers()
{
    if (BracketList == nullptr)
        return;
    for (std::uint32_t i = 0; i < BracketListCount; ++i) {
        // The bracket and result pointers lead into the list: they go with it.
        if (BracketList[i] != nullptr && BracketList[i] == ResultBuffer) {
            ResultBuffer = nullptr;
            ResultImage.bp = nullptr;
        }
        delete[] BracketList[i];
        BracketList[i] = nullptr;
    }
    delete[] BracketList;
    BracketList = nullptr;
    BracketListCount = 0;
    // With BracketBuffers null and BufferCapacity 0, every later size check fails until buffers
    // are set again.
    BracketBuffers = nullptr;
    BufferCapacity = 0;
}

void THDRForm::ReceiveHDRFrame(const XI_IMG& image, std::int32_t index)
{
    // An oversized frame is reported even while no buffers exist; the buffer check after it fails
    // silently.
    if (image.bp_size > kLargestImage) {
        ShowMessage(kTooLarge);
        return;
    }
    if (ResultBuffer == nullptr || BracketBuffers == nullptr)
        return;
    // Index 0 is the result picture and 1..3 are the three brackets; any other index is reported.
    if (index < 0 || index > 3) {
        ShowMessage("bad BM num");
        return;
    }
    const auto* source = static_cast<const std::uint8_t*>(image.bp);
    const std::uint32_t depth = Capture->BitDepth;
    // Each copy takes only bytes the image holds, into a buffer that holds them.
    const std::uint64_t bytes =
        index == 0 ? std::uint64_t{image.bp_size} : std::uint64_t{image.width} * image.height * depth / 8;
    // Index 0 copies the whole image, and the others copy width times height times the capture's
    // bit depth over 8. For example, 1824 by 1216 at 16 bits is 4435968 bytes, which must fit both
    // BufferCapacity and the image's own bp_size.
    if (bytes > BufferCapacity) {
        ShowMessage(kTooLarge);
        return;
    }
    if (source == nullptr || bytes > image.bp_size) {
        ShowMessage(kTooSmall);
        return;
    }
    if (index == 0) {
        std::memcpy(ResultBuffer, source, static_cast<std::size_t>(bytes));
        // Drawn only if the copy holds at least one byte per pixel, since Draw reads width bytes
        // from each row.
        if (std::uint64_t{image.width} * image.height <= bytes)
            Draw(3, ResultBuffer, image.width, image.height, 1);
        return;
    }
    std::memcpy(BracketBuffers[index - 1], source, static_cast<std::size_t>(bytes));
    // Each bracket overwrites the shared size, dimensions and depth, so the last bracket received
    // sets them for ToneMap and the import.
    BracketBytes = static_cast<std::uint32_t>(bytes);
    ResultImage.width = image.width;
    ResultImage.height = image.height;
    BracketBitDepth = depth;
    FrameReceived[index - 1] = 1;
    // Only 8-bit brackets are previewed; deeper ones are stored but not drawn.
    if (depth == 8)
        Draw(index - 1, BracketBuffers[index - 1], image.width, image.height, 1);
}

void THDRForm::ToneMap(std::int32_t method)
{
    if (!FrameReceived[0] || !FrameReceived[1] || !FrameReceived[2] || ResultBuffer == nullptr ||
        BracketBuffers == nullptr || BracketBytes > kLargestImage)
        return;
    // Methods 3..5 write three bytes for each bracket byte and the rest write one, which the
    // capacity check below allows for.
    const bool colour = method >= 3 && method <= 5;
    // The brackets hold BracketBytes each; the result needs one or three
    // bytes for each of them.
    if (BracketBytes > BufferCapacity || std::uint64_t{BracketBytes} * (colour ? 3 : 1) > BufferCapacity)
        return;
    const std::uint8_t* f1 = BracketBuffers[0];
    const std::uint8_t* f2 = BracketBuffers[1];
    const std::uint8_t* f3 = BracketBuffers[2];
    std::uint8_t* out = ResultBuffer;
    // The highlight thresholds are read from the capture on each run.
    const std::uint32_t low = Capture->HighlightLow;
    const std::uint32_t high = Capture->HighlightHigh;
    for (std::uint32_t i = 0; i < BracketBytes; ++i) {
        const unsigned a = f1[i], b = f2[i], c = f3[i];
        switch (method) {
        case 2:
            // A plain mean: 10, 20 and 60 give 30.
            out[i] = static_cast<std::uint8_t>((a + b + c) / 3);
            break;
        case 3:
            out[3 * i] = static_cast<std::uint8_t>(a);
            out[3 * i + 1] = static_cast<std::uint8_t>(b);
            out[3 * i + 2] = static_cast<std::uint8_t>(c);
            break;
        case 4:
            out[3 * i] = static_cast<std::uint8_t>(a);
            // The second bracket is halved and the third doubled with wraparound, so c = 200 gives
            // 400 % 256 = 144.
            out[3 * i + 1] = static_cast<std::uint8_t>(b >> 1);
            out[3 * i + 2] = static_cast<std::uint8_t>((2 * c) % 256);
            break;
        case 5:
            // Each channel keeps only a band of its bracket, doubled: a = 100 gives (200 + 128) %
            // 256 = 72, while b of 128 or more and c below 128 give 0.
            out[3 * i] = static_cast<std::uint8_t>(a >= 64 && a < 192 ? (2 * a + 128) % 256 : 0);
            out[3 * i + 1] = static_cast<std::uint8_t>(b < 128 ? 2 * b : 0);
            out[3 * i + 2] = static_cast<std::uint8_t>(c >= 128 ? (2 * c) % 256 : 0);
            break;
        // Indices 0 and 1, and any other, take this branch: the first bracket's byte is kept, but
        // the third's is used below low and the second's above high.
        default:
            out[i] = static_cast<std::uint8_t>(a < low ? c : (a > high ? b : a));
            break;
        }
    }
}

void THDRForm::DrawToneMapResult()
{
    if (ResultBuffer == nullptr)
        return;
    // Indices above 2 are read as colour, which for the six listed methods matches ToneMap's 3..5.
    const bool colour = ComboBox1->ItemIndex() > 2;
    // Sized from the stored dimensions rather than BracketBytes, and checked against both limits
    // before drawing.
    const std::uint64_t bytes = std::uint64_t{ResultImage.width} * ResultImage.height * (colour ? 3 : 1);
    if (bytes > kLargestImage || bytes > BufferCapacity)
        return;
    Draw(3, ResultBuffer, ResultImage.width, ResultImage.height, colour ? 3 : 1);
}

TBitmap* THDRForm::Preview(int index, TPixelFormat format)
{
    // Each of the four pictures gets one bitmap, made on first use at the preview size fixed in
    // the constructor; later calls only change its pixel format.
    TBitmap*& bitmap = PreviewBitmaps[index];
    if (bitmap == nullptr) {
        bitmap = new TBitmap;
        bitmap->SetPixelFormat(format);
        bitmap->SetSize(PreviewWidth, PreviewHeight);
    } else if (bitmap->PixelFormat() != format) {
        bitmap->SetPixelFormat(format);
    }
    return bitmap;
}

void THDRForm::Draw(int index, const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, int bytesPerPixel)
{
    if (width == 0 || height == 0 || pixels == nullptr)
        return;
    TImage* images[4] = {Image1, Image2, Image3, Image4};
    TBitmap* bitmap = Preview(index, bytesPerPixel == 3 ? pf24bit : pf8bit);
    // Rows and columns beyond the picture are left out.
    const std::uint64_t rowBytes = std::uint64_t{width} * bytesPerPixel;
    const std::uint64_t shownBytes =
        std::min<std::uint64_t>(rowBytes, std::uint64_t(bitmap->Width()) * bytesPerPixel);
    const std::uint32_t rows = std::min<std::uint32_t>(height, static_cast<std::uint32_t>(bitmap->Height()));
    for (std::uint32_t y = 0; y < rows; ++y)
        std::memcpy(bitmap->ScanLine(static_cast<int>(y)), pixels + rowBytes * y, static_cast<std::size_t>(shownBytes));
    // Grey pictures take the capture's palette; colour ones are written as 24-bit rows.
    if (bytesPerPixel == 1)
        bitmap->SetPalette(Capture->GreyPalette);
    images[index]->Picture()->SetBitmap(bitmap);
}

// ---- The main window's side of a bracket capture ----------------------------------

bool TCapture::CaptureHDR()
{
    // A paused live view is toggled through the setup window first, if that window exists.
    if (LivePaused && SetupAlt)
        SetupAlt->ToggleLive();
    // No bracket buffers exist in this station: the capture ends here.
    ShowMessage(kNoDynamicMemory);
    // With the result fixed at false, HDRActive is always set to 0 and the caller gets false.
    const bool result = false;
    HDRActive = result ? 1 : 0;
    return result;
}

void TCapture::CombineHDRFrames()
{
    // Shows the same message and combines nothing.
    ShowMessage(kNoDynamicMemory);
}
