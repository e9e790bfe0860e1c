/*
 * Test support for running the whole program inside one test. Pictures from TIFF files, raw
 * frames, QImages or the main window's view are brought to one grey-sample form, then summarised
 * by quarters, compared byte by byte, or matched against the simulated scene to tell which way up
 * they are. The fixture gives each test its own temporary start and image folders, resets the
 * camera simulators at both ends and restores HALVORN_CAMERAS. Run arms a zero-delay timer and
 * enters HalvornMain, so the road runs inside the program's message loop. The helpers it calls
 * either pump that loop while waiting or drive the windows through the vcl testing and modal
 * seams.
 */
#include "ProgramFixture.h"

#include <QImage>
#include <QTimer>

#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cctype>
#include <cstdarg>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <utility>
#include <unistd.h>

#include "app/DebugForm.h"
#include "app/WinMain.h"
#include "app/digitallumora.h"
#include "camera/GrabThreads.h"
#include "platform/tisgrabber/tisSim.h"
#include "platform/vcl/Testing.h"
#include "platform/xiapi/CameraSim.h"
#include "platform/xiapi/xiSim.h"
#include "windows/PrefFrm.h"
#include "windows/RecordFrm.h"
#include "windows/SetupAltForm.h"

namespace program {

// ---- Picture ------------------------------------------------------------------------------

PictureSummary Picture::Summarize() const
{
    PictureSummary out;
    // An empty picture returns a default summary with no quarters filled in.
    if (samples.empty())
        return out;
    // The quarter index is top + half: 0 is top left, 1 top right, 2 bottom left and 3 bottom
    // right, the order ExpectLit names them in.
    std::array<double, 4> sums{};
    std::array<double, 4> zeros{};
    std::uint16_t low = samples[0];
    std::uint16_t high = samples[0];
    const std::uint32_t midX = width / 2;
    const std::uint32_t midY = height / 2;
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint16_t* row = samples.data() + std::size_t(y) * width;
        // Rows from midY down belong to the lower quarters. With an odd height the lower half gets
        // the extra row: height 5 gives midY 2, so rows 2 to 4 are lower.
        const int top = y < midY ? 0 : 2;
        for (int half = 0; half < 2; ++half) {
            const std::uint32_t from = half == 0 ? 0 : midX;
            const std::uint32_t to = half == 0 ? midX : width;
            // Each row's half is summed in 64 bits before it is added to the double total.
            std::uint64_t sum = 0;
            std::uint32_t zero = 0;
            std::uint16_t bits = 0;
            for (std::uint32_t x = from; x < to; ++x) {
                const std::uint16_t v = row[x];
                sum += v;
                zero += v == 0;
                // ORing every sample makes bitsUsed hold each bit position set anywhere; samples
                // 0x0010 and 0x0F00 give 0x0F10.
                bits |= v;
                low = std::min(low, v);
                high = std::max(high, v);
            }
            out.bitsUsed |= bits;
            sums[top + half] += static_cast<double>(sum);
            zeros[top + half] += zero;
        }
    }
    // The areas repeat the split above: width 5 gives 2 left and 3 right columns. With width or
    // height below 2, a quarter has area 0, mean 0 and zero share 1, so ExpectLit fails it.
    const double left = width / 2;
    const double right = width - width / 2;
    const double upper = height / 2;
    const double lower = height - height / 2;
    const std::array<double, 4> sizes = {left * upper, right * upper, left * lower, right * lower};
    for (int q = 0; q < 4; ++q) {
        out.quarterMeans[q] = sizes[q] > 0 ? sums[q] / sizes[q] : 0.0;
        out.quarterZeroShares[q] = sizes[q] > 0 ? zeros[q] / sizes[q] : 1.0;
    }
    out.min = low;
    out.max = high;
    return out;
}

