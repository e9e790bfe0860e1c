#pragma once
// A window as it is now, to be put back after a change that did not go
// through (a camera start that failed part way): for every control in it,
// its place, size and limits, whether it is shown and enabled, its caption,
// its colours, its tick, its list's items and choice, and a slider's range,
// value, scale and colours; and the window's own place, size and limits.
//
// Left as they are: whether the window itself is shown (showing and hiding
// run the window's own handlers, which may change settings), and the text of
// edit boxes and lists (their change handlers apply it; the handlers of the
// controls that fill them do so again on the way back).
//
// Putting back a tick, a radio group's choice or a slider's value runs that
// control's handler, as the change being undone did when it was made; what
// such a handler sets outside the window is the caller's to put back. Only
// what differs is put back, so an untouched control sees no call at all.
#include <memory>
#include <vector>

class TForm;

class FormSnapshot {
public:
    explicit FormSnapshot(TForm* form);
    ~FormSnapshot();
    FormSnapshot(const FormSnapshot&) = delete;
    FormSnapshot& operator=(const FormSnapshot&) = delete;
    FormSnapshot(FormSnapshot&&) noexcept;
    FormSnapshot& operator=(FormSnapshot&&) noexcept;

    void Restore() const;

private:
    struct Control;
    TForm* form_ = nullptr;
    std::vector<Control> controls_;  // the window first, then its controls, parents before children
};
