#pragma once
// The HDR window: three bracket frames side by side, their tone-mapped
// combination below, and the controls of a bracket capture. The capture
// itself does not exist in this station (it ends with a message), so no
// bracket buffer is ever allocated and the routines that would use them
// return without effect; they still check every frame against the bytes
// it needs.
#include <cstdint>

#include "platform/vcl/Vcl.h"
#include "platform/xiapi/xiApi.h"

class THDRForm : public TForm {
public:
    explicit THDRForm(TComponent* Owner);
    ~THDRForm() override;

    TPanel* Panel1;
    TPanel* Panel2;
    TPanel* Panel3;
    TPanel* Panel4;
    TImage* Image1;
    TImage* Image2;
    TImage* Image3;
    TImage* Image4;
    TButton* Button1;  // "Show Histogram" of each image, hidden
    TButton* Button2;
    TButton* Button3;
    TButton* Button4;
    TGroupBox* GroupBox1;  // "Settings and Controls"
    TRadioGroup* RadioGroup1;  // "Exposure Offset"
    TButton* Button5;  // "Capture HDR Image"
    TStaticText* StaticText1;  // "Tone Map Method:"
    TComboBox* ComboBox1;
    TButton* Button8;  // "Execute Tone Map"
    TButton* Button6;  // "Import to Main Screen "
    TButton* Button7;  // "Close"

    void Button5Click(TObject* Sender);
    void Button8Click(TObject* Sender);
    void Button6Click(TObject* Sender);
    void Button7Click(TObject* Sender);
    void FormShow(TObject* Sender);

    // Bracket frame `index` (1..3), or the result (0), from an image record.
    void ReceiveHDRFrame(const XI_IMG& image, std::int32_t index);
    void ToneMap(std::int32_t method);
    void DrawToneMapResult();
    void FreeBracketBuffers();

    // The bitmap of image control 1..4 (index 0..3), or null while nothing
    // has been drawn there: the four full-size pictures cost memory only
    // once something is shown in them.
    TBitmap* PreviewBitmap(int index) const { return index >= 0 && index < 4 ? PreviewBitmaps[index] : nullptr; }

private:
    friend struct HDRFormTestAccess;

    // The bitmap for image control index (0..3) at the size fixed at
    // construction, made on first use.
    TBitmap* Preview(int index, TPixelFormat format);
    // Draws rows of 8-bit grey indices (bytesPerPixel 1) or of three
    // colour bytes (3) into image control `index`.
    void Draw(int index, const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, int bytesPerPixel);

    TBitmap* PreviewBitmaps[4] = {};
    std::uint8_t FrameReceived[3] = {};
    std::uint32_t BracketBitDepth = 8;
    std::uint8_t* ResultBuffer = nullptr;
    XI_IMG ResultImage{};
    std::uint8_t** BracketBuffers = nullptr;  // the first three entries of BracketList
    std::uint8_t** BracketList = nullptr;     // owned: every buffer of a bracket
    std::uint32_t BracketBytes = 0;
    std::uint32_t BracketListCount = 0;
    // Bytes each buffer of BracketList holds.
    std::uint64_t BufferCapacity = 0;
    // The size every preview bitmap gets: the image size at construction.
    int PreviewWidth = 0;
    int PreviewHeight = 0;
};

extern THDRForm* HDRForm;
