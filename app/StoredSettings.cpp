// Preference values carried between the main window's members and the rest
// of the running system outside the preferences file: the quick-preferences
// window's save settings, the stored camera values put back on the control
// panel, and the Ximea bit depth of the chosen image format.
#include <cstdint>

#include "app/Decimal.h"
#include "app/digitallumora.h"
#include "output/Leftovers.h"
#include "windows/QuickPrefFrm.h"
#include "windows/SetupAltForm.h"

void TCapture::UseImageFolder(const String& folder)
{
    if (folder == ImageFolder)
        return;
    ImageFolder = folder;
    // What a station left unfinished in the new image folder is dealt with
    // now, once, as at start, rather than by the saves there.
    ClearLeftovers(ImageFolder);
}

bool TCapture::ApplyQuickPrefs()
{
    // All four are copied whichever control changed; the file gets them at
    // the next save.
    if (!QuickPref)
        return true;
    UseImageFolder(QuickPref->SaveFolderEdit->Text());
    FilePrefix = QuickPref->SaveNameEdit->Text();
    FileNumber = Decimal::Atoi<std::uint32_t>(QuickPref->SaveNumEdit->Text());
    AutoIncrement = QuickPref->AppendCheckBox->Checked() ? 1 : 0;
    return true;
}

void TCapture::LoadSavedCameraSettings()
{
    if (!CameraRunning || !SetupAlt)
        return;
    // Widen the range before the exposure is set, or a long stored exposure
    // would be clamped to the narrow range.
    if (ExpandExposureRange && !SetupAlt->CheckBox2->Checked()) {
        SetupAlt->CheckBox2->SetChecked(true);
        SetupAlt->CheckBox2Click(this);
    }
    // Each slider limits and snaps the value, and its change handler sends
    // it to the camera.
    SetupAlt->AbVExposureSlider->SetValue(static_cast<float>(static_cast<long double>(SavedExposure) * 0.000001L));
    SetupAlt->AbVGainSlider->SetValue(static_cast<float>(static_cast<long double>(SavedGain) * 0.1L));
    SetupAlt->GammaVSlider->SetValue(static_cast<float>(static_cast<long double>(SavedGamma) * 0.001L));
    CameraSettingsOnPanel = 1;
}

void TCapture::ApplyImageFormatSelection()
{
    // A camera of The Imaging Source takes its bit depth from its own mode.
    if (CameraType == 2)
        return;
    BitDepth = (ImageFormat == 1 || ImageFormat == 3) ? 16 : 8;
}
