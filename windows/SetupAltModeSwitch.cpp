// The camera-mode switch of the control panel: "Full Resolution", "Fast
// Scan" and "HDR Scan" for both camera families, with the exposure and gain
// moved between the modes, the zoom kept per mode (Ximea), the panels that
// do not apply greyed, and a running integration stopped.
#include <algorithm>
#include <cmath>

#include "app/digitallumora.h"
#include "windows/SetupAltForm.h"
#include "windows/wdrfrm.h"

namespace {

// Ximea: the control panel shows the gain 3.6 dB below what the camera gets.
constexpr float kGainOffset = 3.6f;
constexpr float kTradeFactor = 0.707f;
constexpr float kTradeGainStep = 3.0f;
constexpr float kTradeGainIncrement = 0.2f;
// On the offset gain: the slider's 32.1 dB.
constexpr float kGainCeiling = static_cast<float>(32.1 + 3.6);
constexpr double kExposureFloor = 0.001;
constexpr float kReverseExposureLimit = 60.0f;
constexpr float kShortExposure = 0.75f;
constexpr double kToScanRatio = 0.333;
constexpr double kFromScanRatio = 3.0;
constexpr float kHDRTradeLimit = 0.24f;

// The Imaging Source.
constexpr float kUVStep = 0.0083333f;  // 1/120 s
constexpr double kFromHDRRatio = 10.0;
constexpr double kMinExposure = 0.001;
constexpr double kMaxExposure = 30.0;
constexpr double kHDRExposureCeiling = 0.017;
constexpr double kHDRGainFloor = 22.5;
constexpr double kGainCeilingAfterHDR = 20.0;
constexpr double kHDRGamma = 1.0;

void SetAvailable(TPanel* panel, bool available)
{
    panel->SetEnabled(available);
    panel->Font()->SetColor(available ? clWindowText : clGray);
}

// The nearest whole number of 1/120 s steps.
double UVRound(double v)
{
    const double step = kUVStep;
    const double r = std::fmod(v, step);
    v -= r;
    if (r >= step / 2)
        v += step;
    return v;
}

// An exposure carried into another mode: UV-rounded with the UV option
// (and then at least `uvFloor`), otherwise at least 1 ms; at most 30 s.
double CarriedExposure(double v, bool uv, double uvFloor)
{
    if (uv)
        v = std::max(UVRound(v), uvFloor);
    else
        v = std::max(v, kMinExposure);
    return std::min(v, kMaxExposure);
}

}  // namespace

void TSetupAlt::RadioGroup1Click(TObject*)
{
    TCapture* c = Capture;
    const std::int32_t mode = RadioGroup1->ItemIndex();
    if (c->CameraType == 2) {
        SwitchTISCameraMode(mode);
        return;
    }
    if (c->CameraType != 1)
        return;

    const std::int32_t prev = PrevCameraMode;
    TAbVSlider* exposure = AbVExposureSlider;
    // Frames of another size must never be summed into the integration.
    const auto stopIntegrating = [this, c] {
        if (c->Integrating) {
            Panel2Click(this);
            Panel5Click(this);
        }
    };
    const auto zoomTo = [this](std::int32_t index) {
        ComboBox1->SetItemIndex(index);
        ComboBox1Change(this);
    };

    if (mode == 0 && prev != 0) {
        c->ScanModeActive = 0;
        SetAvailable(Panel3, true);
        SetAvailable(Panel4, true);
        if (prev == 1) {
            stopIntegrating();
            FastZoom = ComboBox1->ItemIndex();
            exposure->SetValue(exposure->Value() * kFromScanRatio);
            c->SetXimeaResolutionMode(1);
        } else if (prev == 2) {
            stopIntegrating();
            HDRZoom = ComboBox1->ItemIndex();
            c->SetXimeaResolutionMode(1);
        }
        TradeGainForExposure();
        zoomTo(FullZoom);
    } else if (mode == 1 && prev != 1) {
        stopIntegrating();
        c->FastFocusMode = 1;
        c->ScanModeActive = 1;
        exposure->SetValue(exposure->Value() * kToScanRatio);
        SetAvailable(Panel3, false);
        if (prev == 0) {
            FullZoom = ComboBox1->ItemIndex();
            TradeExposureForGain(static_cast<float>(c->FastScanExposure * 0.001), true);
        }
        c->SetXimeaResolutionMode(3);
        if (prev == 2)
            HDRZoom = ComboBox1->ItemIndex();
        zoomTo(FastZoom);
    } else if (mode == 2 && prev != 2) {
        stopIntegrating();
        if (prev == 1) {
            FastZoom = ComboBox1->ItemIndex();
            exposure->SetValue(exposure->Value() * kFromScanRatio);
        }
        c->FastFocusMode = 0;
        c->ScanModeActive = 1;
        SetAvailable(Panel3, false);
        if (prev == 0) {
            FullZoom = ComboBox1->ItemIndex();
            TradeExposureForGain(kHDRTradeLimit, true);
        }
        c->SetXimeaResolutionMode(8);
        zoomTo(HDRZoom);
    }
    PrevCameraMode = mode;
    AbVExposureSliderValueChange(this);
}

