// What both windows take from the form core alone: the setting fields' input rule, the design's
// places and captions, the status panels that widen for their texts, the fixed port's list and
// what panel 0 says about a fixed port that cannot be used.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "form/form_layout.h"
#include "form/input_rules.h"
#include "form/main_form.h"
#include "tests/form/form_fixture.h"

namespace qvcal {
namespace {

// Where the machine's lists put a port, so that the box's short names are the same on both
// platforms: Windows lists bare names, POSIX lists device paths.
#ifdef _WIN32
const std::string kDevDir;
const std::string kPortDir;
#else
const std::string kDevDir = "/dev/";
const std::string kPortDir = "/tmp/ports/";
#endif

TEST(MaxLoadField, takesTwoDigitsAPointOrCommaAndTwoDigits) {
  const std::pair<const char*, bool> cases[] = {
      {"", true},     {"5", true},      {"50", true},    {"20.00", true},
      {".5", true},   {"5.", true},     {".", true},     {"7.25", true},
      {"500", false}, {"7.255", false}, {"7..2", false}, {"7,25", false},
      {"-5", false},  {"5a", false},    {" 5", false},   {"12.345", false},
  };
  for (const auto& [text, fits] : cases) EXPECT_EQ(FitsMaxLoadField(text), fits) << text;
  // A comma typed or pasted enters as a point: "7,25" is 7.25 in both windows.
  EXPECT_EQ(MaxLoadKey(','), '.');
  EXPECT_EQ(MaxLoadKey('7'), '7');
  EXPECT_EQ(MaxLoadFieldText("7,25"), "7.25");
  EXPECT_TRUE(FitsMaxLoadField(MaxLoadFieldText("7,25")));
  test::TFormFixture f;
  f.Form->StressEditChange(MaxLoadFieldText("7,25"));
  EXPECT_DOUBLE_EQ(f.Form->PointTable.Stress(), 7.25);
}

TEST(FormLayout, everyControlHasItsDesignOnce) {
  EXPECT_EQ(ControlDesign(TControl::Label4).Place, (TRect{24, 8, 106, 21}));
  EXPECT_STREQ(ControlDesign(TControl::Label3).Caption, "Выходное значение (mA)");
  EXPECT_TRUE(ControlDesign(TControl::Download).Bold);
  EXPECT_EQ(ControlDesign(TControl::SetPortBox).FontHeight, 10);
  for (int i = 0; i < kControlCount; ++i) {
    const TControlDesign& d = ControlDesign(static_cast<TControl>(i));
    EXPECT_EQ(static_cast<int>(d.Control), i);
    EXPECT_GT(d.Place.Width(), 0) << ControlName(d.Control);
  }
}

TEST(FormLayout, aStatusPanelWidensForItsTextAndTheOthersMoveRight) {
  // Design widths while the texts fit.
  EXPECT_EQ(StatusPanelEdges({0, 0, 0, 0}, 8), (std::array<int, 4>{160, 180, 235, 349}));
  EXPECT_EQ(StatusPanelEdges({150, 0, 40, 100}, 8), (std::array<int, 4>{160, 180, 235, 349}));
  // "Порт занят другой программой" measured 158 pixels: panel 0 takes 166.
  EXPECT_EQ(StatusPanelEdges({158, 0, 0, 0}, 8), (std::array<int, 4>{166, 186, 241, 355}));
  // No edge passes the bar's.
  EXPECT_EQ(StatusPanelEdges({300, 0, 0, 0}, 8).back(), kClientWidth);
}

TEST(FormLayout, aWindowTooLargeForTheWorkAreaShrinksKeepingItsProportions) {
  EXPECT_DOUBLE_EQ(FitFactor(648, 912, 1024, 1400), 1.0);
  // 150 % on a 768-pixel screen whose task bar leaves 728: the height decides.
  EXPECT_DOUBLE_EQ(FitFactor(648, 912, 1024, 728), 728.0 / 912);
  EXPECT_DOUBLE_EQ(FitFactor(648, 912, 500, 2000), 500.0 / 648);
  EXPECT_DOUBLE_EQ(FitFactor(648, 912, 0, 0), 1.0);
}

TEST(FixedPortList, offersTheRememberedPortFirstThenTheMachinesPorts) {
  test::TFormFixture f(test::OnlyPorts([] {
    return std::vector<std::string>{kDevDir + "ttyUSB3", kDevDir + "ttyS0", kPortDir + "SIM1"};
  }));
  const std::string first = TMainForm::DefaultPortNames().front();
  EXPECT_EQ(f.View.PortItems, (std::vector<std::string>{first, "ttyUSB3", "ttyS0", "SIM1"}));
  // A port that the list holds is not offered twice; the box's own text leads.
  f.Form->SetPortEdtChange("ttyS0");
  f.Form->SetPortBoxClick(true);
  EXPECT_EQ(f.View.PortItems, (std::vector<std::string>{"ttyS0", "ttyUSB3", "SIM1"}));
}

TEST(FixedPortList, fallsBackToTheSecondListAsDiscoveryDoes) {
  TPortLists lists;
  lists.FromRegistry = [](TRSLevel::TPortList* List) {
    List->clear();
    return 0;
  };
  lists.FromDosDevices = [](TRSLevel::TPortList* List) {
    *List = {kDevDir + "ttyACM0"};
    return 1;
  };
  test::TFormFixture f(lists);
  EXPECT_EQ(f.View.PortItems,
            (std::vector<std::string>{TMainForm::DefaultPortNames().front(), "ttyACM0"}));
}

TEST(FixedPortProblemPanel, aMissingPortOrOneThatIsNoSerialPortIsSaidAtOnceAndAtEveryPress) {
  test::TFormFixture f;
  f.Form->SetPortBoxClick(true);
  f.Form->SetPortEdtChange(kDevDir + "ttyQVNONE7");
  for (int press = 0; press < 2; ++press) {
    f.View.Panels[0].clear();
    f.Form->ConBtnClick(true);
    EXPECT_EQ(f.View.Panels[0], "Порт ttyQVNONE7 не найден") << press;
    f.Form->ConBtnClick(false);
  }
  // A name that only looks like a port (Cyrillic letters) is missing just the same.
  f.Form->SetPortEdtChange("СОМ3");
  f.Form->ConBtnClick(true);
  EXPECT_EQ(f.View.Panels[0], "Порт СОМ3 не найден");
  f.Form->ConBtnClick(false);
  // A device that exists but is no serial port is named too, at every press.
#ifdef _WIN32
  // The null device by its whole name: a name of three letters is taken for one still typed.
  const std::string notAPort = "\\\\.\\NUL";
#else
  const std::string notAPort = "/dev/null";
#endif
  f.Form->SetPortEdtChange(notAPort);
  for (int press = 0; press < 2; ++press) {
    f.View.Panels[0].clear();
    f.Form->ConBtnClick(true);
    EXPECT_EQ(f.View.Panels[0],
              TRSLevel::PortNameFromPath(notAPort) + " — не последовательный порт")
        << press;
    f.Form->ConBtnClick(false);
  }
  EXPECT_TRUE(f.View.ErrorBoxes.empty());
  // Without a fixed port the search says it searches.
  f.Form->SetPortBoxClick(false);
  f.Form->ConBtnClick(true);
  EXPECT_EQ(f.View.Panels[0], TMainForm::kSearching);
  f.Form->ConBtnClick(false);
}

}  // namespace
}  // namespace qvcal
