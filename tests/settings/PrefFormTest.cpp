// The Preferences window over the program's own windows: what showing it
// loads, what "Save" takes over and applies, what "Cancel" leaves, the COM
// port list and the search for the colour module, and the folder buttons.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../mainwindow/MainWindowFixture.h"
#include "platform/vcl/Testing.h"
#include "support/ScopedScreen.h"
#include "serial/WaitUntil.h"
#include "support/SimWheel.h"

namespace {

using vcl::ModalAnswer;
using vcl::ModalKind;
using vcl::ModalSeam;
using namespace std::chrono_literals;

// Lines of the sample file that differ from the station's defaults: values
// away from the defaults, so that a value not taken over shows.
const std::map<int, std::string>& SampleChanges()
{
    static const std::map<int, std::string> changes = {
        {1, "/data/halvorn images"}, {2, "1"}, {3, "Run 7_"}, {4, "4000000000"},  // folder, type, name, number
        {5, "0"}, {6, "0"}, {7, "0"}, {8, "1"}, {9, "1"},                          // save options and flips
        {14, "1"}, {16, "1"}, {18, "1"}, {19, "200"}, {20, "10"}, {21, "1"},       // format, view, raw copy
        {22, "12"}, {23, "3600"}, {24, "1"}, {25, "5"}, {26, "1"},                 // video, rotation
        {30, "7"}, {31, "1"}, {32, "1"}, {33, "120"}, {34, "0"}, {35, "5000"}, {41, "1"},
    };
    return changes;
}

class PrefFormTest : public MainWindowFixture {
protected:
    // The file the station writes for its defaults, with the sample's lines
    // changed; then a new run from it.
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        ASSERT_TRUE(Capture->SavePreferences(false));
        std::vector<std::string> lines = PrefsLines();
        ASSERT_EQ(lines.size(), 41u);
        for (const auto& [line, text] : SampleChanges())
            lines[std::size_t(line) - 1] = text;
        std::string bytes;
        for (const std::string& line : lines)
            bytes += line + "\r\n";
        WritePrefs(bytes);
        Restart();
    }

    // The window shown by its menu entry as the operator opens it: `edit`
    // runs inside it, then `button` is pressed.
    void UsePreferences(const std::function<void()>& edit, TButton* button)
    {
        ModalAnswer answer = ModalAnswer::Modal(mrNone);
        answer.during = [&] {
            if (edit)
                edit();
            vcl::testing::UserClick(button);
        };
        ModalSeam::Push(answer);
        vcl::testing::UserChoose(Capture->Preferences1);
        EXPECT_FALSE(PrefForm->Visible());
    }

    void ShowAndSave() { UsePreferences({}, PrefForm->SaveButton); }

    // The window as the camera start of The Imaging Source leaves it.
    static void UseImagingSourceFormatBox()
    {
        Capture->CameraType = 2;
        PrefForm->AdaptToImagingSource();
    }

    // The members a save derives and the file does not show.
    struct Derived {
        int exportOnSave, tisSixteenBit, fastScan, bitDepth, saveRawCopy, imageFormat;
        bool operator==(const Derived&) const = default;
    };
    static Derived DerivedNow()
    {
        const TCapture& c = *Capture;
        return {c.ExportOnSave, c.TISSixteenBit, c.FastScanExposure, int(c.BitDepth), c.SaveRawCopy,
                int(c.ImageFormat)};
    }

    // Show and Save with no edits: the file byte for byte, and every member
    // the save derives, as a save without the window leaves them.
    void ExpectRoundTripChangesNothing()
    {
        ASSERT_TRUE(Capture->SavePreferences(false));
        const std::string before = ReadPrefs();
        const Derived derived = DerivedNow();
        ShowAndSave();
        EXPECT_EQ(ReadPrefs(), before);
        EXPECT_EQ(DerivedNow(), derived);
    }

    ScopedSerialDir ports_;
};

TEST_F(PrefFormTest, ShowThenSaveChangesNothingOnXimea)
{
    Capture->CameraType = 1;
    // Auto-increment turned off in the quick preferences, the dialog off in
    // the file: showing the window must not tick it again.
    Capture->AutoIncrement = 0;
    Capture->ShowSaveDialog = 0;
    PrefForm->ShowSaveDialogCheck->SetChecked(true);
    struct Case {
        std::uint32_t format;
        std::uint8_t rawCopy;
    };
    for (const Case c : {Case{0, 0}, Case{1, 0}, Case{2, 0}, Case{3, 0}, Case{0, 1}, Case{1, 1}}) {
        SCOPED_TRACE("format " + std::to_string(c.format) + " raw copy " + std::to_string(c.rawCopy));
        Capture->ImageFormat = c.format;
        Capture->SaveRawCopy = c.rawCopy;
        Capture->ViewGamma = c.format <= 1 ? 1 : 0;
        Capture->ApplyImageFormatSelection();
        ExpectRoundTripChangesNothing();
        EXPECT_EQ(PrefForm->FormatBox->ItemIndex(), c.rawCopy ? 4 + int(c.format) : int(c.format));
    }
    // The number beyond the signed range came back whole.
    EXPECT_EQ(Capture->FileNumber, 4000000000u);
}

