#pragma once
// A simulated colour module: a filter wheel on a pseudo-terminal, for tests
// and for stations without the hardware (the halvorn_simwheel program).
//
// The wheel sits at the master side on a thread of its own (a port probe
// holds the user-interface thread while it waits for an answer, so a wheel
// on the station's event loop could never reply). The slave is reached as
// $HALVORN_SERIAL_DIR/COMn, a link the wheel makes and removes.
//
// Behaviour: 'O' followed by 'C', 'G', 'B' or 'R' turns the wheel; for the
// move time it reports moving pairs (the filter still in place, then 'M'),
// then standing pairs (the letter twice). Options make it silent, quiet until
// the first command, send stray bytes before each pair, or split each pair
// across two reporting intervals, or make it deaf: it reads nothing, so what
// the station writes fills the line's queue, as on a port that does not
// drain (the received bytes and the peer are then unknown until it hears
// again). A babbling device is no wheel at all: it sends its text over and
// over and never reports a status. While nobody holds the slave open the
// master read fails with an I/O error: the wheel then has no peer, sends
// nothing, and waits until the slave is opened again.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct SimWheelOptions {
    char start = 'C';                            // filter in place at start: C, G, B or R
    std::chrono::milliseconds moveTime{60};      // how long a turn reports moving
    std::chrono::milliseconds interval{5};       // between status reports
    bool silent = false;                         // sends nothing by itself (Send still works)
    bool waitForCommand = false;                 // reports only after the first command
    bool splitPairs = false;                     // second letter of a pair one interval after the first
    std::string stray;                           // bytes sent before each pair
    bool deaf = false;                           // reads nothing of what it is sent
    std::string babble;                          // not a wheel: sends this text every interval instead

    // A wheel that speaks only when the test makes it (Send).
    static SimWheelOptions Silent()
    {
        SimWheelOptions options;
        options.silent = true;
        return options;
    }
    // A silent wheel that also reads nothing, so that the port never drains.
    static SimWheelOptions Deaf()
    {
        SimWheelOptions options = Silent();
        options.deaf = true;
        return options;
    }
};

class SimWheel {
public:
    // Creates the wheel as COM<port> in $HALVORN_SERIAL_DIR (which must be set).
    explicit SimWheel(int port, SimWheelOptions options = {});
    ~SimWheel();
    SimWheel(const SimWheel&) = delete;
    SimWheel& operator=(const SimWheel&) = delete;

    // The pseudo-terminal and its link were made and the thread runs.
    bool Ok() const { return running_; }
    int Port() const { return port_; }
    const std::string& Path() const { return link_; }

    // Writes bytes to the link at once, as they are (for scripted replies);
    // how many the line took (a full line drops the rest).
    std::size_t Send(const std::string& bytes);
    // Every byte the wheel has received so far, in order.
    std::string Received() const;
    void ClearReceived();
    // Waits until at least count bytes have been received.
    bool WaitReceived(std::size_t count, std::chrono::milliseconds timeout) const;
    // Whether someone holds the slave open, as last seen by the wheel.
    bool PeerPresent() const { return peer_.load(std::memory_order_acquire); }
    bool WaitPeer(bool present, std::chrono::milliseconds timeout) const;

    void SetSilent(bool silent);
    // Stops or resumes reading what the station sends; resuming takes in
    // everything that waited.
    void SetDeaf(bool deaf);
    // Puts the wheel at a filter, standing.
    void SetPosition(char letter);
    char Position() const;
    // The filter the last command asked for (the start filter before any).
    char Target() const;
    bool Moving() const;
    // Complete commands received ('O' plus a filter letter).
    std::size_t Commands() const;
    // For each command answered so far, in order: how long its answer took
    // at most, from the wheel's last look at the line that found nothing
    // (the command came after it) until the first status pair after the
    // command was written. A busy machine that keeps the wheel from running
    // shows here.
    std::vector<std::chrono::milliseconds> AnswerTimes() const;

private:
    void Run();
    void HandleInput(const char* bytes, std::size_t count, std::chrono::steady_clock::time_point now);
    void Report(std::chrono::steady_clock::time_point now);
    std::size_t WriteLocked(const std::string& bytes);
    // A status pair is on the line: the commands before it are answered.
    void PairWritten();

    int port_;
    std::string link_;
    int master_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> peer_{false};
    std::atomic<bool> deaf_{false};
    bool running_ = false;

    mutable std::mutex mutex_;
    mutable std::condition_variable received_cv_;
    SimWheelOptions options_;
    std::string received_;
    std::size_t commands_ = 0;
    bool awaitingLetter_ = false;
    bool commanded_ = false;
    char position_ = 'C';
    char target_ = 'C';
    bool moving_ = false;
    std::chrono::steady_clock::time_point arrival_{};
    // The wheel's thread's last read that found nothing; and, for the
    // commands still waiting for a status pair, that time before each.
    std::chrono::steady_clock::time_point lastEmptyRead_{};
    std::vector<std::chrono::steady_clock::time_point> unanswered_;
    std::vector<std::chrono::milliseconds> answerTimes_;
    std::chrono::steady_clock::time_point nextReport_{};
    char pendingSecond_ = 0;
};
