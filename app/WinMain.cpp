#include "app/WinMain.h"

#include "app/DebugForm.h"
#include "platform/tisgrabber/tisgrabber.h"
#include "platform/vcl/Termination.h"
#include "app/Lifecycle.h"
#include "app/digitallumora.h"
#include "camera/FilterFrm.h"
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

namespace {

constexpr const char* kDisplayLostLine = "The display went away: the station closes";

// The Imaging Source library paints its live display into our panels and
// shows its dialogs through the form layer.
void ConnectCameraLibraryToWindows()
{
    TIS_DisplayHooks hooks;
    hooks.paint = win::PaintCameraFrame;
    hooks.clear = win::ClearCameraFrame;
    hooks.windowSize = win::CameraWindowSize;
    hooks.createOverlayContext = win::CreateRecordingDC;
    hooks.overlayShapes = win::RecordedShapes;
    hooks.deleteOverlayContext = [](HDC context) { DeleteDC(context); };
    TIS_SetDisplayHooks(hooks);
    TIS_SetDialogHook([](TIS_Dialog, const std::string& title, const std::string& text) {
        return vcl::ShowLibraryDialog(title, text);
    });
}

void DisconnectCameraLibraryFromWindows()
{
    TIS_SetDisplayHooks({});
    TIS_SetDialogHook({});
}

// After the message loop: the windows destroyed, the newest first, and
// the camera library no longer painting into them.
void EndWindows()
{
    Application->DestroyForms();
    DisconnectCameraLibraryFromWindows();
}

template <class T>
void Create(T*& reference, const char* className)
{
    Application->CreateForm(reference);
    NoteLifecycle(std::string(className) + " created");
}

}  // namespace

int WinMain()
{
    try {
        Application->Initialize();
        // Without the windows' font the station still runs, in a substitute.
        if (const String notice = vcl::MissingFontNotice(); !notice.empty())
            Log(notice);
        // A termination request (SIGTERM, SIGINT, SIGHUP) closes the station
        // as the close box does: preferences saved, a recording completed,
        // grab thread stopped, camera closed; a dialog or box that is up ends
        // as cancelled first. Before the main window exists there is nothing
        // to keep, and the loop ends as soon as it would start. The display
        // going away closes it the same way, right where it stands, and the
        // process ends there with status 1.
        vcl::TerminationWatch termination(
            [] {
                if (Capture)
                    Capture->Close();
                else
                    Application->Terminate();
            },
            [] {
                Log(kDisplayLostLine);
                if (Capture)
                    Capture->Close();
                // What follows the loop's end follows at once: every window
                // goes with what it owns, its threads joined.
                EndWindows();
                FinalizeDebugFormUnit();
            });
        Application->SetTitle("Halvorn");
        // The main window comes first: it becomes the application's main
        // form, and later constructors read its image size.
        Create(Capture, "TCapture");
        Create(Debug, "TDebug");
        Create(SetupAlt, "TSetupAlt");
        Create(DMXCamSettingsForm, "TDMXCamSettingsForm");
        Create(PrefForm, "TPrefForm");
        Create(AboutForm, "TAboutForm");
        Create(HistogramForm, "THistogramForm");
        Create(HDRForm, "THDRForm");
        Create(Integration, "TIntegration");
        Create(RecordForm, "TRecordForm");
        Create(QuickPref, "TQuickPref");
        Create(FilterForm, "TFilterForm");
        Create(Preview, "TPreview");
        Create(ExpForm, "TExpForm");
        Create(WDRForm, "TWDRForm");
        Application->Run();
    } catch (const Exception& e) {
        // A failed start is a failure, not a normal end.
        Application->ShowException(e);
        return 1;
    } catch (const std::exception& e) {
        Application->ShowException(e);
        return 1;
    } catch (...) {
        Application->ShowException(Exception("Unknown exception"));
        return 1;
    }
    return 0;
}

int HalvornMain(int argc, char** argv)
{
    // Arguments are accepted and ignored: the program has no options.
    (void)argc;
    (void)argv;
    InitializeDebugFormUnit();
    int status = 0;
    {
        TApplication application;
        ConnectCameraLibraryToWindows();
        status = WinMain();
        EndWindows();
    }
    FinalizeDebugFormUnit();
    return status;
}
