#pragma once
// The Preferences window: the modal window in which the operator edits the
// save folder, save type and format, file naming, the save and view
// options, the colour module with its serial port, and the Fast Scan
// exposure limit. Showing it loads every control from the main window;
// "Save" takes them over, applies them to the running station and writes
// the preferences file; "Cancel" takes nothing over. It also owns the COM
// port list and the search for the colour module's port.
#include <cstdint>

#include "platform/vcl/Vcl.h"

class TPrefForm : public TForm {
public:
    explicit TPrefForm(TComponent* Owner);

    TPageControl* PageControl1;
    TTabSheet* TabSheet1;  // "General"
    TTabSheet* TabSheet2;  // "Video" (its tab hidden)
    TButton* SaveButton;
    TButton* CancelButton;

    // ---- "General" ----
    TStaticText* StaticText1;  // "Save Folder:"
    TEdit* SaveFolderEdit;
    TButton* Button1;  // "Browse"
    TStaticText* StaticText5;  // "Save Image Filetype:"
    TComboBox* SaveTypeBox;
    TStaticText* StaticText6;  // "Bit Depth:"
    TComboBox* FormatBox;
    TStaticText* WarnText1;  // "Cannot change while Integrating"
    TStaticText* WarnText2;  // the raw file's name
    TCheckBox* GammaBox;
    TCheckBox* HotPixelBox;
    TStaticText* StaticText2;  // "Saved Image File Name:"
    TStaticText* StaticText3;  // "Name:"
    TStaticText* StaticText4;  // "Append Number Start:"
    TEdit* SaveNameEdit;
    TEdit* SaveNumEdit;
    TCheckBox* AppendCheckBox;
    TCheckBox* ShowSaveDialogCheck;
    TCheckBox* PreviewCheck;
    TCheckBox* PauseLiveCheck;
    TStaticText* AutoCloseText;
    TComboBox* AutoCloseBox;
    TCheckBox* VertFlipCheck;
    TCheckBox* HorizFlipCheck;
    TCheckBox* ExpHLCheck;
    TCheckBox* RotateViewCheck;
    TCheckBox* QuickPrefCheck;
    TStaticText* StaticText7;  // "Fast Focus Method:"
    TComboBox* FastFocusBox;
    TCheckBox* CheckBox2;  // "Mask Composite"
    TAbVSlider* FSMEslider;  // Fast Scan limit, seconds
    TPanel* Panel1;          // the colour-module group
    TLabel* Label2;          // "Color Module"
    TCheckBox* CheckBox4;    // "Enable Color Capture Module"
    TCheckBox* CheckBox3;    // "Enable Fast-Scan Color Saving"
    TButton* Button2;        // "Auto-Find"
    TLabel* Label1;          // "Select Com Port:"
    TEdit* Edit2;            // COM port number
    TComboBox* PortBox;

    // ---- "Video" ----
    TStaticText* StaticText10;  // "Maximum Record Time:"
    TEdit* Edit1;               // minutes
    TStaticText* StaticText11;  // "Minutes"
    TCheckBox* CheckBox1;       // "Enforce Maximum Record Time"
    TStaticText* StaticText12;  // "Time Lapse Interval:"
    TTrackBar* TrackBar2;
    TStaticText* StaticText13;  // "0"
    TStaticText* StaticText14;  // "100"
    TStaticText* StaticText17;  // "Frames Skipped:"
    TStaticText* VidLapseFramesText;
    TStaticText* StaticText8;  // "Video Pre-Record Buffer Size:"
    TTrackBar* TrackBar1;
    TStaticText* StaticText15;  // "0"
    TStaticText* StaticText16;  // "40"
    TStaticText* StaticText9;   // "Frames:"
    TStaticText* VidFrameBufNumText;

    // The controls into the main window's values and the running station,
    // in the order the station needs them; the save runs it first when it
    // comes from "Save".
    void TakeOverControls();

    // The window as a camera of The Imaging Source wants it: no view
    // rotation, highlighting, fast-focus method or Fast Scan limit here, the
    // preview options in place of pause-on-save, the video page's controls
    // enabled, and "8-bit" and "16-bit" as the only formats.
    void AdaptToImagingSource();

    // Fills PortBox with the COM ports present, ascending.
    void ListComPorts();
    // Probes each listed port for the colour module; a message unless silent.
    void AutoFindColorCameraPort(bool silent);

    void FormShow(TObject* Sender);
    void SaveButtonClick(TObject* Sender);
    void CancelButtonClick(TObject* Sender);
    void Button1Click(TObject* Sender);
    void Button2Click(TObject* Sender);
    void PortBoxChange(TObject* Sender);
    void AutoCloseBoxChange(TObject* Sender);
    void ShowSaveDialogCheckClick(TObject* Sender);
    void FormatBoxChange(TObject* Sender);
    void TrackBar1Change(TObject* Sender);
    void TrackBar2Change(TObject* Sender);
    void CheckBox1Click(TObject* Sender);

private:
    // Raised while the port search steps through the list: the list's own
    // change handler must not write the port box meanwhile.
    std::uint8_t PortSearchActive = 0;
    // Raised while FormShow loads the controls: they show the station's
    // values as they are, and no rule of the window rewrites one of them.
    std::uint8_t Loading = 0;
};

extern TPrefForm* PrefForm;
