// vexa_receiver: takes the station's image hand-overs in place of the Vexa
// archive program, on this user's window socket for the title "Vexa". It
// serves only its own user, checks every message against the hand-over's
// layout, prints one line per message and can store each one.
//
//   vexa_receiver [--title NAME] [--count N] [--store DIR] [--reply N]
//                 [--reply-after MS] [--never-reply] [--junk-reply]
//                 [--close-at-once] [--junk-at-once] [--never-accept]
//                 [--discard] [--quiet]
//
// --help says what each option does.
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win/WinMessage.h"
#include "platform/win/WindowTransport.h"

namespace {

// The hand-over's block, as the archive reads it.
constexpr std::size_t kHeaderBytes = 2868;
// The code is checked twice: as the message's dwData, and again as a little-endian 32-bit word at
// byte 16 of the block.
constexpr std::uint32_t kCode = 501;
// Both XML fields must begin with exactly this text; `rfind(kDeclaration, 0) == 0` is the prefix
// test.
constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";

// Builds a little-endian value whatever the host's byte order, so the bytes 0xF5 0x01 0x00 0x00
// give 501. The caller must make sure four bytes are present; Check does so through its length
// test.
std::uint32_t U32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// The text of a NUL-terminated field; false when the field has no NUL or
// anything but zeros after it.
bool FieldText(const std::vector<std::uint8_t>& b, std::size_t at, std::size_t size, std::string* text)
{
    // The caller must make sure at + size <= b.size(). In Check every field lies below
    // kHeaderBytes, which is tested first. A 16-byte field holding "ABC", a NUL and 12 zeros
    // yields "ABC". Any non-zero byte after the NUL fails it, so nothing can hide in the padding.
    const auto* begin = b.data() + at;
    const void* nul = std::memchr(begin, 0, size);
    if (nul == nullptr)
        return false;
    // The length counts the bytes before the first NUL; the loop then requires every byte from the
    // NUL to the end of the field to be zero.
    const std::size_t length = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - begin);
    for (std::size_t i = length; i < size; ++i)
        if (begin[i] != 0)
            return false;
    text->assign(reinterpret_cast<const char*>(begin), length);
    return true;
}

// Checks the half-open range [from, to); an empty range is true.
bool Zeros(const std::vector<std::uint8_t>& b, std::size_t from, std::size_t to)
{
    for (std::size_t i = from; i < to; ++i)
        if (b[i] != 0)
            return false;
    return true;
}

// The text between <name> and </name>, if it is there.
bool Element(const std::string& xml, const std::string& name, std::string* value)
{
    // Only the first "<name>" and the first "</name>" after it count. A tag with attributes or
    // spaces, such as "<width >", is not found.
    const std::string open = "<" + name + ">";
    const std::string close = "</" + name + ">";
    const std::size_t a = xml.find(open);
    if (a == std::string::npos)
        return false;
    const std::size_t from = a + open.size();
    const std::size_t b = xml.find(close, from);
    if (b == std::string::npos)
        return false;
    *value = xml.substr(from, b - from);
    return true;
}