// Averages samples in cols by rows blocks, sending pixel x to block x*cols/width. Width 10 in 4
// columns gives blocks of 3, 2, 3 and 2 pixels (x 0..2, 3..4, 5..7, 8..9).
std::vector<double> Picture::Grid(int cols, int rows) const
{
    std::vector<double> sums(std::size_t(cols) * rows, 0.0);
    std::vector<double> counts(sums.size(), 0.0);
    // An empty picture gives all zeros. A block that no pixel falls in, as when cols exceeds
    // width, also stays 0.
    if (width == 0 || height == 0)
        return sums;
    std::vector<int> column(width);
    for (std::uint32_t x = 0; x < width; ++x)
        column[x] = static_cast<int>(std::uint64_t{x} * cols / width);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::size_t base = std::size_t(std::uint64_t{y} * rows / height) * cols;
        const std::uint16_t* row = samples.data() + std::size_t(y) * width;
        for (std::uint32_t x = 0; x < width; ++x) {
            sums[base + column[x]] += row[x];
            counts[base + column[x]] += 1.0;
        }
    }
    for (std::size_t i = 0; i < sums.size(); ++i)
        sums[i] = counts[i] > 0 ? sums[i] / counts[i] : 0.0;
    return sums;
}

// Keeps the low byte of each sample, so a 16-bit sample 0x1234 becomes 0x34.
std::vector<std::uint8_t> Picture::Bytes() const
{
    std::vector<std::uint8_t> out(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        out[i] = static_cast<std::uint8_t>(samples[i]);
    return out;
}

// Counts unequal positions plus the difference in length: 10 samples against 12 bytes with one
// mismatch gives 3. Samples are compared whole, so a 16-bit sample 0x0134 differs from the byte
// 0x34.
std::size_t Picture::Differing(const std::vector<std::uint8_t>& expected) const
{
    const std::size_t common = std::min(samples.size(), expected.size());
    std::size_t differing = std::max(samples.size(), expected.size()) - common;
    for (std::size_t i = 0; i < common; ++i)
        differing += samples[i] != expected[i];
    return differing;
}

// Reads little-endian byte pairs, so bytes 0x34, 0x12 give 0x1234. Any size other than
// 2*width*height leaves samples empty and sets error, while width and height are still filled in.
Picture GreyPicture16(const std::vector<std::uint8_t>& samples, std::uint32_t width, std::uint32_t height)
{
    Picture p;
    p.width = width;
    p.height = height;
    p.bitsPerSample = 16;
    p.samplesPerPixel = 1;
    const std::size_t n = std::size_t(width) * height;
    if (samples.size() != 2 * n) {
        p.error = "frame of " + std::to_string(samples.size()) + " bytes";
        return p;
    }
    p.samples.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        p.samples[i] = static_cast<std::uint16_t>(samples[2 * i] | samples[2 * i + 1] << 8);
    return p;
}

Picture GreyPicture(const QImage& image)
{
    Picture p;
    if (image.isNull()) {
        p.error = "no image";
        return p;
    }
    p.width = static_cast<std::uint32_t>(image.width());
    p.height = static_cast<std::uint32_t>(image.height());
    p.bitsPerSample = 8;
    p.samplesPerPixel = 1;
    p.samples.resize(std::size_t(p.width) * p.height);
    std::uint16_t* out = p.samples.data();
    // An indexed image is read through a 256-entry grey table built once, instead of calling
    // pixel() for every sample.
    if (image.format() == QImage::Format_Indexed8) {
        // What pixel() gives for an index: its table entry, 0 past the table.
        const QList<QRgb> table = image.colorTable();
        std::array<std::uint16_t, 256> grey{};
        for (std::size_t i = 0; i < grey.size() && i < std::size_t(table.size()); ++i)
            grey[i] = static_cast<std::uint16_t>(qGray(table[qsizetype(i)]));
        for (int y = 0; y < image.height(); ++y) {
            const uchar* row = image.constScanLine(y);
            for (int x = 0; x < image.width(); ++x)
                *out++ = grey[row[x]];
        }
    } else {
        // Every other format goes pixel by pixel through pixel() and qGray.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                *out++ = static_cast<std::uint16_t>(qGray(image.pixel(x, y)));
    }
    return p;
}

// Needs 2*count bytes. Each little-endian pair is shifted right by shift, then only the low 8 bits
// are kept. Shift 4 turns 0x0FF0 into 0xFF, and shift 0 keeps just the low byte.
std::vector<std::uint8_t> EightBitSamples(const std::uint8_t* samples, std::size_t count, int shift)
{
    std::vector<std::uint8_t> out(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<std::uint8_t>((samples[2 * i] | samples[2 * i + 1] << 8) >> shift);
    return out;
}

Picture GreyPicture(const std::vector<std::uint8_t>& samples, std::uint32_t width, std::uint32_t height)
{
    Picture p;
    p.width = width;
    p.height = height;
    p.bitsPerSample = 8;
    p.samplesPerPixel = 1;
    // The samples are copied even when their number disagrees with width*height; only error
    // records the mismatch.
    p.samples.assign(samples.begin(), samples.end());
    if (samples.size() != std::size_t(width) * height)
        p.error = "frame of " + std::to_string(samples.size()) + " bytes";
    return p;
}

Picture BitmapPicture(const win::Dib* dib)
{
    Picture p;
    // Only an 8-bit DIB with positive width and height is accepted. Rows are copied in the order
    // Row(y) gives them.
    if (!dib || dib->BitsPerPixel() != 8 || dib->Width() <= 0 || dib->Height() <= 0) {
        p.error = "no 8-bit picture";
        return p;
    }
    p.width = static_cast<std::uint32_t>(dib->Width());
    p.height = static_cast<std::uint32_t>(dib->Height());
    p.bitsPerSample = 8;
    p.samplesPerPixel = 1;
    p.samples.resize(std::size_t(p.width) * p.height);
    for (std::uint32_t y = 0; y < p.height; ++y) {
        const std::uint8_t* row = dib->Row(static_cast<int>(y));
        std::copy(row, row + p.width, p.samples.begin() + std::ptrdiff_t(std::size_t(y) * p.width));
    }
    return p;
}

// ---- Reading TIFF files with libtiff ---------------------------------------------------

namespace {

// libtiff error handler that appends each message, prefixed by its module when there is one, to
// the std::string passed as user data, joined with "; ". Messages longer than 511 characters are
// cut.
int CollectTiffMessage(TIFF*, void* user, const char* module, const char* format, va_list args)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    auto* messages = static_cast<std::string*>(user);
    if (!messages->empty())
        *messages += "; ";
    *messages += (module ? std::string(module) + ": " : std::string()) + text;
    return 1;
}

}  // namespace

Picture ReadTiff(const std::filesystem::path& file)
{
    Picture p;
    std::string messages;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    // Routes libtiff's errors into messages, so open and row failures carry libtiff's text in
    // error.
    TIFFOpenOptionsSetErrorHandlerExtR(options, CollectTiffMessage, &messages);
    TIFF* tif = TIFFOpenExt(file.c_str(), "r", options);
    TIFFOpenOptionsFree(options);
    if (!tif) {
        p.error = "cannot open " + file.string() + (messages.empty() ? "" : " (" + messages + ")");
        return p;
    }
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bits = 0;
    std::uint16_t spp = 0;
    std::uint16_t orientation = 0;
    std::uint16_t planar = 0;
    // Width and length are read without defaults, so a missing tag leaves 0 and an empty sample
    // array.
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    // The defaulted reads fill in TIFF's default value wherever a tag is absent.
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    p.width = width;
    p.height = height;
    p.bitsPerSample = bits;
    p.samplesPerPixel = spp;
    p.orientation = orientation;
    // Only a single contiguous grey channel of 8 or 16 bits is read. Anything else returns the
    // header fields with error set and no samples, so the caller can still report what the file
    // holds.
    if (spp != 1 || (bits != 8 && bits != 16) || planar != PLANARCONFIG_CONTIG) {
        p.error = file.string() + ": not an 8- or 16-bit grey image (" + std::to_string(spp) + " samples of " +
                  std::to_string(bits) + " bits)";
        TIFFClose(tif);
        return p;
    }
    p.samples.resize(std::size_t(width) * height);
    std::vector<std::uint8_t> line(static_cast<std::size_t>(TIFFScanlineSize(tif)));
    // Stops at the first unreadable row. Rows read before it keep their samples, and later rows
    // stay 0.
    for (std::uint32_t y = 0; y < height && p.error.empty(); ++y) {
        if (TIFFReadScanline(tif, line.data(), y) != 1) {
            p.error = file.string() + ": row " + std::to_string(y) + " unreadable (" + messages + ")";
            break;
        }
        std::uint16_t* out = p.samples.data() + std::size_t(y) * width;
        if (bits == 8) {
            // 8-bit bytes are widened one by one into the 16-bit samples.
            std::copy(line.begin(), line.begin() + width, out);
        } else {
            // libtiff hands 16-bit samples over in host order.
            std::memcpy(out, line.data(), std::size_t(width) * 2);
        }
    }
    TIFFClose(tif);
    return p;
}

// ---- Which way up ----------------------------------------------------------------------------

namespace {

constexpr int kGridCols = 16;
constexpr int kGridRows = 12;

// Returns the grid as it looks after turn: each cell takes the cell mirrored in row, column or
// both. For Rotate180, cell (0,0) takes cell (11,15).
std::vector<double> Turned(const std::vector<double>& grid, Turn turn)
{
    std::vector<double> out(grid.size());
    for (int r = 0; r < kGridRows; ++r)
        for (int c = 0; c < kGridCols; ++c) {
            const bool v = turn == Turn::FlipVertical || turn == Turn::Rotate180;
            const bool h = turn == Turn::FlipHorizontal || turn == Turn::Rotate180;
            const int sr = v ? kGridRows - 1 - r : r;
            const int sc = h ? kGridCols - 1 - c : c;
            out[std::size_t(r) * kGridCols + c] = grid[std::size_t(sr) * kGridCols + sc];
        }
    return out;
}

// Pearson correlation of two equal-length grids, between -1 and 1. When either grid is flat it has
// no spread, and the result is 0 instead of a division by zero.
double Correlation(const std::vector<double>& a, const std::vector<double>& b)
{
    const double n = static_cast<double>(a.size());
    double ma = 0;
    double mb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        ma += a[i];
        mb += b[i];
    }
    ma /= n;
    mb /= n;
    double sab = 0;
    double saa = 0;
    double sbb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    return saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0.0;
}

}  // namespace

