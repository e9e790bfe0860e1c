#pragma once
// The HDR Control window: switches the tone mapping built into cameras of
// The Imaging Source on or off, automatic or manual, and sets the manual
// intensity; while automatic intensity runs it shows the camera's value.
// A small stay-on-top window under the camera control panel.
#include <cstdint>

#include "platform/vcl/Vcl.h"

class TWDRForm : public TForm {
public:
    explicit TWDRForm(TComponent* Owner);

    TPanel* Panel1;
    TLabel* Label1;     // "HDR Control"
    TCheckBox* CheckBox1;  // "Enable HDR"
    TCheckBox* CheckBox3;  // "Auto Intensity"
    TLabel* Label2;     // "HDR Intensity:"
    TLabel* Label3;     // the intensity
    TTrackBar* HDRTrackBar;
    TLabel* Label6;  // "-8"
    TLabel* Label4;  // "0"
    TLabel* Label5;  // "8"
    TButton* Button1;  // "End HDR"
    TTimer* IntensityTimer;

    void FormShow(TObject* Sender);
    // Under the control panel, `gap` pixels below it, or beside it where
    // that leaves the work area (PlaceByPanel).
    void PlaceUnderPanel(int gap);
    void FormKeyPress(TObject* Sender, char& Key);
    void CheckBox1Click(TObject* Sender);
    void CheckBox3Click(TObject* Sender);
    void HDRTrackBarChange(TObject* Sender);
    void IntensityTimerTimer(TObject* Sender);
    // "End HDR": tone mapping off, window hidden.
    void Button1Click(TObject* Sender);

private:
    std::uint8_t FirstShow = 1;
};

extern TWDRForm* WDRForm;

// The frame of a window `width` x `height` that belongs under the control
// panel (`panel`, its frame): `gap` pixels below it where it fits the work
// area there; else beside it on its left, the bottom edges aligned (the
// panel's bottom as far as the work area goes), inside the work area. Over
// the panel it would hide its lower buttons.
TRect PlaceByPanel(const TRect& panel, int width, int height, int gap, const TRect& workArea);
