#pragma once
// The record window: starts and stops an uncompressed AVI recording of the
// camera of The Imaging Source, one frame per 125 ms tick, counts the
// frames stored, stops at the maximum record time from the preferences,
// and keeps the region of interest drawn on the camera panel's overlay.
#include <cstdint>

#include "platform/vcl/Vcl.h"

class TRecordForm : public TForm {
public:
    explicit TRecordForm(TComponent* Owner);

    TPanel* Panel3;  // counter strip
    TStaticText* StaticText2;  // "Frames:"
    TStaticText* FrameText;
    TStaticText* StaticText1;  // "Length:"
    TStaticText* LengthText;
    TPanel* Panel4;  // region of interest
    TStaticText* StaticText3;  // "Region of Interest"
    TButton* Button1;          // "Select"
    TButton* Button2;          // "Clear"
    TStaticText* StaticText4;  // "Width:"
    TStaticText* WidthText;
    TStaticText* StaticText5;  // "Height:"
    TStaticText* HeightText;
    TPanel* Panel1;  // "Begin Recording" / "Stop Recording"
    TPanel* Panel2;  // "Close"
    TTimer* FrameTimer;
    TTimer* MaxLengthTimer;

    void Panel1Click(TObject* Sender);
    void Panel2Click(TObject* Sender);
    void FrameTimerTimer(TObject* Sender);
    void MaxLengthTimerTimer(TObject* Sender);
    void FormShow(TObject* Sender);
    void FormHide(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void FormKeyPress(TObject* Sender, char& Key);
    void Button1Click(TObject* Sender);
    void Button2Click(TObject* Sender);

    bool StartRecording();
    void StopRecording();
    void UpdateRecordCounters();

    std::int32_t FramesWritten = 0;
    // The region selection, in panel pixels and image pixels.
    std::uint8_t RoiReady = 0;
    std::int32_t RoiStartX = 0;
    std::int32_t RoiEndX = 0;
    std::int32_t RoiWidth = 0;
    std::int32_t RoiStartY = 0;
    std::int32_t RoiEndY = 0;
    std::int32_t RoiHeight = 0;
    std::int32_t RoiImageX = 0;
    std::int32_t RoiImageEndX = 0;
    std::int32_t RoiImageY = 0;
    std::int32_t RoiImageEndY = 0;
    std::int32_t RoiImageWidth = 0;
    std::int32_t RoiImageHeight = 0;
    float RoiScale = 0;
    std::uint8_t RoiSelecting = 0;
    std::uint8_t RoiSelectMode = 0;

private:
    // The window's idle state again: timers off, "Begin Recording".
    void ShowIdle();
};

extern TRecordForm* RecordForm;
