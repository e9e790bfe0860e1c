// Roads of the bitmap save and the hand-over to Vexa through the whole
// program: 's' and "Save..." to a ".bmp" name in the 8- and 16-bit formats
// of both camera families, read back with Qt's image reader; and the
// hand-over with a receiver running (both families), with none, with broken
// ones (closing at once, answering nonsense, taking no connection) and with
// one that never answers (at its real time limit, which holds the station).
#include "ProgramFixture.h"

#include <QImage>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/digitallumora.h"
#include "camera/PixelOps.h"
#include "output/VexaExport.h"
#include "platform/win/WindowTransport.h"
#include "platform/xiapi/CameraSim.h"
#include "support/FileBytes.h"
#include "support/ModalAnswers.h"
#include "support/RuntimeDir.h"
#include "support/SmallDisk.h"
#include "windows/SetupAltForm.h"

namespace {

using namespace std::chrono_literals;
using program::Picture;
using program::ProgramFixture;
using program::Turn;
using program::kTISHeight;
using program::kTISWidth;
using program::kXimeaHeight;
using program::kXimeaWidth;

constexpr const char* kNotRunning =
    "Error: Vexa software not running! Please configure Vexa or choose another save option.";
constexpr const char* kNoAnswer =
    "Error: Vexa software did not answer in time! The image may have been received - please check Vexa before "
    "saving again.";
constexpr const char* kNotReached =
    "Error: Vexa software could not be reached in time! The image was not sent - please check Vexa and save again.";
constexpr const char* kClosed =
    "Error: Vexa software closed the connection! The image was not received - please check Vexa and save again.";
constexpr const char* kUnreadable =
    "Error: Vexa software answered with something unreadable! The image was not received - please check Vexa and "
    "save again.";

// The 8-bit picture a bitmap holds, read by Qt, with the header facts read
// from the bytes.
struct Bitmap {
    Picture picture;
    std::uint16_t bitsPerPixel = 0;
    bool greyTable = false;
    std::uint64_t fileSize = 0;
};

Bitmap ReadBitmap(const std::filesystem::path& file)
{
    Bitmap b;
    const std::vector<std::uint8_t> bytes = testsupport::FileBytes(file);
    b.fileSize = bytes.size();
    if (bytes.size() >= 1078) {
        b.bitsPerPixel = static_cast<std::uint16_t>(bytes[28] | bytes[29] << 8);
        b.greyTable = true;
        for (int i = 0; i < 256; ++i)
            if (bytes[54 + 4 * i] != i || bytes[55 + 4 * i] != i || bytes[56 + 4 * i] != i)
                b.greyTable = false;
    }
    const QImage image(QString::fromStdString(file.string()));
    if (image.isNull()) {
        b.picture.error = "Qt cannot read " + file.string();
        return b;
    }
    b.picture = program::GreyPicture(image);
    return b;
}

// Pixels of a message as a picture (8- or 16-bit samples, little-endian).
Picture MessagePicture(const std::vector<std::uint8_t>& pixels, int bits)
{
    return bits == 8 ? program::GreyPicture(pixels, kXimeaWidth, kXimeaHeight)
                     : program::GreyPicture16(pixels, kXimeaWidth, kXimeaHeight);
}

// The text of a NUL-terminated field of the block.
std::string Field(const std::vector<std::uint8_t>& block, std::size_t at, std::size_t size)
{
    const auto* begin = reinterpret_cast<const char*>(block.data() + at);
    return std::string(begin, ::strnlen(begin, size));
}

class BmpExportRoadsTest : public ProgramFixture {
protected:
    // The save dialog chooses `file` and, while it is open (live paused for
    // the save), notes the frame's 8-bit view: the display image, or for
    // 16-bit frames the samples as the view reduces them.
    void AnswerSaveDialogNotingTheView(const std::filesystem::path& file, bool displayImage)
    {
        AnswerSaveDialog(file, [this, displayImage] {
            const std::size_t n = std::size_t(kXimeaWidth) * kXimeaHeight;
            if (displayImage)
                expected_.assign(Capture->DisplayBuffer.data(), Capture->DisplayBuffer.data() + n);
            else
                expected_ = program::EightBitSamples(Capture->FrameBuffer.data(), n, 6);
        });
    }

