#pragma once
// The program's windows built as start-up builds them, in a start folder of
// their own, with a fake clock and every modal thing scripted. No camera is
// attached unless a test attaches a simulated one; then showing the main
// window starts it with its grab thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../app/AppFixture.h"
#include "app/DebugForm.h"
#include "app/digitallumora.h"
#include "camera/GrabThreads.h"
#include "camera/FilterFrm.h"
#include "platform/tisgrabber/tisSim.h"
#include "platform/xiapi/xiSim.h"
#include "support/ImageRecord.h"
#include "windows/AboutFrm.h"
#include "windows/DMXCamSettings.h"
#include "windows/ExpFrm.h"
#include "windows/HDRFrm.h"
#include "windows/HistogramFrm.h"
#include "windows/IntegrationFrm.h"
#include "windows/PrefFrm.h"
#include "windows/PreviewFrm.h"
#include "windows/QuickPrefFrm.h"
#include "windows/RecordFrm.h"
#include "windows/SetupAltForm.h"
#include "windows/wdrfrm.h"

class MainWindowFixture : public AppFixture {
protected:
    void SetUp() override { Start(); }
    void TearDown() override { Stop(); }

    // withWindows false: the main window alone (no control panel).
    void Start(bool withWindows = true)
    {
        InitializeDebugFormUnit();
        app_ = std::make_unique<TApplication>();
        app_->Initialize();
        app_->CreateForm(Capture);
        if (!withWindows)
            return;
        app_->CreateForm(Debug);
        app_->CreateForm(SetupAlt);
        app_->CreateForm(DMXCamSettingsForm);
        app_->CreateForm(PrefForm);
        app_->CreateForm(AboutForm);
        app_->CreateForm(HistogramForm);
        app_->CreateForm(HDRForm);
        app_->CreateForm(Integration);
        app_->CreateForm(RecordForm);
        app_->CreateForm(QuickPref);
        app_->CreateForm(FilterForm);
        app_->CreateForm(Preview);
        app_->CreateForm(ExpForm);
        app_->CreateForm(WDRForm);
    }

    void Stop()
    {
        EndFakeGrabThread();
        xisim::Reset();
        tissim::Reset();
        // The palettes, like the view bitmaps below, outlive the window in
        // the program; a test run builds the window many times.
        if (Capture) {
            DeleteObject(Capture->GreyPalette);
            DeleteObject(Capture->HighlightPalette);
            Capture->GreyPalette = Capture->HighlightPalette = nullptr;
        }
        if (app_) {
            app_->DestroyForms();
            app_.reset();
        }
        Capture = nullptr;
        Debug = nullptr;
        SetupAlt = nullptr;
        DMXCamSettingsForm = nullptr;
        PrefForm = nullptr;
        AboutForm = nullptr;
        HistogramForm = nullptr;
        HDRForm = nullptr;
        Integration = nullptr;
        RecordForm = nullptr;
        QuickPref = nullptr;
        FilterForm = nullptr;
        Preview = nullptr;
        ExpForm = nullptr;
        WDRForm = nullptr;
        delete BMFull;
        delete BMBinned;
        delete BMFastROI;
        BMFull = BMBinned = BMFastROI = nullptr;
        FinalizeDebugFormUnit();
    }

    // A new run of the program in the same start folder.
    void Restart(bool withWindows = true)
    {
        Stop();
        Start(withWindows);
    }

    std::string PrefsPath() const { return (dir_ / "preferences.ini").string(); }

    void WritePrefs(const std::string& bytes) const
    {
        std::ofstream out(PrefsPath(), std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    std::string ReadPrefs() const
    {
        std::ifstream in(PrefsPath(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // The preferences file's lines as the station ends them, with CR LF; a
    // last line without an end counts, and nothing follows a final CR LF.
    std::vector<std::string> PrefsLines() const
    {
        const std::string text = ReadPrefs();
        std::vector<std::string> out;
        std::size_t pos = 0;
        while (pos < text.size()) {
            const std::size_t end = text.find("\r\n", pos);
            if (end == std::string::npos) {
                out.push_back(text.substr(pos));
                break;
            }
            out.push_back(text.substr(pos, end - pos));
            pos = end + 2;
        }
        return out;
    }

    // One frame through the Ximea live view as the consumer takes it: width
    // x height 8-bit pixels, pixel i = pattern(i), shown as they are (no
    // view gamma).
    template <class Pattern>
        requires std::invocable<Pattern&, std::uint64_t>
    void ShowFrame(std::uint32_t width, std::uint32_t height, Pattern pattern)
    {
        TCapture* c = Capture;
        c->BitDepth = 8;
        c->ViewGamma = 0;
        const std::uint64_t n = std::uint64_t{width} * height;
        for (std::uint64_t i = 0; i < n; ++i)
            c->GrabBuffer.data()[i] = pattern(i);
        GrabThreadData.PublishedImage = ImageRecord(c->GrabBuffer.data(), n, XI_MONO8, width, height);
        GrabThreadData.NewFrame.store(1);
        c->refreshView(false);
    }
    // The same with every pixel `value`.
    void ShowFrame(std::uint32_t width, std::uint32_t height, std::uint8_t value)
    {
        ShowFrame(width, height, [value](std::uint64_t) { return value; });
    }

    // A stand-in for a grab thread, keeping to the protocol of the real
    // ones: it runs while GrabRunning is set and marks its end. When it
    // ends it notes whether a camera device or grabber was still open then.
    // A thread that exists already (a camera start's own) is never replaced.
    void StartFakeGrabThread()
    {
        if (GrabThreadData.GrabThreadHandle.joinable() || GrabThreadData.GrabRunning.load() != 0) {
            ADD_FAILURE() << "a grab thread exists already";
            return;
        }
        GrabThreadEnded.store(0);
        GrabThreadData.GrabRunning.store(1);
        fakeEnded_.store(false);
        cameraOpenAtEnd_.store(false);
        GrabThreadData.GrabThreadHandle = std::thread([this] {
            while (GrabThreadData.GrabRunning.load() != 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            cameraOpenAtEnd_.store(xisim::OpenHandles() > 0 || tissim::OpenDevices() > 0 ||
                                   tissim::LiveGrabbers() > 0);
            fakeEnded_.store(true);
            GrabThreadEnded.store(1, std::memory_order_release);
        });
    }

    // Ends whichever grab thread exists, a camera start's own included.
    void EndFakeGrabThread()
    {
        GrabThreadData.GrabRunning.store(0);
        {
            std::lock_guard lock(GrabThreadData.SignalMutex);
        }
        GrabThreadData.Signal.notify_all();
        if (GrabThreadData.GrabThreadHandle.joinable())
            GrabThreadData.GrabThreadHandle.join();
    }

    std::unique_ptr<TApplication> app_;
    std::atomic<bool> fakeEnded_{false};
    std::atomic<bool> cameraOpenAtEnd_{false};
};