TEST_F(PrefFormTest, ShowThenSaveChangesNothingOnTheImagingSource)
{
    UseImagingSourceFormatBox();
    struct Case {
        std::uint32_t format;
        std::uint8_t rawCopy;  // left from a Ximea session
    };
    for (const Case c : {Case{0, 0}, Case{1, 0}, Case{0, 1}, Case{1, 1}}) {
        SCOPED_TRACE("format " + std::to_string(c.format) + " raw copy " + std::to_string(c.rawCopy));
        Capture->ImageFormat = c.format;
        Capture->TISSixteenBit = c.format == 1 ? 1 : 0;
        Capture->SaveRawCopy = c.rawCopy;
        ExpectRoundTripChangesNothing();
        // The raw copy never points past the two items.
        EXPECT_EQ(PrefForm->FormatBox->ItemIndex(), int(c.format));
    }
}

TEST_F(PrefFormTest, FastScanLimitSurvivesShowAndSaveForEveryStep)
{
    for (std::int32_t ms = 25; ms <= 200; ++ms) {
        Capture->FastScanExposure = ms;
        PrefForm->FormShow(PrefForm);
        PrefForm->TakeOverControls();
        ASSERT_EQ(Capture->FastScanExposure, ms);
    }
    // And a step moved on the slider is taken as that many milliseconds.
    UsePreferences([] { PrefForm->FSMEslider->SetDigit(77); }, PrefForm->SaveButton);
    EXPECT_EQ(Capture->FastScanExposure, 77);
    EXPECT_EQ(PrefsLines()[32], "77");
}

TEST_F(PrefFormTest, CancelTakesNothingOverButTheAutoCloseChoice)
{
    ASSERT_TRUE(Capture->SavePreferences(false));
    const std::string before = ReadPrefs();
    const Derived derived = DerivedNow();
    const String folder = Capture->ImageFolder;
    UsePreferences(
        [] {
            using namespace vcl::testing;
            UserEdit(PrefForm->SaveFolderEdit, "/elsewhere");
            UserEdit(PrefForm->SaveNameEdit, "Other_");
            UserEdit(PrefForm->SaveNumEdit, "12");
            UserChoose(PrefForm->FormatBox, 0);
            UserToggle(PrefForm->VertFlipCheck);
            UserToggle(PrefForm->ExpHLCheck);
            UserToggle(PrefForm->QuickPrefCheck);
            UserEdit(PrefForm->Edit2, "9");
            PrefForm->AutoCloseBox->SetVisible(true);
            UserChoose(PrefForm->AutoCloseBox, 2);  // "5 seconds" acts at once
        },
        PrefForm->CancelButton);
    EXPECT_EQ(Capture->ImageFolder, folder);
    EXPECT_EQ(Capture->FilePrefix, "Run 7_");
    EXPECT_EQ(Capture->ColorComPort, 7u);
    EXPECT_EQ(Capture->ExposureHighlight, 1);
    EXPECT_FALSE(QuickPref->Visible());
    EXPECT_EQ(DerivedNow(), derived);
    EXPECT_EQ(ReadPrefs(), before);  // not written either
    EXPECT_EQ(Capture->PreviewAutoCloseMs, 5000);

    // Closing it by its title bar takes nothing over either.
    ModalAnswer answer = ModalAnswer::Modal(mrNone);
    answer.during = [] {
        vcl::testing::UserEdit(PrefForm->SaveNameEdit, "Closed_");
        vcl::testing::UserCloseBox(PrefForm);
    };
    ModalSeam::Push(answer);
    Capture->Preferences1->Click();
    EXPECT_EQ(Capture->FilePrefix, "Run 7_");
}

TEST_F(PrefFormTest, ShowLoadsTheControlsFromTheStation)
{
    Capture->CameraType = 1;
    Capture->PreviewAutoCloseMs = 3000;
    Capture->MaxRecordSeconds = 90;
    PrefForm->FormShow(PrefForm);
    EXPECT_EQ(PrefForm->SaveFolderEdit->Text(), "/data/halvorn images");
    EXPECT_TRUE(PrefForm->SaveTypeBox->Enabled());
    EXPECT_EQ(PrefForm->SaveTypeBox->Text(), "Vexa");
    EXPECT_EQ(PrefForm->SaveNumEdit->Text(), "4000000000");
    EXPECT_EQ(PrefForm->FormatBox->Text(), "Raw AND Monochrome (2 files) 16 bit");
    EXPECT_EQ(PrefForm->AutoCloseBox->Text(), "Never");
    EXPECT_EQ(PrefForm->Edit1->Text(), "1");
    EXPECT_EQ(PrefForm->Edit2->Text(), "7");
    EXPECT_NEAR(PrefForm->FSMEslider->Value(), 0.120, 1e-9);
    EXPECT_TRUE(PrefForm->VertFlipCheck->Checked());
    EXPECT_FALSE(PrefForm->PauseLiveCheck->Checked());
    EXPECT_TRUE(PrefForm->ExpHLCheck->Checked());
    EXPECT_TRUE(PrefForm->RotateViewCheck->Checked());
    EXPECT_EQ(PrefForm->TrackBar1->Position(), 12);
    EXPECT_EQ(PrefForm->VidFrameBufNumText->Caption(), "12");
    EXPECT_EQ(PrefForm->TrackBar2->Position(), 5);
    EXPECT_EQ(PrefForm->VidLapseFramesText->Caption(), "5");
    EXPECT_TRUE(PrefForm->Edit1->Enabled());  // "Enforce" ticked
    EXPECT_EQ(PrefForm->PageControl1->ActivePage(), PrefForm->TabSheet1);
    EXPECT_FALSE(PrefForm->WarnText1->Visible());

    // A record time of 90 s shows as 1 minute and is saved as 60.
    PrefForm->TakeOverControls();
    EXPECT_EQ(Capture->MaxRecordSeconds, 60);

    // Without the archive program the type is ".tif" and fixed.
    Capture->ArchiveExportAvailable = 0;
    PrefForm->FormShow(PrefForm);
    EXPECT_EQ(PrefForm->SaveTypeBox->Text(), ".tif");
    EXPECT_FALSE(PrefForm->SaveTypeBox->Enabled());

    // While integrating the type and format are fixed, and it says why.
    Integration->Show();
    PrefForm->FormShow(PrefForm);
    EXPECT_FALSE(PrefForm->FormatBox->Enabled());
    EXPECT_FALSE(PrefForm->SaveTypeBox->Enabled());
    EXPECT_TRUE(PrefForm->WarnText1->Visible());
    Integration->Hide();
}

