/*
 * Checks the runtime the controls rest on: FormatFloat patterns, TStrings editing and change
 * notices, component ownership and destruction order, Exception's message, and the Windows clock
 * and current-directory calls with their injectable sources.
 */
#include <vector>

#include "VclFixture.h"

TEST(FormatFloat, DelphiPatterns)
{
    struct Case {
        const char* format;
        double value;
        const char* expected;
    } cases[] = {
        {"#0.000", 0.4, "0.400"},   {"#0.000", 12.3456, "12.346"}, {"##0.00", 0.05, "0.05"},
        {"#0.0", 20, "20.0"},       {"##0.0", -1.25, "-1.3"},       {"#,##0", 1234567, "1,234,567"},
        {"#,##0", 12, "12"},        {"####0.0 ", 36, "36.0 "},      {"#.##", 0.5, ".5"},
        {"0.###", 2.5, "2.5"},      {"#0.000", -0.0001, "0.000"},  {"##0.000", 0.05, "0.050"},
    };
    // Patterns use # for optional and 0 for required digits and a comma for grouping. Ties round
    // away from zero (-1.25 gives -1.3), a negative that rounds to zero loses its sign, and a
    // trailing space is kept.
    for (const auto& c : cases) EXPECT_EQ(FormatFloat(c.format, c.value), c.expected) << c.format << " " << c.value;
}

TEST(Strings, AddInsertTextAndNotices)
{
    TStrings s;
    std::vector<std::pair<int, int>> notices;
    s.OnChanged = [&](int kind, int index) { notices.emplace_back(kind, index); };
    EXPECT_EQ(s.Add("a"), 0);
    EXPECT_EQ(s.Add("b"), 1);
    s.Insert(0, "z");
    // Text ends every line, the last too, with CRLF; SetText accepts LF or CRLF, and reading past
    // the end throws.
    EXPECT_EQ(s.Text(), "z\r\na\r\nb\r\n");
    EXPECT_EQ(s.IndexOf("A"), 1);  // case-insensitive, as the class library's
    s.SetText("x\ny\r\nw");
    ASSERT_EQ(s.Count(), 3);
    EXPECT_EQ(s[2], "w");
    EXPECT_THROW(s.Strings(3), Exception);
    s.BeginUpdate();
    s.Add("1");
    s.Add("2");
    const auto before = notices.size();
    s.EndUpdate();
    // Adds between BeginUpdate and EndUpdate send no notices of their own, only one at EndUpdate.
    // The first Add sent kind 0 with index 0.
    EXPECT_EQ(notices.size(), before + 1);  // one notice for the batch
    EXPECT_EQ(notices.front(), std::make_pair(0, 0));
}

namespace {
std::vector<String> destroyed;
struct Tracked : TComponent {
    Tracked(TComponent* owner, String name) : TComponent(owner), name_(std::move(name)) {}
    // Records its name in destroyed, so the test can read the order.
    ~Tracked() override { destroyed.push_back(name_); }
    String name_;
};
}  // namespace

TEST(Components, OwnerDestroysNewestFirstAndEarlyDeleteLeavesOwner)
{
    destroyed.clear();
    {
        TComponent owner(nullptr);
        new Tracked(&owner, "first");
        auto* second = new Tracked(&owner, "second");
        new Tracked(&owner, "third");
        new Tracked(second, "child of second");
        auto* gone = new Tracked(&owner, "gone early");
        delete gone;
        // Deleting a component early takes it off its owner, leaving three, and the owner does not
        // destroy it again.
        EXPECT_EQ(owner.ComponentCount(), 3);
    }
    // The owner destroys newest first, and second destroys its own child before first goes.
    EXPECT_EQ(destroyed, (std::vector<String>{"gone early", "third", "second", "child of second", "first"}));
}

TEST(Components, ExceptionCarriesItsMessage)
{
    try {
        throw Exception("boom");
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "boom");
    }
}

TEST(WinApi, FakeClockAdvancesOnSleepAndRecords)
{
    // While the fake clock is in place, Sleep advances the tick count by the time asked without
    // waiting and records each call; Restore brings back real sleeping, which takes at least the
    // time asked.
    win::FakeClock clock(1000);
    const DWORD before = GetTickCount();
    Sleep(250);
    Sleep(1);
    EXPECT_EQ(GetTickCount() - before, 251u);
    EXPECT_EQ(clock.Sleeps(), (std::vector<DWORD>{250, 1}));
    clock.Restore();
    const auto t0 = std::chrono::steady_clock::now();
    Sleep(20);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(20));
}

TEST(WinApi, CurrentDirectoryIsInjectableAndSizeChecked)
{
    win::SetCurrentDirectorySource([] { return std::string("/data/station"); });
    char buf[MAX_PATH];
    // Returns 13, the length without the terminator.
    EXPECT_EQ(GetCurrentDirectoryA(MAX_PATH, buf), 13u);
    EXPECT_STREQ(buf, "/data/station");
    char small[4] = {'x', 0, 0, 0};
    // Four bytes cannot hold 13 characters and a terminator, so it returns 14, the size needed,
    // and leaves the buffer as it was.
    EXPECT_EQ(GetCurrentDirectoryA(4, small), 14u);  // the size needed; nothing written
    EXPECT_EQ(small[0], 'x');
    // An empty source removes the injected directory for later tests.
    win::SetCurrentDirectorySource({});
}