const char* TurnName(Turn turn)
{
    switch (turn) {
    case Turn::None: return "as the sensor sees it";
    case Turn::FlipVertical: return "flipped vertically";
    case Turn::FlipHorizontal: return "flipped horizontally";
    case Turn::Rotate180: return "turned by 180 degrees";
    }
    // Reached only for a value outside the four named turns.
    return "?";
}

std::ostream& operator<<(std::ostream& out, Turn turn)
{
    return out << TurnName(turn);
}

// Renders the simulated sensor scene for the same window, binning and offset, then averages both
// it and the picture onto 16 by 12 grids. The turn chosen is whichever of the four turns of the
// scene correlates best with the picture.
SceneMatch MatchScene(const Picture& picture, camsim::Sensor sensor, int binning, int x0, int y0)
{
    SceneMatch match;
    // An empty picture returns the default SceneMatch unchanged.
    if (picture.width == 0 || picture.height == 0)
        return match;
    // The scene at a coarse step: block means need no more.
    camsim::RenderJob job;
    job.sensor = sensor;
    job.binning = binning;
    job.x0 = x0;
    job.y0 = y0;
    job.width = static_cast<int>(picture.width);
    job.height = static_cast<int>(picture.height);
    job.step = 8;
    job.bytesPerSample = 2;
    Picture scene;
    scene.width = static_cast<std::uint32_t>(camsim::OutputWidth(job));
    // At step 8 the rendered scene is smaller than the picture, so the shared grid is what lets
    // the two be compared cell by cell.
    scene.height = static_cast<std::uint32_t>(camsim::OutputHeight(job));
    scene.samples.resize(std::size_t(scene.width) * scene.height);
    // The 16-bit sample vector is handed over as bytes, matching bytesPerSample 2.
    camsim::RenderFrame(job, reinterpret_cast<std::uint8_t*>(scene.samples.data()));

    const std::vector<double> seen = picture.Grid(kGridCols, kGridRows);
    const std::vector<double> truth = scene.Grid(kGridCols, kGridRows);
    // -2 lies below any correlation, so the first turn always takes the lead. A later turn
    // replaces it only when strictly higher, so ties keep the earlier turn in the order None,
    // vertical, horizontal, 180.
    match.correlation = -2.0;
    for (Turn t : {Turn::None, Turn::FlipVertical, Turn::FlipHorizontal, Turn::Rotate180}) {
        const double c = Correlation(seen, Turned(truth, t));
        if (c > match.correlation) {
            match.correlation = c;
            match.turn = t;
        }
    }
    return match;
}

