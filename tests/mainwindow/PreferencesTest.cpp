#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "MainWindowFixture.h"
#include "support/FileSizeLimit.h"

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

std::string Join(const Lines& lines, const char* end)
{
    std::string out;
    for (const auto& l : lines)
        out += l + end;
    return out;
}

// A complete file as the system writes it, with values away from the
// defaults so that a line that is not taken over shows.
Lines SampleLines()
{
    return {
        "/data/halvorn images",  // 1 ImageFolder
        "1",                     // 2 SaveType
        "Run 7_",                // 3 FilePrefix
        "4000000000",            // 4 FileNumber
        "0",                     // 5 AutoIncrement
        "0",                     // 6 ShowSaveDialog
        "0",                     // 7 PauseLiveOnSave
        "1",                     // 8 FlipVertical
        "1",                     // 9 FlipHorizontal
        "1",                     // 10 ExpandExposureRange
        "1234567",               // 11 SavedExposure
        "155",                   // 12 SavedGain
        "450",                   // 13 SavedGamma
        "1",                     // 14 ImageFormat
        "1",                     // 15 HotPixelCorrection
        "1",                     // 16 FastFocusMode
        "1",                     // 17 ViewGamma
        "1",                     // 18 ExposureHighlight
        "200",                   // 19 HighlightHigh
        "10",                    // 20 HighlightLow
        "1",                     // 21 SaveRawCopy
        "12",                    // 22 PreRecordFrames
        "3600",                  // 23 MaxRecordSeconds
        "1",                     // 24 EnforceMaxRecordTime
        "5",                     // 25 TimeLapseSkip
        "1",                     // 26 RotateView
        "Vexa",                  // 27 ArchiveExportAvailable
        "1",                     // 28 ShowQuickPrefs
        "1",                     // 29 MaskComposite
        "7",                     // 30 ColorComPort
        "1",                     // 31 FastScanColorSave
        "1",                     // 32 ColorModuleEnabled
        "120",                   // 33 FastScanExposureMs
        "0",                     // 34 ShowPreviewAfterSave
        "5000",                  // 35 PreviewAutoCloseMs
        "0",                     // 36 ToneMappingEnabled
        "0",                     // 37 ShowToneMappingWindow
        "0",                     // 38 ToneMappingAuto
        "0",                     // 39 ToneMappingIntensity
        "Integration",           // 40 IntegrationName
        "1",                     // 41 UseUVExposureValues
    };
}

// Every member the file holds, as text, in line order.
Lines MemberLines(const TCapture& c)
{
    auto n = [](auto v) { return std::to_string(v); };
    return {
        c.ImageFolder,
        n(c.SaveType),
        c.FilePrefix,
        n(c.FileNumber),
        n(int(c.AutoIncrement)),
        n(int(c.ShowSaveDialog)),
        n(int(c.PauseLiveOnSave)),
        n(int(c.FlipVertical)),
        n(int(c.FlipHorizontal)),
        n(int(c.ExpandExposureRange)),
        n(c.SavedExposure),
        n(c.SavedGain),
        n(c.SavedGamma),
        n(c.ImageFormat),
        n(int(c.HotPixelCorrection)),
        n(c.FastFocusMode),
        n(int(c.ViewGamma)),
        n(int(c.ExposureHighlight)),
        n(c.HighlightHigh),
        n(c.HighlightLow),
        n(int(c.SaveRawCopy)),
        n(c.PreRecordFrames),
        n(c.MaxRecordSeconds),
        n(int(c.EnforceMaxRecordTime)),
        n(c.TimeLapseSkip),
        n(int(c.RotateView)),
        c.ArchiveExportAvailable ? "Vexa" : "NOVexa",
        n(int(c.ShowQuickPrefs)),
        n(int(c.MaskComposite)),
        n(c.ColorComPort),
        n(int(c.FastScanColorSave)),
        n(int(c.ColorModuleEnabled)),
        n(c.FastScanExposureMs),
        n(int(c.ShowPreviewAfterSave)),
        n(c.PreviewAutoCloseMs),
        n(int(c.ToneMappingEnabled)),
        n(int(c.ShowToneMappingWindow)),
        n(int(c.ToneMappingAuto)),
        n(c.ToneMappingIntensity),
        c.IntegrationName,
        n(int(c.UseUVExposureValues)),
    };
}

struct LineCase {
    int line;
    const char* text;
    const char* member;
    long long expected;
};

