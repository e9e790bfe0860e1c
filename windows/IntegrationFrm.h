#pragma once
// The integration window ("Integration"): start and pause frame
// integration, add a single frame, take back the last frame, reset, choose
// the method, switch the main view between the live and the integrated
// image, and read the frame count and total exposure. The live view and the
// control panel read and write several of its controls and counters.
#include <cstdint>

#include "platform/vcl/Vcl.h"

class TIntegration : public TForm {
public:
    explicit TIntegration(TComponent* Owner);

    // ---- Layout components ------------------------------------------------
    TPanel* Panel1;          // "Start Integration" / "Pause Integration"
    TPanel* Panel2;          // "Add Single Frame"
    TRadioGroup* ViewSelect; // "View": 0 "Live Image", 1 "Integrated Image"
    TCheckBox* ColorOverlay; // "Overlay Sum"
    TPanel* Panel3;          // "Subtract Last Frame"
    TPanel* Panel4;          // "Reset"
    TPanel* Panel5;          // method panel
    TStaticText* StaticText6;  // "Integration Method:"
    TComboBox* ComboBox1;      // 0 "Sum", 1 "Average", 2 "Average (Positive Only)"
    TCheckBox* ClipFinal;      // hidden and disabled, like the rest of the clip controls
    TCheckBox* ClipNew;
    TStaticText* StaticText5;  // "Clip Limit(0-255):"
    TEdit* Edit1;
    TButton* Button1;  // "="
    TPanel* Panel6;    // counter panel
    TStaticText* StaticText1;  // "Total Frames:"
    TStaticText* StaticText2;
    TStaticText* StaticText3;  // "Total Time (seconds):"
    TStaticText* StaticText4;

    // ---- State, read and written by the live view and the control panel ----
    std::int32_t FrameCount = 0;  // frames integrated
    float TotalTime = 0;          // seconds of exposure integrated
    float LastExposure = 0;       // seconds of the last integrated frame
    std::uint8_t HasData = 0;     // a frame was committed since the last undo
    // ViewSelectClick acts only while set; code that moves ViewSelect
    // clears it around the move (the selector runs OnClick for a move by
    // code as for a click).
    std::uint8_t ViewClickEnabled = 1;

    // The counters here and, while its counter labels show, on the control panel.
    void UpdateIntegrationCounters();
    // ViewSelect to `index` without running the view switch.
    void SetViewByCode(int index);

    void Panel1Click(TObject* Sender);
    void Panel2Click(TObject* Sender);
    void Panel3Click(TObject* Sender);
    void Panel4Click(TObject* Sender);
    void ViewSelectClick(TObject* Sender);
    void Button1Click(TObject* Sender);
    void Edit1Enter(TObject* Sender);
    void FormHide(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);
};

extern TIntegration* Integration;
