#pragma once
// Test controls of the AVIFile stand-in (Vfw.h).
#include <cstdint>

namespace vfwsim {

// The largest file the writer completes (2^31 - 1 bytes unless a test asks
// for less, so that the limit is reached without writing gigabytes).
void SetFileSizeLimit(std::uint64_t bytes);
std::uint64_t FileSizeLimit();
// Back to the defaults: the 2 GB limit; forgets the counters below.
void Reset();

// State for checks.
int OpenFiles();    // file handles not yet completed
int OpenStreams();  // stream handles not yet released
int InitCount();    // AVIFileInit calls not yet matched by AVIFileExit

}  // namespace vfwsim