long long MemberValue(const TCapture& c, const std::string& m)
{
    if (m == "HotPixelCorrection") return c.HotPixelCorrection;
    if (m == "MaskComposite") return c.MaskComposite;
    if (m == "ToneMappingEnabled") return c.ToneMappingEnabled;
    if (m == "ShowToneMappingWindow") return c.ShowToneMappingWindow;
    if (m == "ToneMappingAuto") return c.ToneMappingAuto;
    if (m == "ToneMappingIntensity") return c.ToneMappingIntensity;
    if (m == "FastScanExposureMs") return c.FastScanExposureMs;
    if (m == "FastScanExposure") return c.FastScanExposure;
    if (m == "PreviewAutoCloseMs") return c.PreviewAutoCloseMs;
    if (m == "MaxRecordSeconds") return c.MaxRecordSeconds;
    if (m == "PreRecordFrames") return c.PreRecordFrames;
    if (m == "TimeLapseSkip") return c.TimeLapseSkip;
    if (m == "ColorComPort") return c.ColorComPort;
    if (m == "HighlightHigh") return c.HighlightHigh;
    if (m == "ViewGamma") return c.ViewGamma;
    if (m == "FileNumber") return c.FileNumber;
    if (m == "SavedExposure") return c.SavedExposure;
    if (m == "SavedGain") return c.SavedGain;
    ADD_FAILURE() << "unknown member " << m;
    return -1;
}

// The main window alone: without a control panel the stored camera values
// are written as the members hold them.
class PreferencesTest : public MainWindowFixture {
protected:
    void SetUp() override { Start(false); }

    // The sample file with one line changed each time: once read, the
    // member named holds the value expected.
    void ExpectLineCases(std::span<const LineCase> cases)
    {
        for (const LineCase& k : cases) {
            SCOPED_TRACE(std::to_string(k.line) + " = " + k.text);
            Lines lines = SampleLines();
            lines[k.line - 1] = k.text;
            WritePrefs(Join(lines, "\r\n"));
            ASSERT_TRUE(Capture->LoadPreferences());
            EXPECT_EQ(MemberValue(*Capture, k.member), k.expected) << k.member;
        }
    }

    // The program log; the debug window that holds it is made on first use
    // and takes over what was logged before it existed.
    Lines LogLines()
    {
        if (!Debug)
            app_->CreateForm(Debug);
        Lines out;
        for (int i = 0; i < Debug->Memo1->Lines()->Count(); ++i)
            out.push_back(Debug->Memo1->Lines()->Strings(i));
        return out;
    }