    void ExpectBitmapOfTheView(const std::string& name)
    {
        SCOPED_TRACE(name);
        const Bitmap b = ReadBitmap(ImageFolder() / name);
        ASSERT_TRUE(b.picture.Ok()) << b.picture.error;
        EXPECT_EQ(b.bitsPerPixel, 8);
        EXPECT_TRUE(b.greyTable);
        EXPECT_EQ(b.fileSize, 1078u + std::uint64_t{kXimeaWidth} * kXimeaHeight);
        EXPECT_EQ(b.picture.width, kXimeaWidth);
        EXPECT_EQ(b.picture.height, kXimeaHeight);
        ExpectLit(b.picture, name);
        EXPECT_EQ(MatchScene(b.picture).turn, Turn::None);  // the top row first
        ASSERT_EQ(expected_.size(), b.picture.samples.size());
        EXPECT_EQ(b.picture.Differing(expected_), 0u);
    }

    ScopedRuntimeDir runtime_;  // the test's own Vexa socket folder
    std::vector<std::uint8_t> expected_;
};

// ---------------------------------------------------------------------------
// Bitmaps

TEST_F(BmpExportRoadsTest, BitmapsFromTheKeyAndThePanelInEightAndSixteenBits)
{
    UseCameras("ximea");
    struct Case {
        const char* title;
        std::uint32_t imageFormat;
        std::uint32_t gammaThousandths;
        bool displayImage;  // the display image, else the frame reduced as the view reduces it
    };
    // Gamma 0.5 makes the display image differ from the frame: the 8-bit
    // bitmap is the picture as shown.
    const Case cases[] = {
        {"Monochrome 8 bit", 0, 500, true},
        {"Monochrome 16 bit", 1, 1000, false},
    };
    std::uint32_t number = 7;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.title);
        WritePrefs(DefaultPrefs().PauseLiveOnSave(false)
                       .FileNumber(number)
                       .ShowSaveDialog(true)
                       .ImageFormat(k.imageFormat)
                       .SavedGammaThousandths(k.gammaThousandths));
        const std::string byKey = "key_" + std::to_string(k.imageFormat) + ".bmp";
        const std::string byPanel = "panel_" + std::to_string(k.imageFormat) + ".bmp";
        ASSERT_EQ(Run([&] {
                      ASSERT_TRUE(WaitForFrameShown());
                      AnswerSaveDialogNotingTheView(ImageFolder() / byKey, k.displayImage);
                      ASSERT_TRUE(PressS());
                      EXPECT_EQ(vcl::ModalSeam::PendingAnswers(), 0u);
                      ExpectBitmapOfTheView(byKey);

                      ASSERT_TRUE(WaitForFrameShown());
                      AnswerSaveDialogNotingTheView(ImageFolder() / byPanel, k.displayImage);
                      Click(SetupAlt->Panel3);
                      EXPECT_EQ(vcl::ModalSeam::PendingAnswers(), 0u);
                      ExpectBitmapOfTheView(byPanel);
                      // The live view goes on after the saves.
                      EXPECT_TRUE(WaitForFrameShown());
                      CloseBox();
                  }),
                  0);
        number += 2;
        EXPECT_EQ(WrittenPrefs().Line(4), std::to_string(number));
    }
    EXPECT_EQ(SavedFiles(), (std::vector<std::string>{"key_0.bmp", "key_1.bmp", "panel_0.bmp", "panel_1.bmp"}));
}

