#include <algorithm>
#include <chrono>
#include <thread>

#include "VclFixture.h"

using vcl::testing::Pump;

namespace {
struct TimerFixture : VclTest {
    TTimer* MakeTimer(unsigned interval, bool enabled = true)
    {
        auto* t = new TTimer(app_.get());
        t->SetInterval(interval);
        t->SetEnabled(enabled);
        t->OnTimer = ticks.Notify();
        return t;
    }
    Counter ticks;
};
}  // namespace

TEST_F(TimerFixture, IntervalZeroNeverFires)
{
    auto* t = MakeTimer(0);
    EXPECT_TRUE(t->Enabled());
    Pump(150);
    EXPECT_EQ(ticks.n, 0);
}

TEST_F(TimerFixture, RestartsOfThePeriod)
{
    // Each case acts about 200 ms into a 400 ms period and looks at 500 ms:
    // the old period fired by then, a restarted one has not. The times are
    // read from the clock, not assumed: a loaded machine that acted too late
    // or looked too late to tell the two apart runs the case again.
    struct Case {
        const char* what;
        void (*act)(TTimer*);
        bool restarts;
    } cases[] = {
        {"off then on", [](TTimer* t) { t->SetEnabled(false); t->SetEnabled(true); }, true},
        {"new interval", [](TTimer* t) { t->SetInterval(401); }, true},
        {"enabling an enabled timer", [](TTimer* t) { t->SetEnabled(true); }, false},
        {"the same interval", [](TTimer* t) { t->SetInterval(400); }, false},
    };
    using Clock = std::chrono::steady_clock;
    auto since = [](Clock::time_point t) {
        return int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bool judged = false;
        for (int attempt = 0; attempt < 10 && !judged; ++attempt) {
            ticks.n = 0;
            auto* t = MakeTimer(400);
            const Clock::time_point start = Clock::now();
            Pump(200);
            const int actedAt = since(start);
            c.act(t);
            Pump(std::max(0, 500 - since(start)));
            const int lookedAt = since(start);
            const int seen = ticks.n;
            // Before the old period ended when acting; after it, but before
            // a restarted period (or a second old one) could end, when looking.
            judged = actedAt < 380 && lookedAt >= 400 && lookedAt < std::min(actedAt + 400, 800) - 20;
            if (judged) {
                EXPECT_EQ(seen, c.restarts ? 0 : 1);
                Pump(std::max(0, actedAt + 650 - since(start)));
                EXPECT_GE(ticks.n, 1);
            }
            delete t;
        }
        EXPECT_TRUE(judged) << "the machine never ran the case on time";
    }
}

TEST_F(TimerFixture, LateTicksDoNotQueue)
{
    auto* t = MakeTimer(20);
    int calls = 0;
    t->OnTimer = [&](TObject*) {
        if (++calls == 1) std::this_thread::sleep_for(std::chrono::milliseconds(300));  // 15 periods late
    };
    Pump(40);
    ASSERT_GE(calls, 1);
    const int afterLate = calls;
    Pump(30);
    EXPECT_LE(calls - afterLate, 3);
}

TEST_F(TimerFixture, FiresInsideNestedLoopsButNeverInsideSleep)
{
    MakeTimer(40);
    vcl::ModalSeam::Push(vcl::ModalAnswer::Button(IDOK, 250));
    ShowMessage("hello");
    EXPECT_GE(ticks.n, 3) << "inside a message box";

    ticks.n = 0;
    TForm* modal = NewForm("Modal");
    vcl::ModalSeam::Push(vcl::ModalAnswer::Modal(mrOk, 250));
    EXPECT_EQ(modal->ShowModal(), mrOk);
    EXPECT_GE(ticks.n, 3) << "inside a modal window";

    ticks.n = 0;
    Sleep(200);
    EXPECT_EQ(ticks.n, 0) << "Sleep dispatches nothing";
    Application->ProcessMessages();
    EXPECT_EQ(ticks.n, 1) << "one due tick, not five";
}

TEST_F(TimerFixture, ATimerMayBeDestroyedByItsOwnHandler)
{
    auto* t = MakeTimer(10);
    t->OnTimer = [&](TObject* s) {
        ++ticks.n;
        delete static_cast<TTimer*>(s);
    };
    Pump(60);
    EXPECT_EQ(ticks.n, 1);
    vcl::testing::Flush();
}