void TSetupAlt::SwitchTISCameraMode(std::int32_t mode)
{
    TCapture* c = Capture;
    const std::int32_t prev = PrevCameraMode;
    const float k = static_cast<float>(c->FastScanGain);
    const bool uv = UVExpValsCheckBox->Checked();
    TAbVSlider* exposure = AbVExposureSlider;
    // A longer exposure than the slider shows needs the "x30" range; the
    // handler also puts a checked box's range back after a scale change.
    const auto widen = [this](double v) {
        if (v > AbVExposureSlider->ValueTo() && !CheckBox2->Checked())
            CheckBox2->SetChecked(true);
        if (CheckBox2->Checked())
            CheckBox2Click(this);
    };
    // Leaving HDR Scan gives tone mapping back as it was before.
    const auto endHDR = [c, this] {
        if (!ToneMappingBeforeHDR && c->ToneMappingEnabled && WDRForm)
            WDRForm->Button1Click(this);
    };

    if (mode == 0) {
        HDRExposureScale = 0;
        SetExposureSliderScale(false);
        SetAvailable(Panel2, true);
        SetAvailable(Panel5, false);
        SetAvailable(Panel3, true);
        c->SetTISMode(1);
        if (prev == 1) {
            const double v = CarriedExposure(exposure->Value() * k, uv, kUVStep);
            if (v > exposure->ValueTo()) {
                CheckBox2->SetChecked(true);
                CheckBox2Click(this);
            }
            exposure->SetValue(v);
            DisableGammaRemap();
        } else if (prev == 2) {
            endHDR();
            const double v = CarriedExposure(exposure->Value() * kFromHDRRatio, uv, kUVStep);
            widen(v);
            exposure->SetValue(v);
            if (AbVGainSlider->Value() > kGainCeilingAfterHDR)
                AbVGainSlider->SetValue(kGainCeilingAfterHDR);
        }
    } else if (mode == 1) {
        HDRExposureScale = 0;
        SetExposureSliderScale(false);
        if (Panel5->Enabled())
            ResetIntegrationForModeChange();
        SetAvailable(Panel2, false);
        SetAvailable(Panel5, false);
        SetAvailable(Panel3, false);
        c->SetTISMode(3);
        if (prev == 0) {
            const double v = CarriedExposure(exposure->Value() / k, uv, kMinExposure);
            widen(v);
            exposure->SetValue(v);
            EnableGammaRemap();
        } else if (prev == 2) {
            endHDR();
        }
    } else if (mode == 2) {
        if (Panel5->Enabled())
            ResetIntegrationForModeChange();
        SetAvailable(Panel2, false);
        SetAvailable(Panel5, false);
        SetAvailable(Panel3, false);
        c->SetTISMode(13);
        // Tone mapping is on from here: what it was before HDR Scan is
        // remembered once, on the way in.
        if (prev != 2)
            ToneMappingBeforeHDR = c->ToneMappingEnabled;
        if (prev == 1) {
            exposure->SetValue(CarriedExposure(exposure->Value() * k, uv, kUVStep));
            DisableGammaRemap();
        }
        HDRButtonClick(this);
        if (exposure->Value() > kHDRExposureCeiling)
            exposure->SetValue(kHDRExposureCeiling);
        if (AbVGainSlider->Value() < kHDRGainFloor)
            AbVGainSlider->SetValue(kHDRGainFloor);
        GammaVSlider->SetValue(kHDRGamma);
        HDRExposureScale = 1;
        SetExposureSliderScale(true);
    }
    PrevCameraMode = mode;
}

bool TSetupAlt::TradeExposureForGain(float limit, bool useLimit)
{
    // Works on its own copies: the sliders snap what they are given.
    float e = static_cast<float>(AbVExposureSlider->Value());
    float g = static_cast<float>(AbVGainSlider->Value()) + kGainOffset;
    TradeSteps = 0;
    float inc = 0.0f;
    bool stop = false;
    while (e > kExposureFloor && g < kGainCeiling && !stop) {
        if (useLimit && !(e > limit))
            stop = true;
        AbVExposureSlider->SetValue(e);
        AbVGainSlider->SetValue(g - kGainOffset);
        e = e * kTradeFactor;
        if (useLimit) {
            g = g + kTradeGainStep + inc;
            inc += kTradeGainIncrement;
        } else {
            g = g + kTradeGainStep;
        }
        ++TradeSteps;
    }
    // The first pass only set the starting values again.
    if (TradeSteps > 0)
        --TradeSteps;
    return true;
}

bool TSetupAlt::TradeGainForExposure()
{
    float e = static_cast<float>(AbVExposureSlider->Value());
    float g = static_cast<float>(AbVGainSlider->Value()) + kGainOffset;
    float inc = 0.0f;
    while (e / kTradeFactor < kReverseExposureLimit && g - kTradeGainStep - inc > kGainOffset && TradeSteps > 0) {
        e = (1.0f / kTradeFactor) * e;
        g = g - kTradeGainStep - inc;
        AbVExposureSlider->SetValue(e);
        AbVGainSlider->SetValue(g - kGainOffset);
        inc += kTradeGainIncrement;
        --TradeSteps;
    }
    TradeSteps = 0;
    // Short exposures are lengthened further for a quieter picture.
    while (e / kTradeFactor < kShortExposure && g - kTradeGainStep - inc >= kGainOffset) {
        e = (1.0f / kTradeFactor) * e;
        g = g - kTradeGainStep - inc;
        inc += kTradeGainIncrement;
        AbVExposureSlider->SetValue(e);
        AbVGainSlider->SetValue(g - kGainOffset);
    }
    return true;
}

void TSetupAlt::RescaleForScanMode(std::int32_t index)
{
    TCapture* c = Capture;
    // Only Fast Scan reads the sensor by the fast-focus method; HDR Scan
    // keeps its region.
    if (!c->ScanModeActive || c->CameraType != 1 || PrevCameraMode != 1)
        return;
    TAbVSlider* exposure = AbVExposureSlider;
    if (index == 0) {
        exposure->SetValue(exposure->Value() * 4.0);
        c->SetXimeaResolutionMode(1);
        TradeExposureForGain(0.0f, false);
    } else if (index == 1) {
        exposure->SetValue(exposure->Value() * 0.25);
        c->SetXimeaResolutionMode(4);
        TradeGainForExposure();
    }
}
