#pragma once
#include <functional>

#include "camera/Simplelink.h"
#include "platform/vcl/Vcl.h"

// The engineering window. Its memo is the program-wide log; the window is
// never shown in normal operation but receives every line.
class TDebug : public TForm {
public:
    explicit TDebug(TComponent* Owner);
    ~TDebug() override;

    TMemo* Memo1;
    TLabel* FPSLabel;  // the Ximea camera's frame rate
    TLabel* Label24;   // frames taken by the frame timer of The Imaging Source
    TLabel* Label26;   // frames it missed
    TLabel* DMXHeightLabel;  // the camera panel of The Imaging Source, as last sized
    TLabel* DMXWidthLabel;
    TLabel* Label20;  // the main window's scroll box, height and width
    TLabel* Label21;

    // Engineering tests of the HDR capture and of AVI recording.
    TButton* Button1;  // "Test HDR"
    TButton* Button2;  // "Open AVI"
    TButton* Button4;  // "StopRecord"
    TButton* Button5;  // "AddFrame"
    void Button1Click(TObject* Sender);
    void Button2Click(TObject* Sender);
    void Button4Click(TObject* Sender);
    void Button5Click(TObject* Sender);
};

extern TDebug* Debug;

// The debug unit's own serial link: built by the unit's initialisation
// before any window exists, destroyed by its finalisation after the last.
extern CSimpleLink* DebugLink;
void InitializeDebugFormUnit();
void FinalizeDebugFormUnit();

// Appends one line, exactly as the caller formed it, to the program log.
// Lines logged before the debug window exists are kept and handed to its
// memo when it is created. With HALVORN_LOG_STDERR=1 each line is also
// written to standard error.
void Log(const String& line);