// ---- The fixture ---------------------------------------------------------------------------

namespace {

// Turns every non-alphanumeric character into '_', so that suite and test names, including those
// with '/', can be used in a folder name.
std::string SafeName(std::string name)
{
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

}  // namespace

ProgramFixture::ProgramFixture()
    : clock_(std::make_unique<win::FakeClock>()),
      script_([](const String& failure) { ADD_FAILURE() << "modal seam: " << failure; })
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The folder name joins the process id with the suite and test names, so separate processes
    // and tests do not share folders. Any leftover folder of the same name is removed first.
    root_ = std::filesystem::temp_directory_path() /
            ("halvorn-program-" + std::to_string(::getpid()) + "-" + SafeName(info->test_suite_name()) + "-" +
             SafeName(info->name()));
    start_ = root_ / "start";
    images_ = root_ / "images";
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(start_);
    std::filesystem::create_directories(images_);
    const std::string start = start_.string();
    // The lambda captures a copy of the path string, which the program then sees as its current
    // directory.
    win::SetCurrentDirectorySource([start] { return start; });
    // Resetting all three simulators keeps an earlier test's cameras and failures out of this one.
    camsim::ResetShared();
    xisim::Reset();
    tissim::Reset();
}

// Undoes the constructor and UseCameras. The environment is restored only if UseCameras changed
// it, and removal takes an error_code so a failed cleanup cannot throw from the destructor.
ProgramFixture::~ProgramFixture()
{
    xisim::Reset();
    tissim::Reset();
    camsim::ResetShared();
    win::SetCurrentDirectorySource({});
    if (camerasSet_) {
        if (camerasBefore_)
            ::setenv("HALVORN_CAMERAS", camerasBefore_->c_str(), 1);
        else
            ::unsetenv("HALVORN_CAMERAS");
    }
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

void ProgramFixture::UseCameras(const std::string& cameras)
{
    // The original value is remembered only on the first call, so the destructor brings back the
    // value from before the test, however many calls came in between.
    if (!camerasSet_) {
        const char* before = std::getenv("HALVORN_CAMERAS");
        if (before)
            camerasBefore_ = std::string(before);
        camerasSet_ = true;
    }
    ::setenv("HALVORN_CAMERAS", cameras.c_str(), 1);
    // The simulators take the attached cameras from the environment again.
    xisim::Reset();
    tissim::Reset();
}

void ProgramFixture::WritePrefs(const PrefsFile& prefs) const
{
    WritePrefsBytes(prefs.Bytes());
}

void ProgramFixture::WritePrefsBytes(const std::string& bytes) const
{
    // trunc replaces any existing file, and binary mode writes the line ends exactly as given, CR
    // LF from Bytes().
    std::ofstream out(PrefsPath(), std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Later runs see folder as their current directory. The fixture neither creates this folder nor
// removes it, since the destructor removes only root_.
void ProgramFixture::UseStartFolder(const std::filesystem::path& folder)
{
    start_ = folder;
    const std::string start = start_.string();
    win::SetCurrentDirectorySource([start] { return start; });
}

void ProgramFixture::UseRealClock()
{
    // Destroys the fake clock made in the constructor; nothing here makes a new one for later runs
    // in the test.
    clock_.reset();
}

int ProgramFixture::Run(const std::function<void()>& road)
{
    ++runs_;
    // Exception records already present belong to earlier runs and are skipped below.
    const std::size_t exceptionsBefore = vcl::ModalSeam::Count(vcl::ModalKind::Exception);
    bool reached = false;
    // Owned here: a run that never reaches its loop leaves nothing behind
    // for a later one.
    QTimer start;
    start.setSingleShot(true);
    // The zero-delay timer fires only once HalvornMain's message loop runs. Exceptions from the
    // road become failures instead of escaping into the loop. If the road left the main window
    // open, the close box ends the program so that HalvornMain returns.
    QObject::connect(&start, &QTimer::timeout, [&] {
        reached = true;
        try {
            road();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the road threw: " << e.what();
        } catch (...) {
            ADD_FAILURE() << "the road threw";
        }
        if (Capture && Application && !Application->Terminated())
            CloseBox();
    });
    start.start(0);
    char name[] = "halvorn";
    char* argv[] = {name, nullptr};
    // Returns only when the program ends, which is after the road has run and closed it.
    const int status = HalvornMain(1, argv);
    if (!reached)
        ADD_FAILURE() << "run " << runs_ << ": the message loop never ran the road";
    if (!allowExceptionBoxes_) {
        // Counts exception records in order and reports each beyond exceptionsBefore: with 2
        // before the run and 3 after, only the third is reported.
        std::size_t seen = 0;
        for (const vcl::ModalRecord& r : vcl::ModalSeam::Records()) {
            if (r.request.kind != vcl::ModalKind::Exception)
                continue;
            if (++seen > exceptionsBefore)
                ADD_FAILURE() << "run " << runs_ << ": exception box \"" << r.request.text << "\"";
        }
    }
    return status;
}

// The condition is tested before any pumping, so one that already holds returns at once. Otherwise
// the loop pumps the program's events between checks and returns false once the deadline passes.
bool ProgramFixture::WaitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        vcl::testing::Pump(5);
    }
}

std::uint64_t ProgramFixture::FramesShown() const
{
    // A negative count of frames from The Imaging Source is treated as 0.
    std::uint64_t frames = GrabThreadData.Ximea.Taken();
    if (Capture)
        frames += static_cast<std::uint64_t>(std::max(Capture->TISFramesTaken, 0));
    return frames;
}

namespace {

// Where the live view's frame counts stand. A new grab thread starts its
// count of taken Ximea frames at 0 again; the thread's generation tells.
struct FrameMark {
    std::uint32_t generation = 0;
    std::uint64_t ximeaTaken = 0;
    std::int32_t tisTaken = 0;

    static FrameMark Now()
    {
        return {GrabThreadData.Generation, GrabThreadData.Ximea.Taken(), Capture ? Capture->TISFramesTaken : 0};
    }
    bool TakenSince(const FrameMark& before) const
    {
        // Within one generation, the counts are compared directly. After a new grab thread, any
        // frame taken counts, since its count began at 0 again: generation 3 with 40 taken, then
        // generation 4 with 1 taken, counts as a new frame.
        const bool ximea = generation == before.generation ? ximeaTaken > before.ximeaTaken : ximeaTaken > 0;
        return ximea || tisTaken > before.tisTaken;
    }
};

}  // namespace

bool ProgramFixture::WaitForFrameShown(int timeoutMs)
{
    const FrameMark before = FrameMark::Now();
    // The frame is drawn by the same timer event that takes it.
    return WaitUntil([&] { return Capture && Capture->ImageShown && FrameMark::Now().TakenSince(before); },
                     timeoutMs);
}

// Without a main window this returns 0.
std::uint64_t ProgramFixture::Painted()
{
    return Capture ? vcl::CameraFramesPainted(Capture->DMXPanel->Handle()) : 0;
}

bool ProgramFixture::WaitForPainting(std::uint64_t frames)
{
    const std::uint64_t before = Painted();
    // Waits for `frames` more paintings than there were at the call.
    return WaitUntil([&] { return Painted() >= before + frames; });
}

tissim::GrabberState ProgramFixture::TISCamera()
{
    // Needs the main window; Capture is not checked.
    return tissim::State(Capture->TISGrabber);
}

bool ProgramFixture::WaitForPortSearch()
{
    // The port search counts as finished once its timer is disabled.
    return WaitUntil([] { return !Capture->AutoComPortTimer->Enabled(); });
}

Picture ProgramFixture::ShownView() const
{
    Picture p;
    if (!Capture) {
        p.error = "no main window";
        return p;
    }
    p = BitmapPicture(Capture->Image1->Picture()->Bitmap()->Pixels());
    // Any conversion error is replaced by one that names the view.
    if (!p.Ok())
        p.error = "the view holds no 8-bit picture";
    return p;
}

std::vector<String> ProgramFixture::LogLines()
{
    return Debug->Memo1->Lines()->Items();
}

std::size_t ProgramFixture::LogLinesContaining(const std::string& text)
{
    const std::vector<String> lines = LogLines();
    // Each line counts once, however often text occurs in it.
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const String& line) {
        return line.find(text) != std::string::npos;
    }));
}

