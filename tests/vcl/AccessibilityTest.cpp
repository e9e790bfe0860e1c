/*
 * Checks that each kind of captioned control, panels and static texts included, exposes its
 * caption as the Qt accessible name and its hint as the accessible description, that a shown form
 * is named by its caption, and that name and description follow later changes. One helper reads a
 * single text of a control's widget through Qt's accessibility interface.
 */
#include <QAccessible>
#include <QWidget>
#include <string>

#include "VclFixture.h"

namespace {

// Returns the marker "<no interface>" when Qt gives no accessible interface for the widget, so a
// missing interface fails the comparison visibly instead of dereferencing null.
std::string AccessibleText(TControl* c, QAccessible::Text which)
{
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c->Widget());
    return a ? a->text(which).toStdString() : "<no interface>";
}

}  // namespace

// Every control is named by the caption the operator reads on it (panels
// used as buttons and static texts too) and described by its hint.
TEST_F(VclTest, ControlsAreNamedByTheirCaptionAndDescribedByTheirHint)
{
    TForm* f = NewForm("Camera Control");
    struct Case {
        TControl* control;
        const char* caption;
        const char* name;
    };
    auto put = [f](TControl* c) {
        c->SetParent(f);
        return c;
    };
    auto* panel = static_cast<TPanel*>(put(new TPanel(f)));
    // The third column is the expected name: a single ampersand, the mnemonic marker, is dropped,
    // and a doubled one becomes one literal ampersand.
    const Case cases[] = {
        {panel, "Save...", "Save..."},
        {put(new TStaticText(f)), "Exposure Time", "Exposure Time"},
        {put(new TLabel(f)), "Red:", "Red:"},
        {put(new TButton(f)), "&Apply", "Apply"},
        {put(new TCheckBox(f)), "Pause Live View on Image Save", "Pause Live View on Image Save"},
        {put(new TGroupBox(f)), "Save && Archive", "Save & Archive"},
        {put(new TRadioGroup(f)), "Camera Mode", "Camera Mode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(AccessibleText(c.control, QAccessible::Name), "") << "no caption yet";
        c.control->SetCaption(c.caption);
        c.control->SetHint(std::string("Hint of ") + c.caption);
        EXPECT_EQ(AccessibleText(c.control, QAccessible::Name), c.name);
        EXPECT_EQ(AccessibleText(c.control, QAccessible::Description), std::string("Hint of ") + c.caption);
    }
    f->Show();
    EXPECT_EQ(AccessibleText(f, QAccessible::Name), "Camera Control");

    // The name follows the caption.
    panel->SetCaption("Stop");
    EXPECT_EQ(AccessibleText(panel, QAccessible::Name), "Stop");
    panel->SetHint("");
    EXPECT_EQ(AccessibleText(panel, QAccessible::Description), "");
}
