#pragma once
// The camera settings window: an engineering window for a camera of The
// Imaging Source with track bars for exposure (powers of two of a second),
// gain, brightness and gamma, an "Auto" box for each, up-down buttons that
// step the track bars, and a memo that logs each library call's outcome.
// Nothing in the program shows it; its grabber is never assigned, so its
// calls reach the library with an empty grabber and are logged as failed.
#include <cstdint>

#include "platform/tisgrabber/tisgrabber.h"
#include "platform/vcl/Vcl.h"

class TDMXCamSettingsForm : public TForm {
public:
    explicit TDMXCamSettingsForm(TComponent* Owner);

    TTrackBar* TrackBar1;  // exposure, 2^position seconds
    TStaticText* StaticText2;  // its label, "1 sec"
    TStaticText* StaticText1;  // "Exposure"
    TCheckBox* ExposureAutoBox;
    TUpDown* UpDown1;
    TTrackBar* TrackBar2;  // gain
    TStaticText* StaticText3;
    TStaticText* StaticText4;  // "Gain"
    TCheckBox* CheckBox1;
    TUpDown* UpDown2;
    TTrackBar* TrackBar3;  // brightness
    TStaticText* StaticText5;  // "Brightness"
    TStaticText* StaticText6;
    TCheckBox* CheckBox2;
    TUpDown* UpDown3;
    TTrackBar* TrackBar4;  // gamma
    TLabel* Label1;        // "Gamma"
    TStaticText* StaticText7;
    TCheckBox* CheckBox3;
    TUpDown* UpDown4;
    TMemo* Memo1;
    TButton* Button1;  // "Close"

    std::uint8_t SuppressTrackEvent = 0;
    HGRABBER Grabber = nullptr;

    void TrackBar1Change(TObject* Sender);
    void TrackBar2Change(TObject* Sender);
    void TrackBar3Change(TObject* Sender);
    void TrackBar4Change(TObject* Sender);
    void UpDown1Click(TObject* Sender, TUDBtnType Button);
    void UpDown2Click(TObject* Sender, TUDBtnType Button);
    void UpDown3Click(TObject* Sender, TUDBtnType Button);
    void UpDown4Click(TObject* Sender, TUDBtnType Button);
    void ExposureAutoBoxClick(TObject* Sender);
    void CheckBox1Click(TObject* Sender);
    void CheckBox2Click(TObject* Sender);
    void CheckBox3Click(TObject* Sender);
    void Button1Click(TObject* Sender);

private:
    void VideoTrackBarChange(TTrackBar* bar, int property, TUpDown* updown, TStaticText* label);
    void AutoVideoClick(TCheckBox* box, int property, TTrackBar* bar, TUpDown* updown);
    void Outcome(int result);
};

extern TDMXCamSettingsForm* DMXCamSettingsForm;

// The exposure label of a track-bar position: "1/8192 sec" .. "16 sec";
// "1 sec" outside -13..4.
String ExposureStepLabel(int position);