TEST_F(PrefFormTest, ChoicesInsideTheWindow)
{
    using namespace vcl::testing;
    PrefForm->FormShow(PrefForm);
    // Turning the dialog off with auto-increment off turns auto-increment on;
    // turning auto-increment off afterwards is allowed.
    PrefForm->AppendCheckBox->SetChecked(false);
    UserToggle(PrefForm->ShowSaveDialogCheck);
    UserToggle(PrefForm->ShowSaveDialogCheck);
    EXPECT_FALSE(PrefForm->ShowSaveDialogCheck->Checked());
    EXPECT_TRUE(PrefForm->AppendCheckBox->Checked());
    UserToggle(PrefForm->AppendCheckBox);
    EXPECT_FALSE(PrefForm->AppendCheckBox->Checked());

    // The two-file formats name the raw file's suffix.
    UserChoose(PrefForm->FormatBox, 4);
    EXPECT_TRUE(PrefForm->WarnText2->Visible());
    UserChoose(PrefForm->FormatBox, 1);
    EXPECT_FALSE(PrefForm->WarnText2->Visible());
    // A show loads the hint with the format, whatever an abandoned choice
    // left it at.
    UserChoose(PrefForm->FormatBox, 4);
    Capture->CameraType = 1;
    for (const std::uint8_t rawCopy : {0, 1, 0}) {
        Capture->SaveRawCopy = rawCopy;
        PrefForm->FormShow(PrefForm);
        EXPECT_EQ(PrefForm->WarnText2->Visible(), rawCopy == 1) << int(rawCopy);
    }

    // A port chosen from the list puts its number in the edit.
    PrefForm->PortBox->Items()->Add("COM7");
    PrefForm->PortBox->Items()->Add("COM12");
    PrefForm->PortBox->Items()->Add("COMX");
    UserChoose(PrefForm->PortBox, 1);
    EXPECT_EQ(PrefForm->Edit2->Text(), "12");
    UserChoose(PrefForm->PortBox, 0);
    EXPECT_EQ(PrefForm->Edit2->Text(), "7");
    UserChoose(PrefForm->PortBox, 2);
    EXPECT_EQ(PrefForm->Edit2->Text(), "0");

    // The enforce box enables the minutes.
    PrefForm->CheckBox1->SetChecked(false);
    EXPECT_FALSE(PrefForm->Edit1->Enabled());
}

// The box of The Imaging Source has no two-file item, but a save of an
// integrated image writes the raw copy the setting keeps: the hint says so
// while such an image exists, and goes when a reset takes the image away
// with the window open.
TEST_F(PrefFormTest, TheRawFileHintOfTheImagingSourceFollowsAnIntegratedImage)
{
    using namespace vcl::testing;
    UseImagingSourceFormatBox();
    struct Case {
        std::uint8_t rawCopy;
        std::uint8_t integrated;
        bool hint;
    };
    for (const Case& k : {Case{1, 0, false}, Case{0, 1, false}, Case{1, 1, true}}) {
        SCOPED_TRACE(std::to_string(k.rawCopy) + " " + std::to_string(k.integrated));
        Capture->SaveRawCopy = k.rawCopy;
        Capture->IntegratedImagePresent = k.integrated;
        PrefForm->FormShow(PrefForm);
        EXPECT_EQ(PrefForm->WarnText2->Visible(), k.hint);
        UserChoose(PrefForm->FormatBox, 1);  // "16-bit" keeps the setting
        EXPECT_EQ(PrefForm->WarnText2->Visible(), k.hint);
        UserEdit(PrefForm->FormatBox, "12 bit");  // no item: the save clears it
        EXPECT_FALSE(PrefForm->WarnText2->Visible());
    }

    Capture->SaveRawCopy = 1;
    Capture->IntegratedImagePresent = 1;
    bool before = false;
    bool after = true;
    UsePreferences(
        [&] {
            before = PrefForm->WarnText2->Visible();
            Capture->ResetIntegration();
            after = PrefForm->WarnText2->Visible();
        },
        PrefForm->CancelButton);
    EXPECT_TRUE(before);
    EXPECT_FALSE(after);
}