// A snapshot of The Imaging Source: 8-bit as taken, 16-bit by the high byte
// of each sample, as its preview shows it.
// A bitmap the disk cannot hold: the operator is told the system's reason,
// as for a TIFF file; nothing is left in the folder, and the number is used
// as after any save that went ahead. Both families: the Ximea frame, and the
// snapshot of The Imaging Source.
TEST_F(BmpExportRoadsTest, ABitmapTheDiskCannotHoldNamesTheSystemsReason)
{
    for (const char* cameras : {"ximea", "tis"}) {
        SCOPED_TRACE(cameras);
        UseCameras(cameras);
        // Room for the headers, not for a frame's rows.
        SmallDisk disk(ImageFolder(), 1u << 20);
        if (!disk.Mounted())
            GTEST_SKIP() << disk.Error();
        // The image folder is the small disk, as this process reaches it.
        const std::filesystem::path images = disk.Path();
        WritePrefs(DefaultPrefs()
                       .ImageFolder(images.string())
                       .PauseLiveOnSave(false)
                       .FileNumber(3)
                       .ShowSaveDialog(true)
                       .ShowPreviewAfterSave(false));
        const std::filesystem::path file = images / "full.bmp";
        vcl::ModalSeam::ClearRecords();
        ASSERT_EQ(Run([&] {
                      if (Capture->CameraType == 1) {
                          ASSERT_TRUE(WaitForFrameShown());
                      }
                      AnswerSaveDialog(file);
                      vcl::ModalSeam::Push(MessageBoxOk());
                      ASSERT_TRUE(PressS());
                      EXPECT_EQ(vcl::ModalSeam::PendingAnswers(), 0u);
                      EXPECT_EQ(vcl::ModalSeam::Count(vcl::ModalKind::Message,
                                                      "Save Failed - cannot write " + file.string() +
                                                          ": No space left on device"),
                                1u);
                      EXPECT_EQ(vcl::ModalSeam::Count(vcl::ModalKind::Message), 1u);
                      EXPECT_TRUE(std::filesystem::is_empty(images));
                      CloseBox();
                  }),
                  0);
        // Nothing reached the folder under the disk.
        EXPECT_TRUE(std::filesystem::is_empty(ImageFolder()));
        EXPECT_EQ(WrittenPrefs().Line(4), "4");
    }
}

TEST_F(BmpExportRoadsTest, SnapshotBitmapsOfTheImagingSourceAtEightAndSixteenBits)
{
    UseCameras("tis");
    std::uint32_t number = 3;
    for (const std::uint32_t format : {0u, 1u}) {
        SCOPED_TRACE(format == 0 ? "8 bits" : "16 bits");
        WritePrefs(DefaultPrefs().FileNumber(number).ShowSaveDialog(true).ImageFormat(format));
        const std::string name = "snap_" + std::to_string(format) + ".bmp";
        ASSERT_EQ(Run([&] {
                      ASSERT_EQ(Capture->CameraType, 2);
                      // The snapshot is out of the library by the time the
                      // dialog opens.
                      AnswerSaveDialog(ImageFolder() / name, [&] {
                          const std::size_t n = std::size_t(kTISWidth) * kTISHeight;
                          const std::uint8_t* snap = Capture->SnapshotBuffer.data();
                          if (format == 0)
                              expected_.assign(snap, snap + n);
                          else
                              expected_ = program::EightBitSamples(snap, n, 8);
                      });
                      ASSERT_TRUE(PressS());
                      EXPECT_EQ(vcl::ModalSeam::PendingAnswers(), 0u);
                      CloseBox();
                  }),
                  0);
        const Bitmap b = ReadBitmap(ImageFolder() / name);
        ASSERT_TRUE(b.picture.Ok()) << b.picture.error;
        EXPECT_EQ(b.bitsPerPixel, 8);
        EXPECT_TRUE(b.greyTable);
        EXPECT_EQ(b.picture.width, kTISWidth);
        EXPECT_EQ(b.picture.height, kTISHeight);
        EXPECT_FALSE(b.picture.Summarize().Flat());
        const program::SceneMatch match = MatchScene(b.picture, camsim::Sensor::TisLarge);
        EXPECT_EQ(match.turn, Turn::None);
        EXPECT_GT(match.correlation, 0.9);
        ASSERT_EQ(expected_.size(), b.picture.samples.size());
        EXPECT_EQ(b.picture.Differing(expected_), 0u);
        EXPECT_EQ(WrittenPrefs().Line(4), std::to_string(++number));
    }
}

// ---------------------------------------------------------------------------
// The hand-over

