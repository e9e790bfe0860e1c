// The HDR window: its layout and controls, the capture that ends with its
// fixed message, Close and Import, no full-size bitmap until something is
// drawn; and, with bracket buffers as a capture would set them up, frames
// received and combined only within the bytes they have and need.
#include <gtest/gtest.h>

#include "../mainwindow/MainWindowFixture.h"
#include "support/ImageRecord.h"
#include "support/ModalAnswers.h"
#include "windows/HDRFrm.h"

using vcl::ModalAnswer;
using vcl::ModalKind;
using vcl::ModalSeam;

// What a bracket capture would allocate: three bracket buffers and the
// result, each of `capacity` bytes.
struct HDRFormTestAccess {
    static void Allocate(THDRForm& f, std::uint64_t capacity)
    {
        f.BracketListCount = 4;
        f.BracketList = new std::uint8_t*[4];
        for (int i = 0; i < 4; ++i)
            f.BracketList[i] = new std::uint8_t[capacity]();
        f.BracketBuffers = f.BracketList;
        f.ResultBuffer = f.BracketList[3];
        f.ResultImage.bp = f.ResultBuffer;
        f.BufferCapacity = capacity;
    }
    static const std::uint8_t* Result(const THDRForm& f) { return f.ResultBuffer; }
    static const std::uint8_t* Bracket(const THDRForm& f, int i) { return f.BracketBuffers[i]; }
    static bool Received(const THDRForm& f, int i) { return f.FrameReceived[i] != 0; }
    static std::uint32_t BracketBytes(const THDRForm& f) { return f.BracketBytes; }
    static bool HasList(const THDRForm& f) { return f.BracketList != nullptr; }
};

namespace {

constexpr const char* kNoDynamicMemory = "Dynamic memory requires code modifications";

class HDRWindowTest : public MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        h_ = HDRForm;
        Capture->BitDepth = 8;
        Capture->HighlightLow = 20;
        Capture->HighlightHigh = 200;
    }

    // Three 2 x 2 bracket frames received.
    void ReceiveBrackets()
    {
        for (int i = 0; i < 3; ++i) {
            XI_IMG image = ImageRecord(frames_[i], XI_MONO8, 2, 2);
            h_->ReceiveHDRFrame(image, i + 1);
        }
    }

    THDRForm* h_ = nullptr;
    std::vector<std::uint8_t> frames_[3] = {{10, 100, 250, 64}, {2, 4, 6, 200}, {30, 60, 90, 130}};
};

TEST_F(HDRWindowTest, ItsLayoutAndControlsWithoutAnyBitmapYet)
{
    EXPECT_EQ(h_->Caption(), "HDR");
    EXPECT_EQ(h_->Width(), 1208);
    EXPECT_EQ(h_->Height(), 925);
    EXPECT_EQ(h_->GroupBox1->Caption(), "Settings and Controls");
    EXPECT_EQ(h_->RadioGroup1->Caption(), "Exposure Offset");
    EXPECT_EQ(h_->RadioGroup1->Items()->Count(), 3);
    EXPECT_EQ(h_->RadioGroup1->ItemIndex(), 1);
    ASSERT_EQ(h_->ComboBox1->Items()->Count(), 6);
    EXPECT_EQ(h_->ComboBox1->Items()->Strings(5), "color stacking (clip bias)");
    EXPECT_EQ(h_->ComboBox1->ItemIndex(), 2);
    EXPECT_EQ(h_->Button5->Caption(), "Capture HDR Image");
    EXPECT_EQ(h_->Button8->Caption(), "Execute Tone Map");
    EXPECT_EQ(h_->Button6->Caption(), "Import to Main Screen ");
    EXPECT_FALSE(h_->Button6->Enabled());
    EXPECT_EQ(h_->Button7->Caption(), "Close");
    for (TButton* histogram : {h_->Button1, h_->Button2, h_->Button3, h_->Button4}) {
        EXPECT_EQ(histogram->Caption(), "Show Histogram");
        EXPECT_FALSE(histogram->Visible());
    }
    EXPECT_TRUE(h_->Image1->Stretch());
    EXPECT_EQ(h_->Image4->Width(), 768);
    EXPECT_EQ(h_->Image4->Height(), 512);
    // Four pictures of the camera's full size would cost 80 MB at start-up.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(h_->PreviewBitmap(i), nullptr);
}

TEST_F(HDRWindowTest, TheCaptureEndsWithItsMessageAndImportAndCloseEndTheWindow)
{
    ModalSeam::Push(MessageBoxOk());
    h_->Button5->OnClick(h_->Button5);
    EXPECT_EQ(ModalSeam::Count(ModalKind::Message, kNoDynamicMemory), 1u);
    EXPECT_FALSE(h_->Button5->Enabled());
    EXPECT_FALSE(h_->RadioGroup1->Enabled());
    EXPECT_EQ(Capture->HDRActive, 0);
    // The debug window's test and the combination end the same way.
    ModalSeam::Push(MessageBoxOk());
    Debug->Button1->OnClick(Debug->Button1);
    ModalSeam::Push(MessageBoxOk());
    Capture->CombineHDRFrames();
    EXPECT_EQ(ModalSeam::Count(ModalKind::Message, kNoDynamicMemory), 3u);

    h_->Button8->OnClick(h_->Button8);
    EXPECT_TRUE(h_->Button6->Enabled());
    EXPECT_EQ(h_->PreviewBitmap(3), nullptr) << "nothing to draw";
    // The empty result is not handed to the main view, which would have to fit 0 x 0.
    const XI_IMG before = Capture->DisplayImage;
    ModalSeam::Push(MessageBoxOk());
    h_->Button6->OnClick(h_->Button6);
    EXPECT_EQ(ModalSeam::Count(ModalKind::Message, "No HDR image to import"), 1u);
    EXPECT_EQ(Capture->DisplayImage.width, before.width);
    EXPECT_EQ(Capture->DisplayImage.bp_size, before.bp_size);
    EXPECT_EQ(h_->ModalResult(), 1);
    h_->SetModalResult(0);
    h_->Button7->OnClick(h_->Button7);
    EXPECT_EQ(h_->ModalResult(), 1);
}