void ProgramFixture::PressKey(char ch)
{
    if (Capture)
        vcl::testing::UserType(Capture, ch);
}

void ProgramFixture::PressCtrlKey(WORD key)
{
    if (!Capture)
        return;
    // Activating first sends the Ctrl shortcut to the main window.
    vcl::testing::UserActivate(Capture);
    vcl::testing::UserKeyDown(Capture, key, TShiftState{ssCtrl});
    vcl::testing::UserKeyUp(Capture, key, TShiftState{ssCtrl});
}

void ProgramFixture::UsePreferences(const std::function<void()>& edit, bool save)
{
    // The answer is queued before the key, so the Preferences window opened by Ctrl+P runs
    // `during`: edit is applied, then Save or Cancel is clicked. The window must be hidden once
    // the key returns.
    vcl::ModalAnswer answer = vcl::ModalAnswer::Modal(mrNone);
    answer.during = [edit, save] {
        if (edit)
            edit();
        vcl::testing::UserClick(save ? PrefForm->SaveButton : PrefForm->CancelButton);
    };
    vcl::ModalSeam::Push(answer);
    PressCtrlKey('P');
    EXPECT_FALSE(PrefForm->Visible());
}

bool ProgramFixture::PressS()
{
    // Returns false with no window or panel, or when the key set no lock because no save started.
    // Otherwise it waits for the lock to clear.
    if (!Capture || !SetupAlt)
        return false;
    PressKey('s');
    // The save ran inside the key's handler; the lock is released by its
    // timer half a second after.
    if (!SetupAlt->SnapLock)
        return false;
    return WaitUntil([] { return SetupAlt && SetupAlt->SnapLock == 0; });
}

