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
    // Each case acts at 200 ms into a 400 ms period; the old period would
    // have fired at 400, a restarted one fires at 600 or later.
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ticks.n = 0;
        auto* t = MakeTimer(400);
        Pump(200);
        c.act(t);
        Pump(300);  // 500 ms after the start
        EXPECT_EQ(ticks.n, c.restarts ? 0 : 1);
        Pump(250);  // 750 ms
        EXPECT_GE(ticks.n, 1);
        delete t;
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