TEST_F(HDRWindowTest, FramesAreTakenOnlyWithTheBytesTheyNeed)
{
    // Without buffers: only the size check speaks.
    std::vector<std::uint8_t> pixels(16, 1);
    XI_IMG image = ImageRecord(pixels, XI_MONO8, 4, 4);
    image.bp_size = 59885569;
    ModalSeam::Push(MessageBoxOk());
    h_->ReceiveHDRFrame(image, 1);
    EXPECT_EQ(ModalSeam::Count(ModalKind::Message, "bpsize too large"), 1u);

    HDRFormTestAccess::Allocate(*h_, 16);
    struct Case {
        std::uint32_t width, height;
        std::size_t bytes;  // what the record holds
        int index;
        const char* message;  // null: taken
    };
    const Case cases[] = {
        {4, 4, 16, 1, nullptr},
        {4, 4, 8, 2, "bpsize too small"},         // claims more rows than it holds
        {8, 4, 32, 2, "bpsize too large"},        // more than the buffer takes
        {4, 4, 16, 4, "bad BM num"},
        {4, 4, 16, -1, "bad BM num"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.index);
        ModalSeam::ClearRecords();
        std::vector<std::uint8_t> data(k.bytes, 77);
        XI_IMG record = ImageRecord(data, XI_MONO8, k.width, k.height);
        if (k.message)
            ModalSeam::Push(MessageBoxOk());
        h_->ReceiveHDRFrame(record, k.index);
        EXPECT_EQ(ModalSeam::Count(ModalKind::Message), k.message ? 1u : 0u);
        if (k.message) {
            EXPECT_EQ(ModalSeam::Count(ModalKind::Message, k.message), 1u);
        }
    }
    EXPECT_TRUE(HDRFormTestAccess::Received(*h_, 0));
    EXPECT_FALSE(HDRFormTestAccess::Received(*h_, 1));
    EXPECT_EQ(HDRFormTestAccess::Bracket(*h_, 0)[15], 77);
    EXPECT_EQ(HDRFormTestAccess::Bracket(*h_, 1)[0], 0) << "nothing copied";
    ASSERT_NE(h_->PreviewBitmap(0), nullptr) << "made when first drawn";
    EXPECT_EQ(h_->PreviewBitmap(1), nullptr);
}

TEST_F(HDRWindowTest, EachToneMapMethodCombinesTheThreeFrames)
{
    HDRFormTestAccess::Allocate(*h_, 12);
    ReceiveBrackets();
    ASSERT_EQ(HDRFormTestAccess::BracketBytes(*h_), 4u);
    struct Case {
        int method;
        std::vector<std::uint8_t> result;
    };
    const Case cases[] = {
        {0, {30, 100, 6, 64}},
        {1, {30, 100, 6, 64}},
        {2, {14, 54, 115, 131}},
        {3, {10, 2, 30, 100, 4, 60, 250, 6, 90, 64, 200, 130}},
        {4, {10, 1, 60, 100, 2, 120, 250, 3, 180, 64, 100, 4}},
        {5, {0, 4, 0, 72, 8, 0, 0, 12, 0, 0, 0, 4}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.method);
        h_->ToneMap(k.method);
        const std::uint8_t* r = HDRFormTestAccess::Result(*h_);
        EXPECT_EQ(std::vector<std::uint8_t>(r, r + k.result.size()), k.result);
    }
    // Drawn as grey indices, or in colour for the stacking methods.
    h_->ComboBox1->SetItemIndex(4);
    h_->DrawToneMapResult();
    ASSERT_NE(h_->PreviewBitmap(3), nullptr);
    EXPECT_EQ(h_->PreviewBitmap(3)->PixelFormat(), pf24bit);
}

TEST_F(HDRWindowTest, ACombinationNeedingMoreThanTheResultHoldsChangesNothing)
{
    HDRFormTestAccess::Allocate(*h_, 4);  // room for one byte per pixel only
    ReceiveBrackets();
    h_->ToneMap(2);
    const std::uint8_t* r = HDRFormTestAccess::Result(*h_);
    const std::vector<std::uint8_t> average(r, r + 4);
    EXPECT_EQ(average, (std::vector<std::uint8_t>{14, 54, 115, 131}));
    h_->ToneMap(3);
    EXPECT_EQ(std::vector<std::uint8_t>(r, r + 4), average);

    // Import hands the result to the view; Close frees the buffers.
    Capture->Live = 0;
    h_->Button6->OnClick(h_->Button6);
    EXPECT_EQ(Capture->DisplayImage.width, 2u);
    EXPECT_EQ(Capture->DisplayImage.bp_size, 4u);
    EXPECT_EQ(Capture->DisplayBuffer[1], 54);
    h_->Button7->OnClick(h_->Button7);
    EXPECT_FALSE(HDRFormTestAccess::HasList(*h_));
    EXPECT_EQ(HDRFormTestAccess::Result(*h_), nullptr);
    XI_IMG image = ImageRecord(frames_[0], XI_MONO8, 2, 2);
    h_->ReceiveHDRFrame(image, 1);  // nothing left to receive into
}

}  // namespace