TEST_F(BmpExportRoadsTest, HandOverSendsOneMessagePerImageTheRawCopyFirst)
{
    UseCameras("ximea");
    win::WindowReceiver vexa("Vexa");
    ASSERT_TRUE(vexa.Start()) << vexa.Error();
    struct Case {
        const char* title;
        std::uint32_t imageFormat;
        bool rawCopy;
        std::vector<int> bits;  // of each message, in order
    };
    const Case cases[] = {
        {"8 bits", 0, false, {8}},
        {"8 bits with the raw copy", 0, true, {8, 8}},
        {"16 bits", 1, false, {16}},
        {"16 bits with the raw copy", 1, true, {16, 16}},
    };
    float gamma = 0.0f;
    std::uint32_t number = 7;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.title);
        // Save type 1 with the archive available: every save is a hand-over,
        // dialog or not.
        WritePrefs(DefaultPrefs().PauseLiveOnSave(false)
                       .FileNumber(number)
                       .SaveType(1)
                       .ArchiveExport(true)
                       .ShowSaveDialog(true)
                       .SaveRawCopy(k.rawCopy)
                       .ImageFormat(k.imageFormat)
                       .SavedGammaThousandths(500));
        const std::size_t before = vexa.MessageCount();
        std::int32_t serial = -1;
        ASSERT_EQ(Run([&] {
                      ASSERT_TRUE(WaitForFrameShown());
                      ASSERT_TRUE(PressS());
                      serial = static_cast<std::int32_t>(Capture->DeviceSerialNumber);
                      gamma = static_cast<float>(SetupAlt->GammaVSlider->Value());
                      EXPECT_EQ(vcl::ModalSeam::Count(vcl::ModalKind::SaveDialog), 0u);  // no dialog
                      EXPECT_TRUE(WaitForFrameShown());
                      CloseBox();
                  }),
                  0);
        ++number;
        EXPECT_EQ(WrittenPrefs().Line(4), std::to_string(number));
        EXPECT_TRUE(SavedFiles().empty());  // nothing written to disk

        const std::vector<win::ReceivedMessage> all = vexa.Messages();
        ASSERT_EQ(all.size(), before + k.bits.size());
        std::vector<Picture> pictures;
        for (std::size_t i = 0; i < k.bits.size(); ++i) {
            SCOPED_TRACE(i);
            const win::ReceivedMessage& m = all[before + i];
            const std::size_t n = std::size_t(kXimeaWidth) * kXimeaHeight * std::size_t(k.bits[i] / 8);
            EXPECT_EQ(m.dwData, 501u);
            ASSERT_EQ(m.bytes.size(), 2868 + n);
            const std::string description = Field(m.bytes, 1340, 504);
            EXPECT_NE(description.find("<width>4904</width><height>3280</height><bitsperpixel>" +
                                       std::to_string(k.bits[i]) + "</bitsperpixel><size>" + std::to_string(n) +
                                       "</size>"),
                      std::string::npos)
                << description;
            EXPECT_NE(Field(m.bytes, 1844, 1024)
                          .find("<metadata><exposure>0.10</exposure><gain>16.40</gain><gamma>0.50</gamma><serial>" +
                                std::to_string(serial) + "</serial></metadata>"),
                      std::string::npos)
                << Field(m.bytes, 1844, 1024);
            pictures.push_back(
                MessagePicture(std::vector<std::uint8_t>(m.bytes.begin() + 2868, m.bytes.end()), k.bits[i]));
            ExpectLit(pictures.back(), "message pixels");
            EXPECT_EQ(MatchScene(pictures.back()).turn, Turn::None);
        }
        if (k.rawCopy) {
            // The unprocessed frame first: the second message is the first
            // one processed (8 bits: through the display gamma table; 16
            // bits: the gamma curve on the samples before their shift).
            const Picture& raw = pictures[0];
            const Picture& processed = pictures[1];
            std::size_t differing = 0;
            std::size_t changed = 0;
            if (k.bits[0] == 8) {
                std::array<std::uint32_t, 256> lut{};
                PixelOps::BuildGammaLUT(gamma, lut);
                for (std::size_t i = 0; i < raw.samples.size(); ++i) {
                    differing += processed.samples[i] != lut[raw.samples[i]];
                    changed += processed.samples[i] != raw.samples[i];
                }
            } else {
                std::vector<std::uint8_t> curve(raw.samples.size() * 2);
                for (std::size_t i = 0; i < raw.samples.size(); ++i) {
                    const auto s = static_cast<std::uint16_t>(raw.samples[i] >> 2);
                    curve[2 * i] = static_cast<std::uint8_t>(s);
                    curve[2 * i + 1] = static_cast<std::uint8_t>(s >> 8);
                }
                PixelOps::ApplyGamma16(gamma, curve.data(), curve.size(), curve.size());
                PixelOps::ShiftSamples16(curve.data(), curve.size(), 2, curve.size());
                for (std::size_t i = 0; i < raw.samples.size(); ++i) {
                    const auto want = static_cast<std::uint16_t>(curve[2 * i] | curve[2 * i + 1] << 8);
                    differing += processed.samples[i] != want;
                    changed += processed.samples[i] != raw.samples[i];
                }
            }
            EXPECT_EQ(differing, 0u);
            EXPECT_GT(changed, raw.samples.size() / 2);
        }
    }
}

