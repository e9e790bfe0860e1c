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

private:
    // Raised while RefreshQuickPref fills the controls: setting them by
    // program runs their handlers, which must not write back.
    std::uint8_t Refreshing = 0;
    void EditChanged();
};

extern TQuickPref* QuickPref;

// The save-format summary for an image format and the raw-copy option.
const char* QuickSaveFormatText(std::uint32_t imageFormat, bool rawCopy);