    bool Logged(const std::string& part)
    {
        const Lines log = LogLines();
        return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(part) != l.npos; });
    }

    // The names in the start folder, sorted.
    Lines Entries() const
    {
        Lines names;
        for (const auto& e : fs::directory_iterator(dir_))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(PreferencesTest, WritesFortyOneCrLfLinesAndReadsThemAllBack)
{
    // Load a file of non-default values, save it, and start again from the
    // saved file: every value survives both ways.
    WritePrefs(Join(SampleLines(), "\r\n"));
    Restart(false);
    ASSERT_EQ(MemberLines(*Capture), SampleLines());

    std::filesystem::remove(PrefsPath());
    ASSERT_TRUE(Capture->SavePreferences(false));
    const std::string written = ReadPrefs();
    EXPECT_EQ(written, Join(SampleLines(), "\r\n"));
    EXPECT_EQ(PrefsLines().size(), 41u);

    Restart(false);
    EXPECT_EQ(MemberLines(*Capture), SampleLines());
    EXPECT_EQ(Capture->ExportOnSave, 1);   // line 2 = 1 with Vexa on
    EXPECT_EQ(Capture->TISSixteenBit, 1);  // format 1 with The Imaging Source
    EXPECT_EQ(Capture->FastScanExposure, 120);
    EXPECT_EQ(Capture->SaveDialog1->InitialDir(), "/data/halvorn images");
    EXPECT_EQ(Capture->SaveDialog1->FileName(), "Run 7_4000000000");
}

TEST_F(PreferencesTest, FirstCloseWithoutAFileWritesACompleteFile)
{
    EXPECT_FALSE(Capture->LoadPreferences());
    EXPECT_EQ(Capture->SavedExposure, 100000u);
    EXPECT_EQ(Capture->SavedGain, 200u);
    EXPECT_EQ(Capture->SavedGamma, 1000u);

    ASSERT_TRUE(Capture->SavePreferences(false));
    const Lines lines = PrefsLines();
    ASSERT_EQ(lines.size(), 41u);
    EXPECT_EQ(lines[10], "100000");
    EXPECT_EQ(lines[26], "Vexa");
    EXPECT_EQ(lines[39], "Integration");
    // Signed values keep their sign in the file.
    Capture->PreviewAutoCloseMs = -3;
    ASSERT_TRUE(Capture->SavePreferences(false));
    EXPECT_EQ(PrefsLines()[34], "-3");
}

TEST_F(PreferencesTest, MissingFileKeepsTheStoredValuesOfAXimeaCamera)
{
    Capture->CameraType = 1;
    Capture->SavedExposure = 5;
    Capture->Integration1->SetEnabled(false);
    EXPECT_FALSE(Capture->LoadPreferences());
    EXPECT_EQ(Capture->SavedExposure, 5u);
    EXPECT_FALSE(Capture->Integration1->Enabled());
}

TEST_F(PreferencesTest, ReadsFilesWithLineFeedsOnly)
{
    WritePrefs(Join(SampleLines(), "\n"));
    EXPECT_TRUE(Capture->LoadPreferences());
    EXPECT_EQ(MemberLines(*Capture), SampleLines());

    // A last line without its line end still counts.
    std::string bytes = Join(SampleLines(), "\n");
    bytes.pop_back();
    WritePrefs(bytes);
    Capture->UseUVExposureValues = 0;
    EXPECT_TRUE(Capture->LoadPreferences());
    EXPECT_EQ(Capture->UseUVExposureValues, 1);
}

TEST_F(PreferencesTest, AFileEndingAfterLineTwentyLeavesTheLaterDefaults)
{
    Lines lines = SampleLines();
    lines.resize(20);
    WritePrefs(Join(lines, "\r\n"));
    Restart(false);

    const TCapture& c = *Capture;
    EXPECT_EQ(c.HighlightLow, 10u);  // line 20 itself is read
    EXPECT_EQ(c.PreRecordFrames, 0);
    EXPECT_EQ(c.MaxRecordSeconds, 600);
    EXPECT_EQ(c.ArchiveExportAvailable, 1);
    EXPECT_EQ(c.ExportOnSave, 0);
    EXPECT_EQ(c.ColorComPort, 4u);
    EXPECT_EQ(c.MaskComposite, 1);
    EXPECT_EQ(c.ToneMappingEnabled, 0);
    EXPECT_EQ(c.ShowToneMappingWindow, 0);
    EXPECT_EQ(c.ToneMappingAuto, 0);
    EXPECT_EQ(c.ToneMappingIntensity, 1);
    EXPECT_EQ(c.FastScanExposureMs, 45u);
    EXPECT_EQ(c.FastScanExposure, 45);
    EXPECT_EQ(c.ShowPreviewAfterSave, 1);
    EXPECT_EQ(c.IntegrationName, "Integration");
    EXPECT_EQ(c.SaveRawCopy, 0);  // as the image-format rules left it
    EXPECT_TRUE(Logged(PrefsPath() + " ends after line 20"));
}

TEST_F(PreferencesTest, ClampsAndForcedValues)
{
    const LineCase cases[] = {
        {15, "0", "HotPixelCorrection", 1},
        {29, "0", "MaskComposite", 1},
        {36, "1", "ToneMappingEnabled", 0},
        {37, "1", "ShowToneMappingWindow", 0},
        {38, "1", "ToneMappingAuto", 0},
        {39, "5", "ToneMappingIntensity", 5},
        {39, "-8", "ToneMappingIntensity", -8},
        {33, "10", "FastScanExposureMs", 25},
        {33, "10", "FastScanExposure", 25},
        {33, "500", "FastScanExposureMs", 200},
        {33, "500", "FastScanExposure", 200},
        {33, "60", "FastScanExposure", 60},
        {35, "-1", "PreviewAutoCloseMs", 0},
        {35, "60000", "PreviewAutoCloseMs", 10000},
        {35, "10000", "PreviewAutoCloseMs", 10000},
        {23, "100000", "MaxRecordSeconds", 86399},
        {23, "-5", "MaxRecordSeconds", 0},
        {22, "41", "PreRecordFrames", 40},
        {22, "-1", "PreRecordFrames", 0},
        {25, "101", "TimeLapseSkip", 100},
        {25, "-2", "TimeLapseSkip", 0},
        {30, "70000", "ColorComPort", 70000},  // taken as read
        {19, "255", "HighlightHigh", 255},
        {17, "0", "ViewGamma", 1},  // replaced from the image format (1)
    };
    ExpectLineCases(cases);
}

TEST_F(PreferencesTest, AnUnreadableValueCostsOnlyItsOwnLine)
{
    // What the members hold before the file is read: the built-in values.
    const Lines before = MemberLines(*Capture);
    struct Case {
        int line;
        const char* text;
    };
    const Case cases[] = {
        {6, "garbage"},  // once reset exposure, gain, gamma, COM port, 20, 33 and 35
        {2, "one"},      {4, "12ab"},    {5, "2"},       {11, "1.5e6"}, {12, "loud"},
        {12, "15x"},     {13, ""},       {14, "raw"},    {19, "-"},     {22, "--5"},
        {30, "COM7"},    {33, "fast"},   {35, "0x10"},   {39, "none"},  {41, "yes"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.line) + " = '" + k.text + "'");
        fs::remove(PrefsPath());
        Restart(false);
        Lines lines = SampleLines();
        lines[k.line - 1] = k.text;
        WritePrefs(Join(lines, "\r\n"));
        ASSERT_TRUE(Capture->LoadPreferences());

        // That line's member keeps its value; every other line is read,
        // and the rules of the later lines still run.
        Lines expected = SampleLines();
        expected[k.line - 1] = before[k.line - 1];
        EXPECT_EQ(MemberLines(*Capture), expected);
        EXPECT_EQ(Capture->FastScanExposure, std::stoi(expected[32]));
        EXPECT_EQ(Capture->ExportOnSave, k.line == 2 ? 0 : 1);
        const Lines log = LogLines();
        EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                [&](const std::string& l) {
                                    return l.find("line " + std::to_string(k.line) + " of " + PrefsPath()) !=
                                           std::string::npos;
                                }),
                  1)
            << "log: " << Join(log, " | ");
    }

    // An unreadable line's clamp or forced value still runs on what the
    // member holds.
    Lines bad = SampleLines();
    for (int line : {22, 29, 33, 36})
        bad[line - 1] = "?";
    WritePrefs(Join(bad, "\r\n"));
    Capture->PreRecordFrames = 99;
    Capture->MaskComposite = 0;
    Capture->FastScanExposureMs = 7;
    Capture->ToneMappingEnabled = 1;
    ASSERT_TRUE(Capture->LoadPreferences());
    EXPECT_EQ(Capture->PreRecordFrames, 40);
    EXPECT_EQ(Capture->MaskComposite, 1);
    EXPECT_EQ(Capture->FastScanExposureMs, 25u);
    EXPECT_EQ(Capture->FastScanExposure, 25);
    EXPECT_EQ(Capture->ToneMappingEnabled, 0);
    EXPECT_EQ(Capture->UseUVExposureValues, 1);

    // The exit save then writes every intact line back as it was.
    Restart(false);
    Lines lines = SampleLines();
    lines[5] = "garbage";
    WritePrefs(Join(lines, "\r\n"));
    Restart(false);
    ASSERT_TRUE(Capture->SavePreferences(false));
    lines[5] = before[5];
    EXPECT_EQ(ReadPrefs(), Join(lines, "\r\n"));
}