// A snapshot of The Imaging Source goes to Vexa once, raw copy or not, with
// 0 for the serial number.
TEST_F(BmpExportRoadsTest, HandOverOfASnapshotOfTheImagingSource)
{
    UseCameras("tis");
    win::WindowReceiver vexa("Vexa");
    ASSERT_TRUE(vexa.Start()) << vexa.Error();
    WritePrefs(DefaultPrefs().FileNumber(3).SaveType(1).ArchiveExport(true).SaveRawCopy(true).ImageFormat(0));
    ASSERT_EQ(Run([&] {
                  ASSERT_EQ(Capture->CameraType, 2);
                  ASSERT_TRUE(PressS());
                  CloseBox();
              }),
              0);
    EXPECT_TRUE(SavedFiles().empty());
    EXPECT_EQ(WrittenPrefs().Line(4), "4");
    ASSERT_EQ(vexa.MessageCount(), 1u);
    const win::ReceivedMessage m = vexa.Messages()[0];
    const std::size_t n = std::size_t(kTISWidth) * kTISHeight;
    ASSERT_EQ(m.bytes.size(), 2868 + n);
    EXPECT_NE(Field(m.bytes, 1340, 504).find("<width>5472</width><height>3648</height><bitsperpixel>8</bitsperpixel>"),
              std::string::npos);
    EXPECT_NE(Field(m.bytes, 1844, 1024).find("<serial>0</serial>"), std::string::npos);
    const Picture p =
        program::GreyPicture(std::vector<std::uint8_t>(m.bytes.begin() + 2868, m.bytes.end()), kTISWidth, kTISHeight);
    ExpectLit(p, "snapshot sent");
    EXPECT_EQ(MatchScene(p, camsim::Sensor::TisLarge).turn, Turn::None);
}

// Whatever Vexa does short of answering, the operator is told once what it
// did, and "may have been received" only where it took the whole image;
// nothing is written and the number moves on.
TEST_F(BmpExportRoadsTest, WithoutAnAnsweringVexaTheOperatorIsToldAndTheStationStaysUp)
{
    using Mode = win::WindowReceiver::ReplyMode;
    using Accepting = win::WindowReceiver::Accepting;
    struct Case {
        const char* title;
        bool running;
        Accepting accepting;
        const char* shown;
        std::size_t received;  // whole messages Vexa recorded
    };
    const Case cases[] = {
        {"no Vexa", false, Accepting::Serve, kNotRunning, 0},
        // A Vexa that took the message may have archived it: not "not running".
        {"a Vexa that never answers", true, Accepting::Serve, kNoAnswer, 1},
        {"a Vexa that closes at once, reading nothing", true, Accepting::CloseAtOnce, kClosed, 0},
        {"a Vexa that answers nonsense", true, Accepting::JunkAtOnce, kUnreadable, 0},
        {"a Vexa that takes no connection", true, Accepting::Never, kNotReached, 0},
    };
    UseCameras("ximea");
    // The 10 s the station grants a Vexa, shortened for the test.
    constexpr auto kLimit = 1s;
    VexaMessage::SetReplyTimeout(kLimit);
    std::uint32_t number = 7;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.title);
        // A Vexa that a busy machine let read the whole message only after
        // the station's limit has not taken it in time: that run cannot
        // show a Vexa that took it, and the case is run again.
        bool tookItLate = true;
        for (int attempt = 0; attempt < 5 && tookItLate; ++attempt) {
            tookItLate = false;
            win::WindowReceiver vexa("Vexa");
            vexa.SetReply(1, Mode::Never);
            vexa.SetAccepting(k.accepting);
            if (k.running) {
                ASSERT_TRUE(vexa.Start()) << vexa.Error();
            }
            WritePrefs(DefaultPrefs()
                           .PauseLiveOnSave(false)
                           .FileNumber(number)
                           .SaveType(1)
                           .ArchiveExport(true)
                           .SaveRawCopy(true));
            vcl::ModalSeam::ClearRecords();
            ASSERT_EQ(Run([&] {
                          ASSERT_TRUE(WaitForFrameShown());
                          vcl::ModalSeam::Push(MessageBoxOk());
                          const auto pressed = std::chrono::steady_clock::now();
                          ASSERT_TRUE(PressS());
                          EXPECT_EQ(vcl::ModalSeam::PendingAnswers(), 0u);
                          if (k.received > 0) {
                              // The hung one took the message and never let
                              // go: its last byte may be read a moment after
                              // the station saw the line empty.
                              WaitUntil([&] {
                                  return vexa.MessageCount() >= k.received || vexa.IncompleteRequests() > 0;
                              });
                              const std::vector<win::ReceivedMessage> got = vexa.Messages();
                              tookItLate = got.empty() || got.front().readAt >= pressed + kLimit;
                              if (tookItLate && vcl::ModalSeam::Count(vcl::ModalKind::Message, k.shown) == 0)
                                  return;
                              tookItLate = false;
                          }
                          // Once, though the raw copy would have made two.
                          EXPECT_EQ(vcl::ModalSeam::Count(vcl::ModalKind::Message, k.shown), 1u);
                          EXPECT_EQ(vcl::ModalSeam::Count(vcl::ModalKind::Message), 1u);
                          EXPECT_EQ(SetupAlt->Panel3->Caption(), "Save...");
                          EXPECT_EQ(vexa.MessageCount(), k.received);
                          EXPECT_TRUE(WaitForFrameShown());
                          CloseBox();
                      }),
                      0);
            EXPECT_TRUE(SavedFiles().empty());
            // A failed hand-over has used its number, as any failed save does.
            EXPECT_EQ(WrittenPrefs().Line(4), std::to_string(number + 1));
            ++number;
        }
        EXPECT_FALSE(tookItLate) << "the machine never let Vexa take the message within the limit";
    }
    VexaMessage::SetReplyTimeout(VexaMessage::kDefaultReplyTimeout);
}

