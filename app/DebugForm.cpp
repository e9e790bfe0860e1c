#include "app/DebugForm.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/Lifecycle.h"
#include "app/digitallumora.h"

TDebug* Debug = nullptr;
CSimpleLink* DebugLink = nullptr;

namespace {

std::vector<String>& PendingLines()
{
    static std::vector<String> lines;
    return lines;
}

bool MirrorToStderr()
{
    static const bool mirror = [] {
        const char* v = std::getenv("HALVORN_LOG_STDERR");
        return v && std::strcmp(v, "1") == 0;
    }();
    return mirror;
}

TLabel* AddLabel(TDebug* form, const char* caption, int left, int top)
{
    auto* label = new TLabel(form);
    label->SetParent(form);
    label->SetCaption(caption);
    label->SetLeft(left);
    label->SetTop(top);
    return label;
}

TButton* AddButton(TDebug* form, const char* caption, int left, int top)
{
    auto* button = new TButton(form);
    button->SetParent(form);
    button->SetCaption(caption);
    button->SetBounds(left, top, 81, 25);
    return button;
}

}  // namespace

void InitializeDebugFormUnit()
{
    if (!DebugLink)
        DebugLink = new CSimpleLink();
}

void FinalizeDebugFormUnit()
{
    delete DebugLink;  // closes its port if a test left it open
    DebugLink = nullptr;
    NoteLifecycle("DebugLink destroyed");
}

TDebug::TDebug(TComponent* Owner) : TForm(Owner)
{
    SetCaption("Debug Window");
    Memo1 = new TMemo(this);
    Memo1->SetParent(this);
    Memo1->SetBounds(8, 24, 353, 309);
    Memo1->SetScrollBars(ssVertical);
    Button1 = AddButton(this, "Test HDR", 8, 344);
    Button2 = AddButton(this, "Open AVI", 96, 344);
    Button4 = AddButton(this, "StopRecord", 184, 344);
    Button5 = AddButton(this, "AddFrame", 272, 344);
    Button1->OnClick = [this](TObject* s) { Button1Click(s); };
    Button2->OnClick = [this](TObject* s) { Button2Click(s); };
    Button4->OnClick = [this](TObject* s) { Button4Click(s); };
    Button5->OnClick = [this](TObject* s) { Button5Click(s); };

    // Live figures written by the acquisition, each beside its caption.
    AddLabel(this, "FPS:", 376, 24);
    FPSLabel = AddLabel(this, "000FPS", 480, 24);
    AddLabel(this, "TIS Grabbed Frames:", 376, 48);
    Label24 = AddLabel(this, "---", 480, 48);
    AddLabel(this, "TIS Failed Frames:", 376, 72);
    Label26 = AddLabel(this, "0", 480, 72);
    AddLabel(this, "DMX Panel Height:", 376, 96);
    DMXHeightLabel = AddLabel(this, "------", 480, 96);
    AddLabel(this, "DMX Panel Width:", 376, 120);
    DMXWidthLabel = AddLabel(this, "------", 480, 120);
    AddLabel(this, "ScrollBox1 Height:", 376, 144);
    Label20 = AddLabel(this, "-----", 480, 144);
    AddLabel(this, "ScrollBox1 Width:", 376, 168);
    Label21 = AddLabel(this, "-----", 480, 168);
    for (const String& line : PendingLines())
        Memo1->Lines()->Add(line);
    PendingLines().clear();
}

TDebug::~TDebug()
{
    NoteLifecycle("TDebug destroyed");
    if (Debug == this)
        Debug = nullptr;
}

void TDebug::Button1Click(TObject*)
{
    Capture->CaptureHDR();
}

void TDebug::Button2Click(TObject*)
{
    Capture->OpenAviRecording();
}

void TDebug::Button4Click(TObject*)
{
    Capture->StopAviRecording();
}

void TDebug::Button5Click(TObject*)
{
    if (Capture->Recording)
        Capture->AddAviFrame();
}

void Log(const String& line)
{
    if (MirrorToStderr()) {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fputc('\n', stderr);
    }
    if (Debug && Debug->Memo1)
        Debug->Memo1->Lines()->Add(line);
    else
        PendingLines().push_back(line);
}
