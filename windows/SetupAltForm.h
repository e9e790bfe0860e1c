#pragma once
// The camera control panel ("Camera Control"): the narrow stay-on-top tool
// window docked at the right edge of the main window. It holds the
// camera-mode selector, the zoom selector, the exposure, gain and gamma
// sliders with their edit boxes, the live pause/resume and save buttons,
// the integration buttons, the camera status texts and the exposure-progress
// bar. Its sliders are the only road by which exposure, gain and gamma reach
// the camera.
#include <cstdint>
#include <functional>

#include "platform/vcl/Vcl.h"

class TSetupAlt : public TForm {
public:
    explicit TSetupAlt(TComponent* Owner);
    ~TSetupAlt() override;

    // ---- Layout components ------------------------------------------------
    TBevel* Bevel1;
    TButton* Button1;  // "^": collapse
    TButton* Button2;  // "v": expand
    TStaticText* StaticTextCamConnected;
    TStaticText* StaticTextCamNotConnected;

    TAbVSlider* AbVExposureSlider;
    TAbVSlider* AbVGainSlider;
    TAbVSlider* GammaVSlider;
    TEdit* ExpEdit;
    TEdit* GainEdit;
    TEdit* GammaEdit;
    TButton* ExpEditButton;
    TButton* GainEditButton;
    TButton* GammaEditButton;

    TCheckBox* CheckBox2;  // "x30"
    TCheckBox* CheckBox1;  // "x5"
    TCheckBox* UVExpValsCheckBox;
    TButton* HDRButton;

    TRadioGroup* RadioGroup1;  // "Camera Mode "
    TStaticText* StaticText1;  // "Zoom"
    TComboBox* ComboBox1;      // zoom index = Capture->ZoomMode

    TPanel* Panel3;  // "Save..."
    TPanel* Panel6;  // "Save Color"
    TPanel* Panel4;  // "Pause Live" / "Resume Live"
    TPanel* Panel2;  // "Start Integration"
    TPanel* Panel1;  // "Exit"
    TPanel* Panel5;  // "Reset Integration"
    TStaticText* LiveText;
    TProgressBar* FrameProgress;

    TGroupBox* GroupBox1;      // integration state
    TStaticText* StaticText2;  // "Integrated Frames:"
    TLabel* Label1;
    TStaticText* StaticText3;  // "Integrated Seconds:"
    TLabel* Label2;

    TTimer* SnapLockTimer;  // 500 ms, releases SnapLock

    // ---- State ----------------------------------------------------------------
    std::uint8_t RangeX5Guard = 0;
    std::uint8_t RangeX30Guard = 0;
    std::uint32_t TradeSteps = 0;
    std::int32_t PrevCameraMode = 0;
    std::int32_t FullZoom = 4;
    std::int32_t FastZoom = 4;
    std::int32_t HDRZoom = 4;
    std::uint8_t HDRExposureScale = 0;
    std::uint8_t ToneMappingBeforeHDR = 0;
    std::uint8_t GammaRemap = 0;
    // A key snapshot is in progress; every 's' handler of the program checks
    // and sets it, and enables SnapLockTimer once the save has returned.
    std::uint8_t SnapLock = 0;
    // Expanded window height; written by whoever docks or reshapes the panel.
    std::int32_t FullHeight = 0;

    // The save that "Save..." runs between its pause and resume: the main
    // window's SaveImage while empty (tests put a fake here).
    std::function<void()> SaveAction;

    // ---- Panel: live, save, snap lock, zoom, integration, status ----------
    void ToggleLive();
    // Starts integrating: the part that both camera families share.
    void BeginIntegrating();
    // A snapshot asked for by a key: sets SnapLock, runs Panel3Click and
    // enables SnapLockTimer on every way out, an exception included, so the
    // lock is always released 500 ms after the save. For every 's' handler.
    void KeySnapshot();
    void SyncSliderEdits();
    void EnableGammaControls(bool enable);
    void ShowSaveColorButton(bool show);
    void ResetIntegrationForModeChange();
    // The integration state in GroupBox1's caption and colour; the
    // integration window's buttons show theirs here too.
    void ShowIntegrationStatus(const char* caption, TColor colour);

    void FormShow(TObject* Sender);
    void FormKeyPress(TObject* Sender, char& Key);
    void GammaVSliderKeyUp(TObject* Sender, WORD& Key, TShiftState Shift);
    void SnapLockTimerTimer(TObject* Sender);
    void Button1Click(TObject* Sender);
    void Panel1Click(TObject* Sender);
    void Panel2Click(TObject* Sender);
    void Panel3Click(TObject* Sender);
    void Panel4Click(TObject* Sender);
    void Panel5Click(TObject* Sender);
    void Panel6Click(TObject* Sender);
    void HDRButtonClick(TObject* Sender);
    void ComboBox1Change(TObject* Sender);

    // ---- Exposure, gain and gamma ---------------------------------------------
    void AbVExposureSliderValueChange(TObject* Sender);
    void AbVExposureSliderValueChanged(TObject* Sender);
    void AbVGainSliderValueChange(TObject* Sender);
    void AbVGainSliderValueChanged(TObject* Sender);
    void GammaVSliderValueChange(TObject* Sender);
    void ApplyGamma();
    // The gamma step sent to a camera of The Imaging Source while the remap
    // is on: 30..200 onto 65..120.
    static std::int32_t RemapGammaStep(std::int32_t step);
    void EnableGammaRemap();
    void DisableGammaRemap();
    void ExpEditButtonClick(TObject* Sender);
    void GainEditButtonClick(TObject* Sender);
    void GammaEditButtonClick(TObject* Sender);
    void CheckBox2Click(TObject* Sender);
    void CheckBox1Click(TObject* Sender);
    void UVExpValsCheckBoxClick(TObject* Sender);
    void UseUVExposureColours();
    void UseNormalExposureColours();
    void SetExposureSliderScale(bool hdr);
    void SetVideoExposureLimit(std::int32_t n);
    void ApplyTallLayout(float scale);
    // Docks the panel at the main window's right edge, level with its client
    // area, and fixes its height to end just below `lowest`.
    void DockAtMainWindow(TControl* lowest);
    // The left edge docking gives the panel: the work area's right edge less
    // its width, moved over the main window's vertical scroll bar. Windows
    // placed beside the panel before it is docked leave it this room.
    int DockedLeft() const;

    // ---- Camera-mode switch -----------------------------------------------------
    void RadioGroup1Click(TObject* Sender);
    void SwitchTISCameraMode(std::int32_t mode);
    bool TradeExposureForGain(float limit, bool useLimit);
    bool TradeGainForExposure();
    void RescaleForScanMode(std::int32_t index);
};

extern TSetupAlt* SetupAlt;
