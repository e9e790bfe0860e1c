#pragma once
// Building a window's controls in code, as its layout would stream them in.
#include "platform/vcl/Vcl.h"

// A control owned by `owner`, placed in `parent` at the given bounds.
template <class T>
T* MakeControl(TComponent* owner, TWinControl* parent, int left, int top, int width, int height)
{
    auto* c = new T(owner);
    c->SetParent(parent);
    c->SetBounds(left, top, width, height);
    return c;
}

// A MakeControl that shows `caption`: a button, a check box.
template <class T>
T* MakeCaptioned(TComponent* owner, TWinControl* parent, const char* caption, int left, int top, int width,
                 int height)
{
    T* c = MakeControl<T>(owner, parent, left, top, width, height);
    c->SetCaption(caption);
    return c;
}

// A label at left, top in the size the framework gives its caption.
inline TLabel* MakeLabel(TComponent* owner, TWinControl* parent, const char* caption, int left, int top)
{
    auto* label = new TLabel(owner);
    label->SetParent(parent);
    label->SetCaption(caption);
    label->SetLeft(left);
    label->SetTop(top);
    return label;
}
