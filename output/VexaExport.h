#pragma once
// The hand-over to the Vexa archive program: one WM_COPYDATA message to the
// window titled "Vexa" carrying a fixed header, an XML image description,
// an XML metadata block and the pixels.
#include <chrono>
#include <cstddef>
#include <cstdint>

// The identifier by which Vexa recognises this station: 36 characters, the
// same in every message. A build may set its own.
#ifndef HALVORN_VEXA_SENDER_ID
#define HALVORN_VEXA_SENDER_ID "5d0c8e3a-71f4-4b96-a2e8-c93b40f6d127"
#endif
inline constexpr char kVexaSenderId[] = HALVORN_VEXA_SENDER_ID;
static_assert(sizeof(kVexaSenderId) == 37, "the sender identifier is 36 characters");

namespace VexaMessage {

inline constexpr char kWindowTitle[] = "Vexa";
inline constexpr std::uint32_t kCode = 501;  // message code and dwData

// The block: offsets and sizes of its fields; every byte not written is 0.
inline constexpr std::size_t kComputerNameAt = 0, kComputerNameSize = 16;
inline constexpr std::size_t kCodeAt = 16;
inline constexpr std::size_t kSenderIdAt = 1300, kSenderIdSize = 37;
inline constexpr std::size_t kDescriptionAt = 1340, kDescriptionSize = 504;
inline constexpr std::size_t kMetadataAt = 1844, kMetadataSize = 1024;
inline constexpr std::size_t kPixelsAt = 2868;

// Pixel bytes beyond this are never sent (the capacity of a frame buffer).
inline constexpr std::uint64_t kMaxPixelBytes = 64'340'480;

// How long Vexa may take to handle a message. The station waits on its
// user-interface thread, so this is how long the live view and every window
// stand still: a Vexa on the same machine answers within milliseconds, one
// that takes longer than this is hung. Tests shorten it.
inline constexpr std::chrono::milliseconds kDefaultReplyTimeout{10'000};
void SetReplyTimeout(std::chrono::milliseconds timeout);
std::chrono::milliseconds ReplyTimeout();

}  // namespace VexaMessage