void ProgramFixture::AnswerSaveDialog(const std::filesystem::path& file, std::function<void()> during)
{
    // The queued answer supplies file to the next modal request, which must be a save dialog.
    vcl::ModalAnswer answer = vcl::ModalAnswer::File(file.string());
    answer.expect = vcl::ModalKind::SaveDialog;
    answer.during = std::move(during);
    vcl::ModalSeam::Push(answer);
}

void ProgramFixture::Click(TControl* control)
{
    vcl::testing::UserClick(control);
}

void ProgramFixture::StartRecording(std::int32_t frames)
{
    // The ASSERTs here end only this helper; the calling test goes on unless it checks for a fatal
    // failure.
    RecordForm->Show();
    Click(RecordForm->Panel1);  // "Begin Recording"
    ASSERT_EQ(Capture->Recording, 1);
    ASSERT_TRUE(WaitUntil([frames] { return RecordForm->FramesWritten >= frames; }));
}

void ProgramFixture::TurnToFolder(const std::filesystem::path& folder)
{
    // The new folder goes in through the Preferences window's Save, then the main window must
    // report it as its image folder.
    UsePreferences([&] { PrefForm->SaveFolderEdit->SetText(folder.string()); }, true);
    ASSERT_EQ(Capture->ImageFolder, folder.string());
}