// A Vexa that reads the whole message and never answers holds the station
// (its user-interface thread waits: no live view, no close box) for the
// time limit and no longer, the raw copy's message included; the operator
// learns that the image may have arrived, and once Vexa answers again the
// next save is archived once.
TEST_F(BmpExportRoadsTest, AVexaThatNeverAnswersHoldsTheStationNoLongerThanItsTimeLimit)
{
    UseCameras("ximea");
    win::WindowReceiver vexa("Vexa");
    vexa.SetReply(1, win::WindowReceiver::ReplyMode::Never);
    ASSERT_TRUE(vexa.Start()) << vexa.Error();
    WritePrefs(DefaultPrefs().PauseLiveOnSave(false).SaveType(1).ArchiveExport(true).SaveRawCopy(true).ImageFormat(0));
    vcl::ModalSeam::ClearRecords();
    std::chrono::steady_clock::duration held{};
    ASSERT_EQ(Run([&] {
                  ASSERT_TRUE(WaitForFrameShown());
                  vcl::ModalSeam::Push(MessageBoxOk());
                  const auto pressed = std::chrono::steady_clock::now();
                  PressKey('s');  // the save runs inside the key's handler
                  held = std::chrono::steady_clock::now() - pressed;
                  EXPECT_EQ(vcl::ModalSeam::PendingAnswers(), 0u);
                  EXPECT_EQ(vcl::ModalSeam::Count(vcl::ModalKind::Message, kNoAnswer), 1u);
                  EXPECT_EQ(vcl::ModalSeam::Count(vcl::ModalKind::Message), 1u);
                  // The whole raw copy reached Vexa; the image after it was
                  // not sent.
                  ASSERT_EQ(vexa.MessageCount(), 1u);
                  EXPECT_EQ(vexa.Messages()[0].bytes.size(), 2868 + std::size_t(kXimeaWidth) * kXimeaHeight);
                  ASSERT_TRUE(WaitUntil([] { return SetupAlt->SnapLock == 0; }));
                  EXPECT_TRUE(WaitForFrameShown());

                  vexa.SetReply(1);
                  ASSERT_TRUE(PressS());
                  EXPECT_EQ(vexa.MessageCount(), 3u);  // raw copy and image, once each
                  EXPECT_EQ(vcl::ModalSeam::Count(vcl::ModalKind::Message), 1u);
                  CloseBox();
              }),
              0);
    // A bound on the time limit, which holds whatever the machine's load.
    EXPECT_GE(held, VexaMessage::kDefaultReplyTimeout);
    EXPECT_LT(held, 20s);
    EXPECT_TRUE(SavedFiles().empty());
}

}  // namespace
