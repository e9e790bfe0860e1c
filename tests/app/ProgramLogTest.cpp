/*
 * Checks the program log held in the Debug window's memo. Lines passed to Log before that window
 * exists are kept and appear once it is created. Every line is stored exactly as given and in
 * order, with no stamp and no trimming, whether or not the window is visible.
 */
#include "AppFixture.h"
#include "app/DebugForm.h"

namespace {

class ProgramLogTest : public AppFixture {
protected:
    void SetUp() override
    {
        app_ = std::make_unique<TApplication>();
        app_->Initialize();
    }
    void TearDown() override
    {
        app_->DestroyForms();
        app_.reset();
    }
    // Reads through the global Debug, so it is only valid after CreateForm(Debug).
    std::vector<String> MemoLines() const
    {
        std::vector<String> out;
        for (int i = 0; i < Debug->Memo1->Lines()->Count(); ++i)
            out.push_back(Debug->Memo1->Lines()->Strings(i));
        return out;
    }
    std::unique_ptr<TApplication> app_;
};

TEST_F(ProgramLogTest, LinesAreKeptVerbatimAndInOrderFromBeforeTheWindowExists)
{
    char formatted[64];
    std::snprintf(formatted, sizeof formatted, "Frame rate: %.2f fps", 19.0);
    Log("Setting TIS video to Y800 (5472x3648) format...");
    Log(formatted);
    app_->CreateForm(Debug);
    ASSERT_NE(Debug, nullptr);
    EXPECT_FALSE(Debug->Visible());
    Log("  spaces kept, no stamp  ");
    Log("");
    Log("Enabling TIS Integration...");

    const std::vector<String> expected = {"Setting TIS video to Y800 (5472x3648) format...",
                                          "Frame rate: 19.00 fps", "  spaces kept, no stamp  ", "",
                                          "Enabling TIS Integration..."};
    EXPECT_EQ(MemoLines(), expected);

    Debug->Show();
    EXPECT_EQ(MemoLines(), expected);
}

}  // namespace
