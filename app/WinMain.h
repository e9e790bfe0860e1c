#pragma once

// The program's entry: unit initialisation, window creation in the fixed
// order, the message loop, teardown and unit finalisation. Returns the
// process exit status: 0 after a normal end, 1 when an exception stopped
// start-up (it has been shown once in the exception box by then).
int HalvornMain(int argc, char** argv);

// Creates the windows and runs the message loop; the application object
// must exist. Returns the exit status as above.
int WinMain();
