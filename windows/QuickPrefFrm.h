#pragma once
// The quick-preferences strip: the save settings an operator changes
// between series of snapshots, each edit going straight into the main
// window's values.
#include <cstdint>

#include "platform/vcl/Vcl.h"

class TQuickPref : public TForm {
public:
    explicit TQuickPref(TComponent* Owner);

    TLabel* Label5;  // "Prefix Name:"
    TEdit* SaveNameEdit;
    TLabel* Label6;  // "Increment Number:"
    TEdit* SaveNumEdit;
    TCheckBox* AppendCheckBox;  // "Auto-Increment"
    TLabel* Label7;             // "Save Folder:"
    TEdit* SaveFolderEdit;
    TButton* ChangeSaveBtn;  // "Browse"
    TCheckBox* PauseLiveCheck;   // "Pause on Save"
    TCheckBox* RotateViewCheck;  // "Rotate View 180"
    TLabel* Label3;              // "Save as:"
    TLabel* SaveFormatLabel;
    TLabel* Label1;  // "Next Save Name:"
    TLabel* NextSaveLabel;

    // Fills the controls from the main window's save settings.
    void RefreshQuickPref();
    // The save-format summary alone: what the next save writes. For changes
    // that touch nothing else of the window (an integrated image that comes
    // or goes), so that nothing the operator is typing is refilled.
    void RefreshSaveFormat();
    // The next-name label from the edit boxes as typed.
    void UpdateNextSaveName();

    void SaveNameEditChange(TObject* Sender);
    void SaveNumEditChange(TObject* Sender);
    void SaveFolderEditChange(TObject* Sender);
    void AppendCheckBoxClick(TObject* Sender);
    void PauseLiveCheckClick(TObject* Sender);
    void RotateViewCheckClick(TObject* Sender);
    void ChangeSaveBtnClick(TObject* Sender);
    void FormShow(TObject* Sender);
    void FormHide(TObject* Sender);
    // Takes the layout that fits where the window was put (its Left and
    // Top) and moves it clear of the main window's menu bar and of the
    // control panel (FitQuickPref). The show does this; a caller that
    // places the window while it is up calls it after.
    void FitPlace();

private:
    void ApplyLayout(bool wide);
    // Raised while RefreshQuickPref fills the controls: setting them by
    // program runs their handlers, which must not write back.
    std::uint8_t Refreshing = 0;
    void EditChanged();
};

extern TQuickPref* QuickPref;

// Where the strip goes and which of its two layouts it takes, from where
// it was put (`at`: its frame's top-left), the main window's height, the
// bottom of the main window's menu bar, the work area, and the right end
// of the room the control panel leaves (its left edge; the work area's
// right edge without it):
// - wide (1296) when the main window is at least 900 high and the wide
//   strip fits the work area at `at` and beside the panel; else narrow
//   (911);
// - moved left as far as needed to end at the panel, but not past the work
//   area's left edge;
// - moved down below the menu bar where it would lie over it.
struct QuickPrefFit {
    int left = 0;
    int top = 0;
    bool wide = false;
};
inline constexpr int kQuickPrefWideWidth = 1296;
inline constexpr int kQuickPrefNarrowWidth = 911;
QuickPrefFit FitQuickPref(TPoint at, int mainHeight, int menuBottom, const TRect& workArea, int roomRight);

// The save-format summary for an image format and the raw-copy option.
const char* QuickSaveFormatText(std::uint32_t imageFormat, bool rawCopy);

class TCapture;
// The summary of what the next save writes from the main window's state.
const char* NextSaveFormatText(const TCapture& c);
