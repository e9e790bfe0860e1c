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