// A text typed into a list box that names none of its items: the save type
// keeps its value (a type of -1 would write nothing and still advance the
// number); the bit-depth box gets no format it offers, so the save takes
// the plain 8-bit one without a raw copy, on either family, as the raw
// file's hint, hidden for the text, says.
TEST_F(PrefFormTest, UnlistedTextKeepsTheSaveTypeAndGivesThePlainFormat)
{
    Capture->CameraType = 1;
    Capture->ImageFormat = 1;
    Capture->SaveRawCopy = 1;
    Capture->ApplyImageFormatSelection();
    const std::uint32_t number = Capture->FileNumber;
    bool hintWhileTyped = true;
    UsePreferences(
        [&] {
            EXPECT_TRUE(PrefForm->WarnText2->Visible());  // "Raw AND Monochrome (2 files) 16 bit"
            vcl::testing::UserEdit(PrefForm->SaveTypeBox, "pdf");
            vcl::testing::UserEdit(PrefForm->FormatBox, "Raw 32 bit");
            hintWhileTyped = PrefForm->WarnText2->Visible();
        },
        PrefForm->SaveButton);
    EXPECT_FALSE(hintWhileTyped);
    EXPECT_EQ(Capture->SaveType, 1);
    EXPECT_EQ(Capture->ExportOnSave, 1);
    EXPECT_EQ(Capture->ImageFormat, 0u);
    EXPECT_EQ(Capture->SaveRawCopy, 0);
    EXPECT_EQ(Capture->BitDepth, 8u);
    EXPECT_EQ(Capture->FileNumber, number);
    const auto lines = PrefsLines();
    EXPECT_EQ(lines[1], "1");
    EXPECT_EQ(lines[13], "0");
    EXPECT_EQ(lines[20], "0");

    // A typed text that names an item chooses it.
    UsePreferences([] { vcl::testing::UserEdit(PrefForm->FormatBox, "Monochrome 16 bit"); }, PrefForm->SaveButton);
    EXPECT_EQ(Capture->ImageFormat, 1u);
    EXPECT_EQ(Capture->BitDepth, 16u);

    // On The Imaging Source too, also for a raw copy left from a Ximea
    // session, which a choice of the two items leaves alone.
    UseImagingSourceFormatBox();
    Capture->ImageFormat = 1;
    Capture->TISSixteenBit = 1;
    Capture->SaveRawCopy = 1;
    UsePreferences([] { vcl::testing::UserChoose(PrefForm->FormatBox, 1); }, PrefForm->SaveButton);
    EXPECT_EQ(Capture->SaveRawCopy, 1);
    UsePreferences(
        [] {
            EXPECT_FALSE(PrefForm->WarnText2->Visible());
            vcl::testing::UserEdit(PrefForm->FormatBox, "12-bit");
        },
        PrefForm->SaveButton);
    EXPECT_EQ(Capture->ImageFormat, 0u);
    EXPECT_EQ(Capture->TISSixteenBit, 0);
    EXPECT_EQ(Capture->SaveRawCopy, 0);
    EXPECT_EQ(PrefsLines()[20], "0");
}