TEST_F(PreferencesTest, NumbersSaturateInsteadOfWrapping)
{
    const LineCase cases[] = {
        {4, "-5", "FileNumber", 0},
        {4, "99999999999", "FileNumber", 4294967295},
        {4, "+12 files", "FileNumber", 12},
        {11, "4294967296", "SavedExposure", 4294967295},
        {12, "-155", "SavedGain", 0},
        {30, "-1", "ColorComPort", 0},
        {22, "-99999999999", "PreRecordFrames", 0},
        {23, "99999999999", "MaxRecordSeconds", 86399},
        {33, "-5", "FastScanExposureMs", 25},
        {35, "-2147483649", "PreviewAutoCloseMs", 0},
        {39, "99999999999", "ToneMappingIntensity", 2147483647},
        {39, "-99999999999", "ToneMappingIntensity", -2147483648LL},
    };
    ExpectLineCases(cases);
}

TEST_F(PreferencesTest, LinesEndingInCrAloneReadAsWellAsLfAndCrLf)
{
    for (const char* end : {"\r\n", "\n", "\r"}) {
        SCOPED_TRACE(end[0] == '\r' && end[1] ? "CR LF" : (end[0] == '\r' ? "CR" : "LF"));
        Lines lines = SampleLines();
        lines[2] = "";  // an empty text keeps its own line
        WritePrefs(Join(lines, end));
        Restart(false);
        EXPECT_EQ(MemberLines(*Capture), lines);
    }
}

