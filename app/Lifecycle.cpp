/*
 * Holds one listener for the whole process; a noted event reaches it only while one is set.
 */
#include "app/Lifecycle.h"

namespace {
LifecycleListener& Listener()
{
    // Created on first use, so a listener can be set or noted before any other start-up runs.
    static LifecycleListener listener;
    return listener;
}
}  // namespace

void SetLifecycleListener(LifecycleListener listener)
{
    Listener() = std::move(listener);
}

void NoteLifecycle(const std::string& event)
{
    if (Listener())
        Listener()(event);
}
