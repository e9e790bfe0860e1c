// Assistive tools and desktop automation find the station's controls by the
// text the operator reads on them, through Qt's accessibility interface, and
// follow the captions as the station changes them.
#include <QAccessible>
#include <QString>
#include <QWidget>

#include "ProgramFixture.h"
#include "app/digitallumora.h"
#include "windows/SetupAltForm.h"

namespace {

using program::ProgramFixture;

// The first object of the window with this accessible name, searched as an
// automation tool searches: depth first through the accessible children.
QAccessibleInterface* FindByName(QAccessibleInterface* node, const QString& name, int depth = 0)
{
    if (!node || depth > 32)
        return nullptr;
    if (node->text(QAccessible::Name) == name)
        return node;
    for (int i = 0; i < node->childCount(); ++i)
        if (QAccessibleInterface* found = FindByName(node->child(i), name, depth + 1))
            return found;
    return nullptr;
}

QAccessibleInterface* Find(TForm* window, const char* name)
{
    return FindByName(QAccessible::queryAccessibleInterface(window->WindowWidget()), QString::fromUtf8(name));
}

class AccessibilityRoadTest : public ProgramFixture {};

TEST_F(AccessibilityRoadTest, ControlPanelIsFoundByItsCaptionsAndFollowsThem)
{
    UseCameras("ximea");
    WritePrefs(DefaultPrefs());
    ASSERT_EQ(Run([&] {
                  ASSERT_TRUE(WaitForFrameShown());
                  struct Seen {
                      const char* name;
                      TControl* control;
                      const char* description;
                  };
                  const Seen seen[] = {
                      {"Save...", SetupAlt->Panel3, "Save current image"},
                      {"Save Color", SetupAlt->Panel6, ""},
                      {"Exit", SetupAlt->Panel1, "Close program"},
                      {"Pause Live", SetupAlt->Panel4, "Pause/Resume live image"},
                      {"Camera Running", SetupAlt->LiveText, ""},
                      {"Zoom", SetupAlt->StaticText1, ""},
                  };
                  for (const Seen& s : seen) {
                      SCOPED_TRACE(s.name);
                      QAccessibleInterface* a = Find(SetupAlt, s.name);
                      ASSERT_NE(a, nullptr);
                      EXPECT_EQ(a->object(), static_cast<QObject*>(s.control->Widget()));
                      EXPECT_EQ(a->text(QAccessible::Description).toStdString(), s.description);
                  }

                  // The operator pauses the live view: the names follow the captions.
                  QAccessibleInterface* pause = Find(SetupAlt, "Pause Live");
                  ASSERT_NE(pause, nullptr);
                  Click(SetupAlt->Panel4);
                  EXPECT_EQ(pause->text(QAccessible::Name).toStdString(), "Resume Live");
                  EXPECT_EQ(Find(SetupAlt, "Pause Live"), nullptr);
                  QAccessibleInterface* paused = Find(SetupAlt, "Camera Paused");
                  ASSERT_NE(paused, nullptr);
                  EXPECT_EQ(paused->object(), static_cast<QObject*>(SetupAlt->LiveText->Widget()));
                  CloseBox();
              }),
              0);
}

}  // namespace
