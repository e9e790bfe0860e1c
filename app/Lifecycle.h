#pragma once
#include <functional>
#include <string>

// Start-up and teardown milestones ("TCapture created", "TDebug destroyed",
// "DebugLink destroyed", ...). Nothing in the program listens; a test may
// install a listener to check the order of creation and teardown.
using LifecycleListener = std::function<void(const std::string& event)>;
void SetLifecycleListener(LifecycleListener listener);
void NoteLifecycle(const std::string& event);