// strtoll must use up the whole text: "640" gives 640, "640px" fails because end stops at 'p', and
// an out-of-range value fails on ERANGE. Empty text is refused before the call, because strtoll
// would return 0 with end already at the NUL and so pass.
bool Integer(const std::string& xml, const std::string& name, long long* value)
{
    std::string text;
    if (!Element(xml, name, &text) || text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    *value = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0';
}

// Requires a dot with exactly two characters after it and no comma anywhere: "12.50" passes, while
// "12.5" and "12,50" fail. The text is kept as given for printing.
bool TwoDecimals(const std::string& xml, const std::string& name, std::string* value)
{
    if (!Element(xml, name, value))
        return false;
    const std::size_t dot = value->find('.');
    return dot != std::string::npos && value->size() - dot == 3 && value->find(',') == std::string::npos;
}

// Check fills these as it goes. After a failed check some may hold partial values, and main prints
// them only on success.
struct Image {
    long long width = 0, height = 0, bits = 0, size = 0;
    std::string sender, exposure, gain, gamma;
    long long serial = 0;
};

// Why a message is not a hand-over; empty when it is one.
std::string Check(const win::ReceivedMessage& m, Image* image)
{
    const auto& b = m.bytes;
    // Any other message carries no block, so it fails before a single byte is read.
    if (m.message != WM_COPYDATA)
        return "not WM_COPYDATA";
    if (m.dwData != kCode)
        return "dwData is " + std::to_string(m.dwData);
    // Every fixed offset used below lies inside the first kHeaderBytes, so this one test bounds
    // all the later reads. The pixels start at byte kHeaderBytes.
    if (b.size() < kHeaderBytes)
        return "only " + std::to_string(b.size()) + " bytes";
    // The layout by offset is: 0–15 computer name, 16–19 code, 20–1299 reserved zeros, 1300–1339
    // identifier, 1340–1843 description XML, and 1844–2867 metadata XML. Since 1844 + 1024 = 2868,
    // the metadata ends exactly at kHeaderBytes.
    if (!FieldText(b, 0, 16, &image->sender))
        return "computer name without its NUL";
    if (U32(b.data() + 16) != kCode)
        return "message code " + std::to_string(U32(b.data() + 16));
    if (!Zeros(b, 20, 1300))
        return "reserved bytes not zero";
    std::string id;
    // A 36-character identifier leaves four bytes of the 40-byte field, and FieldText requires
    // them all to be zero.
    if (!FieldText(b, 1300, 40, &id) || id.size() != 36)
        return "sender identifier not 36 characters";
    std::string description, metadata;
    if (!FieldText(b, 1340, 504, &description) || description.rfind(kDeclaration, 0) != 0)
        return "image description unreadable";
    if (!FieldText(b, 1844, 1024, &metadata) || metadata.rfind(kDeclaration, 0) != 0)
        return "metadata unreadable";
    long long view = 0, order = 0, metasize = 0;
    if (!Integer(description, "width", &image->width) || !Integer(description, "height", &image->height) ||
        !Integer(description, "bitsperpixel", &image->bits) || !Integer(description, "size", &image->size) ||
        !Integer(description, "view", &view) || !Integer(description, "order", &order) ||
        !Integer(description, "metasize", &metasize))
        return "image description incomplete";
    // view and order are only compared and then dropped. metasize must equal the 1024 bytes of the
    // metadata field at 1844.
    if (view != 1 || order != 2 || metasize != 1024)
        return "view, order or metasize unexpected";
    if (image->bits != 8 && image->bits != 16 && image->bits != 24 && image->bits != 32)
        return "bits per pixel " + std::to_string(image->bits);
    // The size must equal exactly the bytes after the header, so a block with extra trailing bytes
    // fails too. The subtraction cannot wrap because of the length test above.
    if (image->size != static_cast<long long>(b.size() - kHeaderBytes))
        return "size " + std::to_string(image->size) + " but " + std::to_string(b.size() - kHeaderBytes) +
               " pixel bytes";
    // For example, 640 x 480 at 16 bits needs 640 * 480 * 2 = 614400 bytes, and at 24 bits each
    // pixel takes 3 bytes.
    if (image->width * image->height * (image->bits / 8) != image->size)
        return "size does not match width x height x bits";
    if (!TwoDecimals(metadata, "exposure", &image->exposure) || !TwoDecimals(metadata, "gain", &image->gain) ||
        !TwoDecimals(metadata, "gamma", &image->gamma) || !Integer(metadata, "serial", &image->serial))
        return "metadata incomplete";
    // An empty string is how the handler recognises a hand-over.
    return std::string();
}

// Writes the whole block first, at every bit depth, then a PGM image for 8 or 16 bits only. The
// folder must already exist, since ofstream does not create folders. If the .bin write fails, the
// function returns false before any .pgm is attempted.
bool Store(const std::string& folder, std::size_t k, const win::ReceivedMessage& m, const Image& image)
{
    // k is the handler's message number, so the files run vexa_1, vexa_2 and so on. ofstream
    // truncates, so a file already there under that name is replaced.
    const std::string base = folder + "/vexa_" + std::to_string(k);
    std::ofstream bin(base + ".bin", std::ios::binary);
    bin.write(reinterpret_cast<const char*>(m.bytes.data()), static_cast<std::streamsize>(m.bytes.size()));
    if (!bin)
        return false;
    // 24 and 32 bits have no PGM form here, so true means the .bin alone was written.
    if (image.bits != 8 && image.bits != 16)
        return true;
    // PGM holds 16-bit samples most significant byte first.
    std::ofstream pgm(base + ".pgm", std::ios::binary);
    pgm << "P5\n" << image.width << " " << image.height << "\n" << (image.bits == 8 ? 255 : 65535) << "\n";
    // Check has verified that image.size equals the bytes remaining from this point.
    const std::uint8_t* pixels = m.bytes.data() + kHeaderBytes;
    if (image.bits == 8) {
        pgm.write(reinterpret_cast<const char*>(pixels), static_cast<std::streamsize>(image.size));
    } else {
        // Swapping each pair turns the block's byte order into PGM's, so 0x34 0x12 becomes 0x12
        // 0x34. The size is even here, because Check required width x height x 2.
        std::vector<std::uint8_t> swapped(static_cast<std::size_t>(image.size));
        for (std::size_t i = 0; i + 1 < swapped.size(); i += 2) {
            swapped[i] = pixels[i + 1];
            swapped[i + 1] = pixels[i];
        }
        pgm.write(reinterpret_cast<const char*>(swapped.data()), static_cast<std::streamsize>(swapped.size()));
    }
    // The stream's state after writing covers both the open and the writes.
    return static_cast<bool>(pgm);
}

// Returns 2 so that a bad option can end with `return Usage()` or `std::exit(Usage())`. For
// --help, main prints to stdout and returns 0 instead.
int Usage(FILE* to = stderr)
{
    std::fprintf(to,
                 "usage: vexa_receiver [--title NAME] [--count N] [--store DIR] [--reply N]\n"
                 "                     [--reply-after MS] [--never-reply] [--junk-reply]\n"
                 "                     [--close-at-once] [--junk-at-once] [--never-accept]\n"
                 "                     [--discard] [--quiet]\n"
                 "\n"
                 "Takes the station's image hand-overs in place of the Vexa archive program, on\n"
                 "this user's window socket (%s/<title>.sock), checks each\n"
                 "message against the hand-over's layout and prints one line per message.\n"
                 "Ctrl+C ends it.\n"
                 "\n"
                 "  --title NAME      serve the window of this title (default Vexa, the one the\n"
                 "                    station hands its images to)\n"
                 "  --count N         stop after N messages (default: until Ctrl+C or SIGTERM)\n"
                 "  --store DIR       write each message that passes its check into the\n"
                 "                    existing folder DIR as vexa_<k>.bin (the whole block)\n"
                 "                    and, for 8 and 16 bits, its image as vexa_<k>.pgm\n"
                 "                    (k counts the messages from 1)\n"
                 "  --reply N         the result sent back to the station (default 1)\n"
                 "  --reply-after MS  answer each message only after MS milliseconds\n"
                 "  --never-reply     take each message but never answer, as a hung archive\n"
                 "                    program does (the station gives up after its time-out)\n"
                 "  --junk-reply      read each message, then answer with something that is\n"
                 "                    not an answer\n"
                 "  --close-at-once   close each connection at once, reading nothing\n"
                 "  --junk-at-once    answer each connection at once with something that is\n"
                 "                    not an answer and close it, reading nothing\n"
                 "  --never-accept    take no connection: the station cannot even connect\n"
                 "                    (the last four stand in for a broken Vexa; with the\n"
                 "                    last three no message is read, so it runs until Ctrl+C)\n"
                 "  --discard         read the pixels without keeping them: no check and no\n"
                 "                    store, one line with the byte count per message\n"
                 "  --quiet           print nothing for a message that passes its check\n"
                 "  --help            this text\n"
                 "\n"
                 "Exit status: 0 when every message passed its check, 1 when one did not,\n"
                 "2 when the window could not be served or an option is wrong.\n",
                 win::WindowSocketFolder().c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string title = "Vexa";
    std::string store;
    // 0 means no limit; the loop then runs until SIGINT or SIGTERM.
    long long count = 0;
    long long reply = 1;
    long long replyAfter = 0;
    bool neverReply = false;
    bool junkReply = false;
    auto accepting = win::WindowReceiver::Accepting::Serve;
    bool discard = false;
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument as the value. When there is none, it prints a message and exits
        // with 2 from inside the loop.
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", name);
                std::exit(Usage());
            }
            return argv[++i];
        };
        if (a == "--title")
            title = value("--title");
        else if (a == "--count")
            count = std::atoll(value("--count"));
        else if (a == "--store")
            store = value("--store");
        else if (a == "--reply")
            reply = std::atoll(value("--reply"));
        else if (a == "--reply-after")
            replyAfter = std::atoll(value("--reply-after"));
        else if (a == "--never-reply")
            neverReply = true;
        else if (a == "--junk-reply")
            junkReply = true;
        else if (a == "--close-at-once")
            accepting = win::WindowReceiver::Accepting::CloseAtOnce;
        else if (a == "--junk-at-once")
            accepting = win::WindowReceiver::Accepting::JunkAtOnce;
        else if (a == "--never-accept")
            accepting = win::WindowReceiver::Accepting::Never;
        else if (a == "--discard")
            discard = true;
        else if (a == "--quiet")
            quiet = true;
        else if (a == "--help") {
            Usage(stdout);
            return 0;
        } else
            return Usage();
    }

    // Interruptions are taken by the main thread alone.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    // Any thread started after this inherits the blocked mask. SIGINT and SIGTERM therefore stay
    // pending until sigtimedwait below collects them, and that only works because the mask is set
    // before the receiver starts.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    // The handler may run on threads other than main's. The mutex keeps printed lines and `number`
    // in step, and allGood is atomic because the handler writes it while main reads it at the end.
    std::mutex outputMutex;
    std::atomic<bool> allGood{true};
    std::size_t number = 0;
    win::WindowReceiver receiver(title);
    // With --discard the bytes are not kept, so the handler prints only m.byteCount and never
    // calls Check.
    receiver.SetKeepBytes(!discard);
    receiver.SetAccepting(accepting);
    // The reply modes exclude each other in this order: --never-reply wins over --junk-reply,
    // which wins over --reply-after. With none of them, N is answered at once.
    if (neverReply)
        receiver.SetReply(reply, win::WindowReceiver::ReplyMode::Never);
    else if (junkReply)
        receiver.SetReply(reply, win::WindowReceiver::ReplyMode::Junk);
    else if (replyAfter > 0)
        receiver.SetReply(reply, win::WindowReceiver::ReplyMode::Late, std::chrono::milliseconds(replyAfter));
    else
        receiver.SetReply(reply);
    // The handler's return value is the reply. It is `reply` whatever the check found, so a bad
    // message still gets the configured answer.
    receiver.SetHandler([&](const win::ReceivedMessage& m) -> LRESULT {
        std::lock_guard lock(outputMutex);
        // Messages are numbered from 1 in the order they enter the handler, and this number also
        // names the stored files.
        const std::size_t k = ++number;
        if (discard) {
            if (!quiet)
                std::printf("message %zu: %u bytes\n", k, m.byteCount);
            std::fflush(stdout);
            return static_cast<LRESULT>(reply);
        }
        Image image;
        const std::string problem = Check(m, &image);
        // A bad message is printed even with --quiet and makes the exit status 1.
        if (!problem.empty()) {
            allGood = false;
            std::printf("message %zu: bad: %s\n", k, problem.c_str());
        } else if (!quiet) {
            std::printf("message %zu: ok: %lld x %lld x %lld bits, %lld bytes, from \"%s\", exposure %s, gain %s, "
                        "gamma %s, serial %lld\n",
                        k, image.width, image.height, image.bits, image.size, image.sender.c_str(),
                        image.exposure.c_str(), image.gain.c_str(), image.gamma.c_str(), image.serial);
        }
        // Only a message that passed is stored, because Store relies on the sizes Check verified.
        if (problem.empty() && !store.empty() && !Store(store, k, m, image)) {
            allGood = false;
            std::printf("message %zu: cannot store in %s\n", k, store.c_str());
        }
        std::fflush(stdout);
        return static_cast<LRESULT>(reply);
    });
    if (!receiver.Start()) {
        std::fprintf(stderr, "vexa_receiver: %s\n", receiver.Error().c_str());
        return 2;
    }
    if (!quiet) {
        std::printf("serving \"%s\" at %s\n", title.c_str(), receiver.Path().c_str());
        std::fflush(stdout);
    }

    // sigtimedwait waits at most 100 ms, so the count limit is checked about ten times a second. A
    // pending SIGINT or SIGTERM returns its signal number, which is above 0, and ends the loop; a
    // timeout returns -1.
    const timespec tick{0, 100'000'000};
    for (;;) {
        // With --count 3, the loop leaves on the first tick after the receiver has counted its
        // third message.
        if (count > 0 && receiver.MessageCount() >= static_cast<std::size_t>(count))
            break;
        if (sigtimedwait(&stop, nullptr, &tick) > 0)
            break;
    }
    receiver.Stop();
    // Connections refused from other users are reported on stderr only and do not change the exit
    // status.
    if (receiver.RefusedPeers() > 0)
        std::fprintf(stderr, "vexa_receiver: refused %zu connection(s) of other users\n", receiver.RefusedPeers());
    // 1 when any message failed its check or could not be stored.
    return allGood ? 0 : 1;
}
