// A colour composite on a camera of The Imaging Source in HDR Scan, where its
// tone mapping runs with automatic intensity ("Enable HDR" and "Auto
// Intensity" in the HDR Control window): the three channels must be taken
// under one and the same tone mapping, or the composite takes on the cast of
// the channel that differs. Compared, channel by channel, with the same
// capture made after "End HDR", both read back from the saved RGB TIFF with
// libtiff.
#include "ProgramFixture.h"

#include <array>
#include <numeric>

#include "app/digitallumora.h"
#include "camera/FilterFrm.h"
#include "platform/tisgrabber/tisSim.h"
#include "platform/vcl/Testing.h"
#include "support/RgbTiff.h"
#include "support/SimWheel.h"
#include "windows/SetupAltForm.h"
#include "windows/wdrfrm.h"

namespace {

using program::ProgramFixture;

// Mean of each channel of a saved composite: red, green, blue.
std::array<double, 3> ChannelMeans(const RgbTiff& file)
{
    std::array<double, 3> means{};
    for (int k = 0; k < 3; ++k) {
        const std::vector<std::uint8_t>& c = file.channels[k];
        means[k] = c.empty() ? 0.0 : std::accumulate(c.begin(), c.end(), 0.0) / double(c.size());
    }
    return means;
}

class HdrColourRoadTest : public ProgramFixture {
protected:
    // The colour window opened from the control panel, one capture through
    // the wheel, "Save" to `file`, "Exit".
    void CaptureCompositeTo(const std::filesystem::path& file)
    {
        Click(SetupAlt->Panel6);  // "Save Color"
        ASSERT_TRUE(FilterForm->Visible());
        ASSERT_TRUE(WaitUntil([] { return FilterForm->Button7->Enabled(); }));
        PressKey('s');  // "Begin Capture"
        ASSERT_TRUE(WaitUntil([] { return FilterForm->Button5->Enabled(); }));
        AnswerSaveDialog(file);
        Click(FilterForm->Button5);  // "Save"
        Click(FilterForm->Button4);  // "Exit"
        ASSERT_FALSE(FilterForm->Visible());
    }

    ScopedSerialDir serialDir_;
};

TEST_F(HdrColourRoadTest, CompositeUnderAutomaticToneMappingHasNoCast)
{
    SimWheel wheel(4, {});
    ASSERT_TRUE(wheel.Ok());
    UseCameras("tis");
    WritePrefs(DefaultPrefs().ColorModuleEnabled(true).ColorComPort(4).FastScanColorSave(true));
    const std::filesystem::path plain = ImageFolder() / "plain.tif";
    const std::filesystem::path hdr = ImageFolder() / "hdr.tif";

    ASSERT_EQ(Run([&] {
                  ASSERT_EQ(Capture->CameraType, 2);
                  ASSERT_TRUE(WaitForPortSearch());
                  ASSERT_TRUE(Capture->FilterWheel.connected);
                  // HDR Scan switches tone mapping and its automatic
                  // intensity on.
                  vcl::testing::UserChoose(SetupAlt->RadioGroup1, 2);
                  ASSERT_TRUE(WDRForm->CheckBox1->Checked());
                  ASSERT_TRUE(WDRForm->CheckBox3->Checked());
                  ASSERT_TRUE(TISCamera().toneMapping);
                  ASSERT_TRUE(TISCamera().toneMappingAuto);
                  CaptureCompositeTo(hdr);

                  // The operator's choice is back once the capture is over.
                  EXPECT_TRUE(TISCamera().toneMapping);
                  EXPECT_TRUE(TISCamera().toneMappingAuto);
                  EXPECT_TRUE(WDRForm->CheckBox3->Enabled());
                  EXPECT_TRUE(WDRForm->CheckBox3->Checked());

                  // The same capture without tone mapping.
                  Click(WDRForm->Button1);  // "End HDR"
                  ASSERT_FALSE(TISCamera().toneMapping);
                  CaptureCompositeTo(plain);
                  CloseBox();
              }),
              0);

    const RgbTiff without = ReadRgbTiff(plain);
    const RgbTiff with = ReadRgbTiff(hdr);
    ASSERT_TRUE(without.ok);
    ASSERT_TRUE(with.ok);
    ASSERT_EQ(with.width, without.width);
    ASSERT_EQ(with.height, without.height);
    const std::array<double, 3> a = ChannelMeans(without);
    const std::array<double, 3> b = ChannelMeans(with);
    // Tone mapping may brighten the picture, but every channel alike: the
    // composite stays as grey as the one taken without it (there, the
    // channels agree to a tenth of a level; a channel taken under the
    // automatic intensity stands out by several levels).
    const char* names[] = {"red", "green", "blue"};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(names[k]);
        EXPECT_NEAR(a[k], a[0], 0.5);
        EXPECT_NEAR(b[k] - a[k], b[0] - a[0], 0.5) << "without " << a[k] << ", with " << b[k];
    }
}

}  // namespace