TEST_F(PreferencesTest, TextValuesCannotSplitTheFile)
{
    WritePrefs(Join(SampleLines(), "\r\n"));
    Restart(false);
    Capture->ImageFolder = "/data/run\r\n7";
    Capture->FilePrefix = "Plate\r_";
    Capture->IntegrationName = "Integ\nration";
    ASSERT_TRUE(Capture->SavePreferences(false));
    const Lines written = PrefsLines();
    ASSERT_EQ(written.size(), 41u);
    for (const std::string& l : written)
        EXPECT_EQ(l.find_first_of("\r\n"), std::string::npos) << l;
    EXPECT_EQ(written[0], "/data/run7");
    EXPECT_EQ(written[2], "Plate_");
    EXPECT_EQ(written[39], "Integration");

    // Every later line is still where it belongs.
    Restart(false);
    Lines expected = SampleLines();
    expected[0] = "/data/run7";
    expected[2] = "Plate_";
    EXPECT_EQ(MemberLines(*Capture), expected);
}

TEST_F(PreferencesTest, OnlyARegularFileOfSaneSizeIsRead)
{
    const std::string sample = Join(SampleLines(), "\r\n");
    // The sample with a 42nd line that brings it to `size` bytes.
    const auto padded = [&](std::size_t size) { return sample + std::string(size - sample.size(), 'x'); };
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* refusal;  // nullptr: read
    };
    const Case cases[] = {
        // Opening a FIFO with no writer would wait for ever.
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(PrefsPath().c_str(), 0600), 0); }, "not a regular file"},
        {"a device", [&] { fs::create_symlink("/dev/zero", PrefsPath()); }, "not a regular file"},
        {"a folder", [&] { fs::create_directory(PrefsPath()); }, "not a regular file"},
        {"over 64 KiB", [&] { WritePrefs(padded(64 * 1024 + 1)); }, "larger than 64 KiB"},
        {"64 KiB", [&] { WritePrefs(padded(64 * 1024)); }, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        fs::remove_all(PrefsPath());
        k.make();
        Restart(false);
        if (k.refusal) {
            // As on a first start.
            EXPECT_EQ(Capture->SavedExposure, 100000u);
            EXPECT_NE(Capture->ImageFolder, SampleLines()[0]);
            EXPECT_EQ(Capture->FileNumber, 0u);
            EXPECT_TRUE(Logged("Preferences not read from " + PrefsPath() + " (" + k.refusal + ")"))
                << Join(LogLines(), " | ");
            EXPECT_FALSE(Capture->LoadPreferences());
        } else {
            EXPECT_EQ(MemberLines(*Capture), SampleLines());
            EXPECT_TRUE(Capture->LoadPreferences());
        }
    }
    fs::remove_all(PrefsPath());
}

TEST_F(PreferencesTest, TheStartFolderIsTakenWholeOrTheFileStaysOutOfTheRoot)
{
    // Far past the 260 bytes of a fixed buffer.
    fs::path deep = dir_;
    for (char c : {'a', 'b', 'c', 'd', 'e'})
        deep /= std::string(200, c);
    fs::create_directories(deep);
    win::SetCurrentDirectorySource([d = deep.string()] { return d; });
    Restart(false);
    EXPECT_EQ(Capture->StartDirectory, deep.string());
    ASSERT_TRUE(Capture->SavePreferences(false));
    EXPECT_TRUE(fs::is_regular_file(deep / "preferences.ini"));

    // No start folder to be had: the log says so and the file is kept in
    // the current folder, never in "/".
    const bool rootHadOne = fs::exists("/preferences.ini");
    const fs::path previous = fs::current_path();
    fs::current_path(dir_);
    win::SetCurrentDirectorySource([] { return std::string(); });
    Restart(false);
    EXPECT_EQ(Capture->StartDirectory, "");
    EXPECT_TRUE(Logged("Start folder unknown"));
    const bool saved = Capture->SavePreferences(false);
    fs::current_path(previous);
    win::SetCurrentDirectorySource([d = dir_.string()] { return d; });
    EXPECT_TRUE(saved);
    EXPECT_TRUE(fs::is_regular_file(dir_ / "preferences.ini"));
    EXPECT_EQ(fs::exists("/preferences.ini"), rootHadOne);
}

