// The live view paints each frame it shows once, and draws it once: real
// frames through the real grab threads, counted by the form layer's own
// paint counter of the view's image control and by the view bitmap's
// changes, in every mode that draws frames in the program.
#include "ProgramFixture.h"

#include <cstdint>
#include <string>

#include "app/digitallumora.h"
#include "platform/vcl/Testing.h"
#include "windows/SetupAltForm.h"

namespace {

using program::ProgramFixture;

class LiveViewPaintRoadTest : public ProgramFixture {
protected:
    // Changes of the view bitmap's pixels: one per drawing of a frame.
    static std::uint64_t Drawings()
    {
        const win::Dib* pixels = Capture->Image1->Picture()->Bitmap()->Pixels();
        return pixels ? pixels->generation : 0;
    }
};

TEST_F(LiveViewPaintRoadTest, EachFrameShownIsPaintedOnceAndDrawnOnce)
{
    struct Case {
        const char* name;
        const char* cameras;
        std::uint32_t imageFormat;  // preferences line 14
        int mode;                   // camera mode chosen once live (0 stays)
        int frames;                 // frames counted
    };
    const Case cases[] = {
        {"Ximea, Mono 8, full sensor", "ximea", 0, 0, 4},
        {"Ximea, Mono 16, full sensor", "ximea", 1, 0, 4},
        {"The Imaging Source, Fast Scan, software grabbing", "tis", 0, 1, 12},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        UseCameras(k.cameras);
        WritePrefs(DefaultPrefs().ImageFormat(k.imageFormat));
        ASSERT_EQ(Run([&] {
                      if (k.mode != 0)
                          vcl::testing::UserChoose(SetupAlt->RadioGroup1, k.mode);
                      // The first frames settle the view's size and layout.
                      for (int i = 0; i < 3; ++i)
                          ASSERT_TRUE(WaitForFrameShown());
                      const std::uint64_t frames0 = FramesShown();
                      const std::uint64_t paints0 = vcl::testing::Paints(Capture->Image1);
                      const std::uint64_t drawings0 = Drawings();
                      ASSERT_TRUE(WaitUntil([&] { return FramesShown() >= frames0 + std::uint64_t(k.frames); }));
                      // A repaint put off to the loop's next pass would come now.
                      vcl::testing::Flush();
                      const std::uint64_t frames = FramesShown() - frames0;
                      EXPECT_EQ(vcl::testing::Paints(Capture->Image1) - paints0, frames);
                      EXPECT_EQ(Drawings() - drawings0, frames);
                      // The view's picture is the display image itself, not a
                      // second copy of it.
                      const win::Dib* pixels = Capture->Image1->Picture()->Bitmap()->Pixels();
                      ASSERT_NE(pixels, nullptr);
                      EXPECT_EQ(pixels->Bits(), Capture->DisplayBuffer.data());
                  }),
                  0);
    }
}

}  // namespace