TEST_F(PrefFormTest, TypedNumbersSaturateBeforeTheirLimits)
{
    auto fileNumber = [] { return std::int64_t{Capture->FileNumber}; };
    auto recordSeconds = [] { return std::int64_t{Capture->MaxRecordSeconds}; };
    auto port = [] { return std::int64_t{Capture->ColorComPort}; };
    const struct {
        TEdit* TPrefForm::*edit;
        std::function<std::int64_t()> read;
        const char* text;
        std::int64_t expected;
    } cases[] = {
        {&TPrefForm::SaveNumEdit, fileNumber, "12a", 12},
        {&TPrefForm::SaveNumEdit, fileNumber, "", 0},
        {&TPrefForm::SaveNumEdit, fileNumber, "4294967295", 4294967295},
        {&TPrefForm::SaveNumEdit, fileNumber, "99999999999", 4294967295},
        {&TPrefForm::SaveNumEdit, fileNumber, "-5", 0},
        {&TPrefForm::Edit1, recordSeconds, "-5", 300},
        {&TPrefForm::Edit1, recordSeconds, "2000", 86399},
        {&TPrefForm::Edit1, recordSeconds, "35791395", 86399},   // x 60 past 2^31
        {&TPrefForm::Edit1, recordSeconds, "-2147483648", 86399},
        {&TPrefForm::Edit1, recordSeconds, "99999999999", 86399},
        {&TPrefForm::Edit2, port, "70000", 4},
        {&TPrefForm::Edit2, port, "-1", 4},
        {&TPrefForm::Edit2, port, "65535", 65535},
        {&TPrefForm::Edit2, port, "99999999999", 4},
        {&TPrefForm::Edit2, port, "none", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        PrefForm->FormShow(PrefForm);
        (PrefForm->*c.edit)->SetText(c.text);
        PrefForm->TakeOverControls();
        EXPECT_EQ(c.read(), c.expected);
    }
}

// ---- What a save applies to the running station ----------------------------

TEST_F(PrefFormTest, SaveAppliesEveryChoiceToTheRunningXimeaCamera)
{
    const ScopedScreen screen = ScopedScreen::FullHd();  // room for the quick-preferences strip
    xisim::SetDevicePresent(true);
    Capture->CameraType = 1;
    Capture->Show();
    ASSERT_EQ(Capture->CameraRunning, 1);
    ASSERT_EQ(Capture->CameraType, 1);
    SimWheel wheel(9);
    ASSERT_TRUE(wheel.Ok());
    const std::string folder = (dir_ / "shots").string();

    UsePreferences(
        [&] {
            using namespace vcl::testing;
            UserEdit(PrefForm->SaveFolderEdit, folder);
            UserEdit(PrefForm->SaveNameEdit, "Bench_");
            UserEdit(PrefForm->SaveNumEdit, "41");
            UserToggle(PrefForm->AppendCheckBox);  // on
            UserChoose(PrefForm->FormatBox, 3);    // "Raw 16 bit"
            UserToggle(PrefForm->VertFlipCheck);   // off
            UserToggle(PrefForm->ExpHLCheck);      // off
            UserToggle(PrefForm->RotateViewCheck); // off
            UserToggle(PrefForm->QuickPrefCheck);  // on
            UserChoose(PrefForm->SaveTypeBox, 0);  // ".tif"
            UserEdit(PrefForm->Edit2, "9");
            UserToggle(PrefForm->CheckBox4);       // colour module off
        },
        PrefForm->SaveButton);

    const TCapture& c = *Capture;
    EXPECT_EQ(c.ImageFolder, folder);
    EXPECT_EQ(c.FilePrefix, "Bench_");
    EXPECT_EQ(c.FileNumber, 41u);
    EXPECT_EQ(c.AutoIncrement, 1);
    EXPECT_EQ(c.SaveType, 0);
    EXPECT_EQ(c.ExportOnSave, 0);
    EXPECT_EQ(c.SaveDialog1->InitialDir(), folder);
    EXPECT_EQ(c.SaveDialog1->FileName(), "Bench_41");
    // The format reached the camera and the view's depth.
    EXPECT_EQ(c.ImageFormat, 3u);
    EXPECT_EQ(c.SaveRawCopy, 0);
    EXPECT_EQ(c.BitDepth, 16u);
    EXPECT_EQ(xisim::State().imgDataFormat, XI_RAW16);
    EXPECT_EQ(xisim::State().bpc, 1);
    EXPECT_EQ(c.ViewGamma, 0);  // raw: no display gamma
    EXPECT_FALSE(SetupAlt->GammaVSlider->Enabled());
    EXPECT_EQ(c.FlipVertical, 0);
    EXPECT_EQ(c.RotateView, 0);
    // Highlighting off, and the histogram window's box with it.
    EXPECT_EQ(c.ExposureHighlight, 0);
    EXPECT_FALSE(HistogramForm->CheckBox1->Checked());
    // The quick-preferences strip shown where the station puts it (below
    // the main window's menu bar, moved left to end at the control panel),
    // filled.
    EXPECT_EQ(c.ShowQuickPrefs, 1);
    EXPECT_TRUE(QuickPref->Visible());
    EXPECT_EQ(QuickPref->Top(), c.ClientOrigin().Y - c.BorderWidth());
    EXPECT_EQ(QuickPref->Left(), SetupAlt->Left() - QuickPref->Width());
    EXPECT_EQ(QuickPref->Width(), 1296);
    EXPECT_EQ(QuickPref->SaveNameEdit->Text(), "Bench_");
    EXPECT_EQ(QuickPref->SaveFormatLabel->Caption(), "tif 16-bit Raw");
    // The colour module on its new port, and switched off.
    EXPECT_EQ(c.ColorComPort, 9u);
    EXPECT_TRUE(wheel.WaitPeer(true, kArrival));
    EXPECT_EQ(c.ColorModuleEnabled, 0);
    EXPECT_FALSE(c.Color1->Enabled());
    EXPECT_TRUE(c.Integration1->Enabled());

    const auto lines = PrefsLines();
    ASSERT_EQ(lines.size(), 41u);
    EXPECT_EQ(lines[0], folder);
    EXPECT_EQ(lines[2], "Bench_");
    EXPECT_EQ(lines[3], "41");
    EXPECT_EQ(lines[13], "3");
    EXPECT_EQ(lines[20], "0");
    EXPECT_EQ(lines[27], "1");
    EXPECT_EQ(lines[29], "9");

    // The two-file item becomes the monochrome format plus the raw copy,
    // and the camera gets the monochrome format.
    UsePreferences([] { vcl::testing::UserChoose(PrefForm->FormatBox, 5); }, PrefForm->SaveButton);
    EXPECT_EQ(c.ImageFormat, 1u);
    EXPECT_EQ(c.SaveRawCopy, 1);
    EXPECT_EQ(xisim::State().imgDataFormat, XI_MONO16);
    EXPECT_EQ(c.ViewGamma, 1);
    EXPECT_TRUE(SetupAlt->GammaVSlider->Enabled());
    EXPECT_EQ(QuickPref->SaveFormatLabel->Caption(), "tif 16-bit Mono and Raw");

    // Turning the strip off hides it.
    UsePreferences([] { vcl::testing::UserToggle(PrefForm->QuickPrefCheck); }, PrefForm->SaveButton);
    EXPECT_FALSE(QuickPref->Visible());
    EXPECT_EQ(c.ShowQuickPrefs, 0);
}

TEST_F(PrefFormTest, TheImagingSourceCameraRearrangesTheWindow)
{
    tissim::SetAttachedModels({"Halvorn Camera v2.0"});
    Capture->Show();
    ASSERT_EQ(Capture->CameraType, 2);
    ASSERT_EQ(Capture->CameraRunning, 1);
    const TPrefForm& p = *PrefForm;
    for (const TControl* hidden : {static_cast<const TControl*>(p.RotateViewCheck),
                                   static_cast<const TControl*>(p.ExpHLCheck),
                                   static_cast<const TControl*>(p.FastFocusBox),
                                   static_cast<const TControl*>(p.StaticText7),
                                   static_cast<const TControl*>(p.PauseLiveCheck),
                                   static_cast<const TControl*>(p.FSMEslider)})
        EXPECT_FALSE(hidden->Visible()) << hidden->Caption();
    EXPECT_FALSE(p.FSMEslider->Enabled());
    EXPECT_TRUE(p.PreviewCheck->Visible());
    EXPECT_TRUE(p.AutoCloseBox->Visible());
    EXPECT_TRUE(p.AutoCloseText->Visible());
    EXPECT_EQ(p.PreviewCheck->Top(), p.PauseLiveCheck->Top());
    EXPECT_EQ(p.PreviewCheck->Left(), p.PauseLiveCheck->Left());
    EXPECT_EQ(p.VertFlipCheck->Top(), p.PreviewCheck->Top() + 80);
    EXPECT_EQ(p.HorizFlipCheck->Top(), p.VertFlipCheck->Top() + 40);
    EXPECT_FALSE(p.PauseLiveCheck->Checked());
    EXPECT_EQ(Capture->PauseLiveOnSave, 0);
    for (const TControl* video : {static_cast<const TControl*>(p.Edit1), static_cast<const TControl*>(p.CheckBox1),
                                  static_cast<const TControl*>(p.TrackBar1),
                                  static_cast<const TControl*>(p.TrackBar2)})
        EXPECT_TRUE(video->Enabled());
    ASSERT_EQ(PrefForm->FormatBox->Items()->Count(), 2);
    EXPECT_EQ(PrefForm->FormatBox->Items()->Strings(0), "8-bit");
    EXPECT_EQ(PrefForm->FormatBox->Items()->Strings(1), "16-bit");
}

// Every control the operator sees on the "General" page, as each camera
// family arranges it, lies clear of the others and inside its parent: the
// view options once covered the "Browse" button.
TEST_F(PrefFormTest, NoShownControlCoversAnother)
{
    for (const bool imagingSource : {false, true}) {
        SCOPED_TRACE(imagingSource ? "The Imaging Source" : "Ximea");
        if (imagingSource) {
            Restart();
            tissim::SetAttachedModels({"Halvorn Camera v2.0"});
        } else {
            xisim::SetDevicePresent(true);
        }
        Capture->Show();
        ASSERT_EQ(Capture->CameraType, imagingSource ? 2 : 1);
        for (const TWinControl* parent : {static_cast<const TWinControl*>(PrefForm->TabSheet1),
                                          static_cast<const TWinControl*>(PrefForm->Panel1)}) {
            std::vector<const TControl*> shown;
            for (int i = 0; i < parent->ControlCount(); ++i)
                if (parent->Controls(i)->Visible()) shown.push_back(parent->Controls(i));
            ASSERT_GT(shown.size(), 5u);
            for (std::size_t i = 0; i < shown.size(); ++i) {
                const TControl& a = *shown[i];
                EXPECT_LE(a.Left() + a.Width(), parent->ClientWidth()) << a.Caption();
                EXPECT_LE(a.Top() + a.Height(), parent->ClientHeight()) << a.Caption();
                for (std::size_t j = i + 1; j < shown.size(); ++j) {
                    const TControl& b = *shown[j];
                    const bool apart = a.Left() + a.Width() <= b.Left() || b.Left() + b.Width() <= a.Left() ||
                                       a.Top() + a.Height() <= b.Top() || b.Top() + b.Height() <= a.Top();
                    EXPECT_TRUE(apart) << a.Caption() << " / " << b.Caption();
                }
            }
        }
    }
}

TEST_F(PrefFormTest, SaveTurnsThePausedCameraOfTheImagingSourceOnlyForAChange)
{
    tissim::SetAttachedModels({"Halvorn Camera v2.0"});
    Capture->Show();
    ASSERT_EQ(Capture->CameraType, 2);
    ASSERT_EQ(Capture->RotateView, 1);
    ASSERT_TRUE(Capture->PauseTISLive());
    ASSERT_EQ(tissim::State(Capture->TISGrabber).live, 2);
    ASSERT_EQ(tissim::State(Capture->TISGrabber).rotation, 180);

    // No edits: the stream is neither stopped nor started again.
    camsim::ClearCallLog();
    ShowAndSave();
    EXPECT_EQ(camsim::CallCount("IC_StopLive"), 0u);
    EXPECT_EQ(camsim::CallCount("IC_StartLive"), 0u);
    EXPECT_EQ(camsim::CallCount("IC_FrameFilterSetParameterInt"), 0u);
    EXPECT_EQ(tissim::State(Capture->TISGrabber).live, 2);

    // The rotation changed (the box is hidden for this camera; the window
    // still carries what it holds): the camera turns and stays paused.
    UsePreferences([] { PrefForm->RotateViewCheck->SetChecked(false); }, PrefForm->SaveButton);
    EXPECT_EQ(Capture->RotateView, 0);
    EXPECT_EQ(camsim::CallCount("IC_FrameFilterSetParameterInt"), 1u);
    EXPECT_EQ(tissim::State(Capture->TISGrabber).rotation, 0);
    EXPECT_EQ(camsim::CallCount("IC_StartLive"), 0u);
    EXPECT_NE(tissim::State(Capture->TISGrabber).live, 1);
}

TEST_F(PrefFormTest, ANewDepthReachesTheCameraOfTheImagingSourceInFullResolution)
{
    tissim::SetAttachedModels({"Halvorn Camera v2.0"});
    Capture->Show();
    ASSERT_EQ(Capture->CameraType, 2);
    ASSERT_EQ(Capture->BitDepth, 16u);  // line 14 = 1
    UsePreferences([] { vcl::testing::UserChoose(PrefForm->FormatBox, 0); }, PrefForm->SaveButton);
    EXPECT_EQ(Capture->TISSixteenBit, 0);
    EXPECT_EQ(Capture->ImageFormat, 0u);
    EXPECT_EQ(Capture->BitDepth, 8u);
    EXPECT_EQ(tissim::State(Capture->TISGrabber).sink, 0);  // Y800
    // The same depth again changes no mode.
    camsim::ClearCallLog();
    ShowAndSave();
    EXPECT_EQ(camsim::CallCount("IC_SetVideoFormat"), 0u);
}

// ---- COM ports and the search for the colour module ------------------------

class PortSearchTest : public PrefFormTest {
protected:
    void SetUp() override
    {
        PrefFormTest::SetUp();
        // The probe's waits are real: the wheel answers on its own thread.
        clock_.Restore();
    }
};

TEST_F(PortSearchTest, ListsThePortsPresentInOrder)
{
    SimWheel com12(12, SimWheelOptions::Silent());
    SimWheel com3(3, SimWheelOptions::Silent());
    ASSERT_TRUE(ports_.PlainFile(5));  // a name, not a device
    PrefForm->ListComPorts();
    ASSERT_EQ(PrefForm->PortBox->Items()->Count(), 2);
    EXPECT_EQ(PrefForm->PortBox->Items()->Strings(0), "COM3");
    EXPECT_EQ(PrefForm->PortBox->Items()->Strings(1), "COM12");
    // Showing the window fills it too.
    PrefForm->PortBox->Items()->Clear();
    PrefForm->FormShow(PrefForm);
    EXPECT_EQ(PrefForm->PortBox->Items()->Count(), 2);
}

// A search that missed a wheel a busy machine let answer only after the
// probe's while cannot tell a fault: such a search is made again, with
// fresh devices, a few times.
constexpr int kSearches = 5;

TEST_F(PortSearchTest, FindsTheWheelAndKeepsTheLinkOnIt)
{
    bool answeredLate = true;
    for (int search = 0; search < kSearches && answeredLate; ++search) {
        SimWheel silent(3, SimWheelOptions::Silent());
        SimWheel wheel(5);
        SimWheel after(8, SimWheelOptions::Silent());
        Capture->ColorComPort = 4;
        PrefForm->FormShow(PrefForm);
        ASSERT_EQ(PrefForm->PortBox->Items()->Count(), 3);

        const std::size_t messages = ModalSeam::Count(ModalKind::Message);
        ModalSeam::Push(ModalAnswer::Button(IDOK));
        PrefForm->Button2Click(PrefForm);
        answeredLate = Capture->ColorComPort != 5u && !AnsweredWithinAProbe(wheel);
        if (answeredLate)
            continue;
        EXPECT_EQ(ModalSeam::Count(ModalKind::Message, "Found COM port for camera!"), 1u);
        EXPECT_EQ(ModalSeam::Count(ModalKind::Message), messages + 1);
        EXPECT_EQ(Capture->ColorComPort, 5u);
        EXPECT_EQ(PrefForm->Edit2->Text(), "5");
        EXPECT_EQ(PrefForm->PortBox->Text(), "COM5");
        EXPECT_TRUE(wheel.WaitPeer(true, kArrival));
        EXPECT_EQ(Capture->FilterWheel.connected, 1);
        // The search stopped at the wheel; the port after it was never opened.
        EXPECT_EQ(after.Received(), "");
        // The silent port was asked for the clear filter and gave no answer.
        EXPECT_TRUE(silent.WaitReceived(2, kArrival));
        EXPECT_EQ(silent.Received(), "OC");

        // Silent, as after start-up: the same result without a message.
        Capture->ColorComPort = 4;
        PrefForm->AutoFindColorCameraPort(true);
        // The wheel's second command is this search's.
        answeredLate = Capture->ColorComPort != 5u && !AnsweredWithinAProbe(wheel, 1);
        if (answeredLate)
            continue;
        EXPECT_EQ(Capture->ColorComPort, 5u);
        EXPECT_EQ(ModalSeam::Count(ModalKind::Message), messages + 1);
    }
    EXPECT_FALSE(answeredLate) << "the machine never let the wheel answer the search in time";
}

TEST_F(PortSearchTest, NothingFoundReturnsTheLinkToTheConfiguredPort)
{
    SimWheel configured(3, SimWheelOptions::Silent());
    SimWheel foreign(7, SimWheelOptions::Silent());
    Capture->ColorComPort = 3;
    PrefForm->FormShow(PrefForm);
    PrefForm->PortBox->SetText("Choose...");
    ModalSeam::Push(ModalAnswer::Button(IDOK));
    PrefForm->Button2Click(PrefForm);
    EXPECT_EQ(ModalSeam::Count(ModalKind::Message,
                               "Failed to find COM port for Color Camera, check that both cables are plugged in!"),
              1u);
    // Both were probed, the foreign device last; the link is back on COM3.
    EXPECT_TRUE(foreign.WaitReceived(2, kArrival));
    EXPECT_EQ(foreign.Received(), "OC");
    EXPECT_TRUE(configured.WaitPeer(true, kArrival));
    EXPECT_TRUE(foreign.WaitPeer(false, kArrival));
    EXPECT_EQ(Capture->FilterWheel.connected, 1);
    EXPECT_EQ(Capture->ColorComPort, 3u);
    EXPECT_EQ(PrefForm->PortBox->ItemIndex(), -1);
    EXPECT_EQ(PrefForm->Edit2->Text(), "3");
}

TEST_F(PortSearchTest, NoPortsAtAll)
{
    PrefForm->ListComPorts();
    ModalSeam::Push(ModalAnswer::Button(IDOK));
    PrefForm->AutoFindColorCameraPort(false);
    EXPECT_EQ(ModalSeam::Count(ModalKind::Message), 1u);
    PrefForm->AutoFindColorCameraPort(true);  // silent: nothing to say
    EXPECT_EQ(ModalSeam::Count(ModalKind::Message), 1u);
}

TEST_F(PortSearchTest, StartUpSearchRunsOnceAndSilently)
{
    bool answeredLate = true;
    for (int search = 0; search < kSearches && answeredLate; ++search) {
        SimWheel wheel(6);
        Capture->ColorComPort = 4;
        // Once more, as at start-up, after a search that missed a late wheel.
        if (search > 0)
            Capture->AutoComPortTimer->SetEnabled(true);
        // The one-shot timer fires 200 ms after start-up, and the search runs
        // inside its tick; a loaded machine may dispatch it late.
        for (int waited = 0; waited < 10000 && Capture->AutoComPortTimer->Enabled(); waited += 50)
            vcl::testing::Pump(50);
        EXPECT_FALSE(Capture->AutoComPortTimer->Enabled());
        answeredLate = Capture->ColorComPort != 6u && !AnsweredWithinAProbe(wheel);
        if (answeredLate)
            continue;
        EXPECT_EQ(Capture->ColorComPort, 6u);
        EXPECT_EQ(ModalSeam::Count(ModalKind::Message), 0u);
        EXPECT_EQ(PrefForm->PortBox->Items()->Count(), 1);
    }
    EXPECT_FALSE(answeredLate) << "the machine never let the wheel answer the search in time";
}

// ---- The folder buttons -------------------------------------------------------

TEST_F(PrefFormTest, BrowseFillsTheFolderBoxOnly)
{
    const std::string folder = (dir_ / "chosen").string();
    std::filesystem::create_directories(folder);
    const String before = Capture->ImageFolder;
    UsePreferences(
        [&] {
            ModalSeam::Push(ModalAnswer::Folder(folder));
            vcl::testing::UserClick(PrefForm->Button1);
            EXPECT_EQ(PrefForm->SaveFolderEdit->Text(), folder);
            EXPECT_EQ(Capture->ImageFolder, before);  // until "Save"
            ModalSeam::Push(ModalAnswer::Cancel());
            vcl::testing::UserClick(PrefForm->Button1);
            EXPECT_EQ(PrefForm->SaveFolderEdit->Text(), folder);
        },
        PrefForm->SaveButton);
    EXPECT_EQ(Capture->ImageFolder, folder);
}

TEST_F(PrefFormTest, QuickPreferencesBrowseAppliesTheFolderAtOnce)
{
    const std::string folder = (dir_ / "series 2").string();
    std::filesystem::create_directories(folder);
    QuickPref->Show();
    ModalSeam::Push(ModalAnswer::Folder(folder));
    vcl::testing::UserClick(QuickPref->ChangeSaveBtn);
    EXPECT_EQ(Capture->ImageFolder, folder);
    EXPECT_EQ(QuickPref->SaveFolderEdit->Text(), folder);
    EXPECT_EQ(QuickPref->NextSaveLabel->Caption(), folder + "/Run 7_4000000000");
    EXPECT_EQ(Capture->SaveBaseName(), folder + "/Run 7_4000000000");

    ModalSeam::Push(ModalAnswer::Cancel());
    vcl::testing::UserClick(QuickPref->ChangeSaveBtn);
    EXPECT_EQ(Capture->ImageFolder, folder);
    const auto& r = ModalSeam::Records();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].request.kind, ModalKind::FolderChooser);
}

}  // namespace