TEST_F(PreferencesTest, ArchiveExportComesOnlyFromTheExactWordVexa)
{
    struct Case {
        const char* line2;
        const char* line27;
        int available;
        int exportOnSave;
    };
    const Case cases[] = {
        {"1", "Vexa", 1, 1},  {"0", "Vexa", 1, 0},   {"1", "NOVexa", 0, 0},
        {"1", "vexa", 0, 0},  {"1", "VEXA", 0, 0},   {"1", "", 0, 0},
        {"1", "  Vexa  ", 1, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string("line 27 '") + k.line27 + "', line 2 " + k.line2);
        Lines lines = SampleLines();
        lines[1] = k.line2;
        lines[26] = k.line27;
        WritePrefs(Join(lines, "\r\n"));
        Capture->ExportOnSave = 0;
        Capture->ArchiveExportAvailable = 1 - k.available;
        ASSERT_TRUE(Capture->LoadPreferences());
        EXPECT_EQ(Capture->ArchiveExportAvailable, k.available);
        EXPECT_EQ(Capture->ExportOnSave, k.exportOnSave);
        // The lines after it stay in place, an empty line 27 included.
        EXPECT_EQ(Capture->ColorComPort, 7u);
        EXPECT_EQ(Capture->UseUVExposureValues, 1);
    }
}

TEST_F(PreferencesTest, IntegrationNameFromTheFile)
{
    struct Case {
        const char* line40;
        const char* expected;
    };
    // A short text restores the system's word; a longer one is not taken.
    const Case cases[] = {{"ab", "Integration"}, {"", "Integration"}, {"Stacking", "Summing"}};
    for (const Case& k : cases) {
        Lines lines = SampleLines();
        lines[39] = k.line40;
        WritePrefs(Join(lines, "\r\n"));
        Capture->IntegrationName = "Summing";
        ASSERT_TRUE(Capture->LoadPreferences());
        EXPECT_EQ(Capture->IntegrationName, k.expected) << k.line40;
    }
}