void ProgramFixture::Choose(TMenuItem* item)
{
    // Menus answer while their window is the active one.
    if (Capture)
        vcl::testing::UserActivate(Capture);
    vcl::testing::UserChoose(item);
}

void ProgramFixture::CloseBox()
{
    if (Capture)
        vcl::testing::UserCloseBox(Capture);
}

void ProgramFixture::ExitFromMenu()
{
    if (Capture)
        Choose(Capture->Exit1);
}

void ProgramFixture::ExitFromPanel()
{
    if (SetupAlt)
        Click(SetupAlt->Panel1);
}

void ProgramFixture::LeaveBy(int way)
{
    // 0 is the close box, 1 the Exit menu item, and any other value the panel's exit, so a test
    // can loop over 0 to 2.
    if (way == 0)
        CloseBox();
    else if (way == 1)
        ExitFromMenu();
    else
        ExitFromPanel();
}

std::string ProgramFixture::PrefsBytes() const
{
    // A missing file reads as an empty string.
    std::ifstream in(PrefsPath(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> ProgramFixture::FilesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    // A missing folder yields an empty list through the error_code; the names are sorted.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> ProgramFixture::HiddenIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names = FilesIn(folder);
    // Keeps only names that start with '.'.
    std::erase_if(names, [](const std::string& name) { return name.empty() || name[0] != '.'; });
    return names;
}

void ProgramFixture::ExpectLit(const Picture& picture, const std::string& what)
{
    SCOPED_TRACE(what);
    ASSERT_TRUE(picture.Ok()) << picture.error;
    const PictureSummary s = picture.Summarize();
    EXPECT_FALSE(s.Flat()) << "every sample is " << s.min;
    // The dimmest corner of the scene at the default exposure gives about
    // 16 of 255; a black or half-written quarter is far below.
    const double least = picture.bitsPerSample == 16 ? 4.0 * 256 : 4.0;
    static const char* const kQuarter[4] = {"top left", "top right", "bottom left", "bottom right"};
    for (int q = 0; q < 4; ++q) {
        EXPECT_GE(s.quarterMeans[q], least) << kQuarter[q] << " quarter";
        EXPECT_LT(s.quarterZeroShares[q], 0.01) << kQuarter[q] << " quarter";
    }
}

}  // namespace program
