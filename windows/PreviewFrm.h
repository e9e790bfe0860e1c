#pragma once
// The preview: a maximised, stay-on-top window showing a just-saved image
// (or a colour composite) fitted to the screen height, with mouse-wheel
// zoom around the cursor, drag panning, an optional automatic close and an
// "Exit Preview" button; 's' closes it.
#include <cstdint>
#include <iterator>

#include "platform/vcl/Vcl.h"

// The automatic close of the preview, chosen here and in the preferences
// from one list: the boxes' items in order, the last being "Never".
inline constexpr std::int32_t kAutoCloseMs[] = {1000, 2000, 5000, 10000};
inline constexpr const char* kAutoCloseTexts[] = {"1 second", "2 seconds", "5 seconds", "10 seconds", "Never"};

// The milliseconds of an item; 0 (never) for "Never" and for no item.
constexpr std::int32_t AutoCloseMs(int index)
{
    return index >= 0 && index < static_cast<int>(std::size(kAutoCloseMs)) ? kAutoCloseMs[index] : 0;
}

// The item of `ms`; "Never" for a time the list does not hold.
constexpr int AutoCloseIndex(std::int32_t ms)
{
    int i = 0;
    while (i < static_cast<int>(std::size(kAutoCloseMs)) && kAutoCloseMs[i] != ms)
        ++i;
    return i;
}

class TPreview : public TForm {
public:
    explicit TPreview(TComponent* Owner);
    ~TPreview() override;

    // ---- Layout components ------------------------------------------------
    TPanel* Panel1;
    TScrollBox* ScrollBox1;
    TImage* Image1;
    TButton* Button1;     // "Exit Preview"
    TComboBox* ZoomBox;   // hidden and disabled; only its place counts
    TLabel* AutocloseText;  // "Auto-close after:"
    TComboBox* AutocloseBox;
    TTimer* PreviewTimer;

    // ---- State ------------------------------------------------------------
    TBitmap* FullBitmap = nullptr;  // "Full Resolution"
    TBitmap* ScanBitmap = nullptr;  // "Fast Scan", "HDR Scan"; resized for The Imaging Source
    std::int32_t ImageColumns = 4904;
    std::int32_t ImageRows = 3280;
    float PreviewScale = 0.125f;  // displayed pixels per image pixel
    float FitScale = 0.125f;      // zoom-out stops here
    float MaxScale = 4.0f;        // zoom-in stays below this
    std::uint8_t ZoomBusy = 0;
    std::uint8_t PanActive = 0;
    std::int32_t PanStartX = 0;
    std::int32_t PanStartY = 0;

    // Shows the window maximised with the image as high as the screen allows
    // for a picture of `rows` rows and width / height `aspect`, centred, the
    // button in the margin left of it; the scale fits the rows (a picture
    // without rows counts as one). Where the full-height picture would leave
    // the column of "Exit Preview" and the auto-close choice less than its
    // width and a gap, the picture is only as wide as leaves the column a
    // gap either side on the left and as much on the right, centred both
    // ways, with the column in the middle of its margin.
    void FitToScreenHeight(double aspect, std::uint32_t rows);
    // The gap the column of buttons keeps from the screen's edge and from the
    // picture when it has to be made room for.
    static constexpr int kColumnGap = 8;
    // The width of the column of buttons: its widest control.
    int ColumnWidth() const;
    // Chooses and sizes the bitmap for the camera mode and family and gives
    // it to Image1, which is then sized to the scroll box less 4.
    void LoadPreviewBitmap();
    // x, y: a point in Image1's coordinates, which stays under the cursor.
    void ZoomIn(float x, float y);
    void ZoomOut();

    // ---- Event handlers ----
    void FormShow(TObject* Sender);
    void FormMouseWheel(TObject* Sender, TShiftState Shift, int WheelDelta, TPoint MousePos, bool& Handled);
    void FormKeyPress(TObject* Sender, char& Key);
    void Image1MouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void Image1MouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
    void Image1MouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void PreviewTimerTimer(TObject* Sender);
    void AutocloseBoxChange(TObject* Sender);
    void ZoomBoxChange(TObject* Sender);
    // "Exit Preview"; also called by the 's' keys of the other windows.
    void Button1Click(TObject* Sender);
};

extern TPreview* Preview;