TEST_F(PreferencesTest, ImageFormatRules)
{
    struct Case {
        const char* name;
        int cameraType;
        const char* line14;
        const char* line21;  // nullptr: the file ends after line 20
        std::uint32_t format;
        int rawCopy;
        int sixteenBit;          // -1: left as it was
        std::uint32_t bitDepth;  // preset 12: The Imaging Source leaves it
        int viewGamma;
    };
    const Case cases[] = {
        {"TIS raw 8 comes back as mono 8", 2, "2", nullptr, 0, 0, 0, 12, 1},
        {"TIS raw 16 comes back as mono 8", 2, "3", nullptr, 0, 0, 0, 12, 1},
        {"TIS 16 bit", 2, "1", nullptr, 1, 0, 1, 12, 1},
        {"TIS raw and mono 16 is not taken", 2, "5", nullptr, 0, 0, 0, 12, 1},
        {"Ximea raw 16", 1, "3", nullptr, 3, 0, -1, 16, 0},
        {"Ximea raw 8", 1, "2", nullptr, 2, 0, -1, 8, 0},
        {"Ximea raw and mono 8", 1, "4", nullptr, 0, 1, -1, 8, 1},
        {"Ximea raw and mono 16", 1, "5", nullptr, 1, 1, -1, 16, 1},
        {"Ximea unknown format", 1, "9", nullptr, 0, 0, -1, 8, 1},
        {"Ximea mono 16", 1, "1", nullptr, 1, 0, 1, 16, 1},
        {"line 21 wins over the rules", 1, "4", "0", 0, 0, -1, 8, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Lines lines = SampleLines();
        lines[13] = k.line14;
        if (k.line21)
            lines[20] = k.line21;
        else
            lines.resize(20);
        WritePrefs(Join(lines, "\r\n"));
        Capture->CameraType = k.cameraType;
        Capture->BitDepth = 12;
        Capture->TISSixteenBit = 7;
        Capture->SaveRawCopy = 7;
        Capture->Integration1->SetVisible(false);
        Capture->Integration1->SetEnabled(false);
        ASSERT_TRUE(Capture->LoadPreferences());
        EXPECT_EQ(Capture->ImageFormat, k.format);
        EXPECT_EQ(Capture->SaveRawCopy, k.rawCopy);
        EXPECT_EQ(Capture->TISSixteenBit, k.sixteenBit < 0 ? 7 : k.sixteenBit);
        EXPECT_EQ(Capture->BitDepth, k.bitDepth);
        EXPECT_EQ(Capture->ViewGamma, k.viewGamma);
        // Enabled again, and still hidden.
        EXPECT_TRUE(Capture->Integration1->Enabled());
        EXPECT_FALSE(Capture->Integration1->Visible());
    }
}

TEST_F(PreferencesTest, RawAndMonochromeSixteenReadsBackWithItsRawCopy)
{
    // Saved as line 14 = 1 with line 21 = 1 at the first start (The Imaging
    // Source tried first).
    Capture->ImageFormat = 1;
    Capture->SaveRawCopy = 1;
    ASSERT_TRUE(Capture->SavePreferences(false));
    Restart(false);
    EXPECT_EQ(Capture->ImageFormat, 1u);
    EXPECT_EQ(Capture->SaveRawCopy, 1);
}

TEST_F(PreferencesTest, HighlightPaletteIsRebuiltForTheStoredLimits)
{
    WritePrefs(Join(SampleLines(), "\r\n"));
    Restart(false);
    PALETTEENTRY entries[256];
    ASSERT_EQ(GetPaletteEntries(Capture->HighlightPalette, 0, 256, entries), 256u);
    EXPECT_EQ(entries[9].peBlue, 8 + 96);  // below the low limit 10
    EXPECT_EQ(entries[10].peRed, 9);       // grey from the low limit on
    EXPECT_EQ(entries[201].peRed, (200 + 192) % 256);
}

TEST_F(PreferencesTest, AFailedSaveLeavesThePreviousFileAndNothingElse)
{
    struct Case {
        const char* name;
        std::function<void()> block;  // makes the save fail
        const char* reason;           // in the log line
    };
    const Case cases[] = {
        // A folder holds the file's name: it is never swapped for the file.
        {"a folder in the file's place",
         [&] {
             fs::remove(PrefsPath());
             fs::create_directories(dir_ / "preferences.ini" / "inside");
         },
         "not a regular file"},
        // The start folder has gone: not even the temporary file can be made.
        {"a missing start folder", [&] { Capture->StartDirectory = (dir_ / "gone").string(); }, "cannot create"},
        // The disk fills up while the file is written.
        {"a full disk", {}, "write"},
    };
    const std::string before = Join(SampleLines(), "\r\n");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        fs::remove_all(PrefsPath());
        WritePrefs(before);
        if (k.block)
            k.block();
        const Lines entriesBefore = Entries();
        vcl::ModalSeam::ClearRecords();
        vcl::ModalSeam::Push(vcl::ModalAnswer::Button(IDOK));
        Capture->FileNumber = 31;
        bool saved = true;
        {
            std::optional<FileSizeLimit> full;
            if (!k.block)
                full.emplace(16);
            saved = Capture->SavePreferences(false);
        }
        EXPECT_FALSE(saved);
        EXPECT_EQ(vcl::ModalSeam::Count(vcl::ModalKind::Message, "Error saving preferences"), 1u);
        EXPECT_EQ(vcl::ModalSeam::Records().size(), 1u);
        EXPECT_EQ(Capture->FileNumber, 31u);
        // The previous file as it was, and no temporary file left.
        EXPECT_EQ(Entries(), entriesBefore);
        if (fs::is_regular_file(PrefsPath())) {
            EXPECT_EQ(ReadPrefs(), before);
        }
        // The log names the file and the reason.
        const std::string line = LogLines().back();
        EXPECT_NE(line.find("Error saving preferences to "), std::string::npos) << line;
        EXPECT_NE(line.find("/preferences.ini: "), std::string::npos) << line;
        EXPECT_NE(line.find(k.reason), std::string::npos) << line;
        Capture->StartDirectory = dir_.string();
    }

    // Nothing of a failed save stands in the way of the next.
    fs::remove_all(PrefsPath());
    ASSERT_TRUE(Capture->SavePreferences(false));
    EXPECT_EQ(PrefsLines().size(), 41u);
    EXPECT_EQ(Entries(), Lines{"preferences.ini"});
}

// With the control panel: what the save takes from it.
class PreferencesWithPanelTest : public MainWindowFixture {};

// Before a camera has put the stored values on the sliders they hold the
// form's own values: the save keeps the stored ones, whatever the sliders
// and the "x30" box say.
TEST_F(PreferencesWithPanelTest, WithoutACameraStartTheStoredValuesStay)
{
    ASSERT_NE(SetupAlt, nullptr);
    Capture->ExpandExposureRange = 1;
    Capture->SavedExposure = 250000;
    Capture->SavedGain = 60;
    Capture->SavedGamma = 1500;
    SetupAlt->AbVExposureSlider->SetValue(0.4);
    SetupAlt->AbVGainSlider->SetValue(20.0);
    ASSERT_FALSE(SetupAlt->CheckBox2->Checked());
    Capture->LoadSavedCameraSettings();  // no camera: changes nothing
    ASSERT_TRUE(Capture->SavePreferences(false));
    const Lines lines = PrefsLines();
    ASSERT_EQ(lines.size(), 41u);
    EXPECT_EQ((Lines{lines[9], lines[10], lines[11], lines[12]}), (Lines{"1", "250000", "60", "1500"}));
    EXPECT_EQ(Capture->SavedExposure, 250000u);
}

TEST_F(PreferencesWithPanelTest, SaveTakesTheControlPanelsValues)
{
    ASSERT_NE(SetupAlt, nullptr);
    Capture->CameraSettingsOnPanel = 1;  // as a camera start leaves it
    SetupAlt->CheckBox2->SetChecked(true);
    SetupAlt->AbVExposureSlider->SetValue(0.4);
    SetupAlt->AbVGainSlider->SetValue(2.0);
    SetupAlt->GammaVSlider->SetValue(0.7);
    Capture->FastScanExposure = 60;
    ASSERT_TRUE(Capture->SavePreferences(false));
    EXPECT_EQ(Capture->ExpandExposureRange, 1);
    // The sliders snap to their steps; the stored values follow them to
    // within one unit.
    EXPECT_NEAR(Capture->SavedExposure, 400000, 1);
    EXPECT_NEAR(Capture->SavedGain, 20, 1);
    EXPECT_NEAR(Capture->SavedGamma, 700, 1);
    EXPECT_EQ(Capture->FastScanExposureMs, 60u);
    const Lines lines = PrefsLines();
    ASSERT_EQ(lines.size(), 41u);
    EXPECT_EQ(lines[9], "1");
    EXPECT_EQ(lines[10], std::to_string(Capture->SavedExposure));
    EXPECT_EQ(lines[11], std::to_string(Capture->SavedGain));
    EXPECT_EQ(lines[12], std::to_string(Capture->SavedGamma));
    EXPECT_EQ(lines[32], "60");
}

TEST_F(PreferencesWithPanelTest, FastScanStoresTheFullResolutionExposure)
{
    struct Case {
        const char* name;
        int cameraType;
        int mode;
        double slider;
        int fastScanGain;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"0.024 s rounds up to three steps of 1/120 s", 2, 1, 0.004, 6, 25000},
        {"below half a step: the 1/120 s floor", 2, 1, 0.0001, 6, 8333},
        {"0.9 s x 6 is 648 steps", 2, 1, 0.9, 6, 5400000},
        {"at most 30 s", 2, 1, 0.9, 255, 30000000},
        {"below half a step rounds down", 2, 1, 0.002, 6, 8333},
        {"full resolution stores the slider", 2, 0, 0.004, 6, 4000},
        {"a Ximea camera stores the slider", 1, 1, 0.004, 6, 4000},
    };
    // The 1 s range of The Imaging Source: steps of 1 ms.
    TAbVSlider* slider = SetupAlt->AbVExposureSlider;
    slider->SetDigitalFrom(1);
    slider->SetDigitalTo(1001);
    slider->SetValueTo(1.0);
    Capture->CameraSettingsOnPanel = 1;  // as a camera start leaves it
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The mode is chosen while no camera runs, so that no mode switch acts.
        Capture->CameraRunning = 0;
        Capture->CameraType = k.cameraType;
        SetupAlt->RadioGroup1->SetItemIndex(k.mode);
        SetupAlt->AbVExposureSlider->SetValue(k.slider);
        Capture->FastScanGain = k.fastScanGain;
        ASSERT_TRUE(Capture->SavePreferences(false));
        EXPECT_EQ(Capture->SavedExposure, k.expected);
    }
}

}  // namespace
