// Toolkit logic that needs no window: display scale, image descriptions, the
// text rendering rule, skin parsing, box layout and the PNG reader.
#include <windows.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "kit/png_reader.h"
#include "kit/render.h"

namespace ui {
namespace {

// The expected scale is dpi * 100 / 96 rounded to the nearest whole percent: 110 gives 114.58 and
// so 115, where cutting off would give 114. A dpi below 96 is not raised to 100: 72 gives 75.
TEST(DisplayScale, TableOfDpiValues) {
  static constexpr struct {
    int dpi;
    int scale;
  } kCases[] = {{96, 100}, {120, 125}, {144, 150}, {168, 175}, {192, 200}, {72, 75}, {110, 115}};
  for (const auto& c : kCases) {
    DpiProbes probes;
    probes.requestPerMonitorAwareness = [] { return true; };
    probes.queryDpi = [&] { return c.dpi; };
    DisplayScaleDecision d = DecideDisplayScale(probes);
    EXPECT_TRUE(d.adapting) << c.dpi;
    EXPECT_EQ(d.scale, c.scale) << c.dpi;
  }
}

// Each row sets the outcome of the three probes. One yes among them is enough to adapt, and only
// the row where all three say no stays unadapted.
TEST(DisplayScale, WhichProbesMakeItAdapt) {
  static constexpr struct {
    bool olderThanVista, perMonitor, processAware, adapting;
  } kCases[] = {
      {false, true, false, true},
      // Refused because the manifest already made the process aware: the
      // older request still counts.
      {false, false, true, true},
      {false, false, false, false},
      {true, false, false, true},
  };
  for (const auto& c : kCases) {
    DpiProbes probes;
    probes.olderThanVista = c.olderThanVista;
    probes.requestPerMonitorAwareness = [&] { return c.perMonitor; };
    probes.setProcessDpiAware = [&] { return c.processAware; };
    probes.queryDpi = [] { return 144; };
    DisplayScaleDecision d = DecideDisplayScale(probes);
    EXPECT_EQ(d.adapting, c.adapting) << c.olderThanVista << c.perMonitor << c.processAware;
    // 144 dpi is 150 percent, but the measured dpi counts only when the process adapts; otherwise
    // the scale stays at 100.
    EXPECT_EQ(d.scale, c.adapting ? 150 : 100);
  }
}

// The table holds no results, because the system's MulDiv supplies them. Its rows cover halves
// rounded away from zero (3 / 2 gives 2, -3 / 2 gives -2), a negative denominator, a zero
// denominator, for which MulDiv returns -1, and a product too large for 32 bits (2147483647 * 2 /
// 2).
TEST(DisplayScale, MulDivRoundingMatchesWindows) {
  static constexpr struct {
    int number, numerator, denominator;
  } kCases[] = {{203, 150, 100}, {259, 150, 100}, {201, 125, 100}, {3, 1, 2},   {5, 1, 2},  {-3, 1, 2},
                {-5, 1, 2},      {7, 3, -2},      {668, 175, 100}, {464, 125, 100}, {1, 0, 7}, {5, 3, 0},
                {2147483647, 2, 2}};
  for (const auto& c : kCases) {
    EXPECT_EQ(MulDivRound(c.number, c.numerator, c.denominator), ::MulDiv(c.number, c.numerator, c.denominator))
        << c.number << " " << c.numerator << " " << c.denominator;
  }
  // DpiManager holds its state for the whole process, so each test that depends on the scale sets
  // it first. At 150 percent 203 becomes 304.5 and rounds up to 305; 259 becomes 388.5 and rounds
  // up to 389.
  DpiManager::InitForTest(true, 150);
  EXPECT_EQ(DpiManager::ScaleInt(203), 305);
  EXPECT_EQ(DpiManager::ScaleInt(259), 389);
  // Without adapting, the 150 passed here has no effect: the scale reads 100 and lengths come back
  // unchanged.
  DpiManager::InitForTest(false, 150);
  EXPECT_EQ(DpiManager::GetScale(), 100);
  EXPECT_EQ(DpiManager::ScaleInt(203), 203);
}

TEST(ImageDescriptionTest, Forms) {
  // One list goes to every call. The three well-formed descriptions must leave it empty, so the
  // two problems counted at the end come from the last one alone.
  std::vector<std::wstring> problems;
  ImageDescription bare = ParseImageDescription(L"16.png", &problems);
  EXPECT_EQ(bare.file, L"16.png");
  EXPECT_FALSE(bare.hasDest);
  ImageDescription full = ParseImageDescription(L"file='2025.png' dest='168,4,180,16'", &problems);
  EXPECT_EQ(full.file, L"2025.png");
  ASSERT_TRUE(full.hasDest);
  EXPECT_EQ(full.dest, (ImageRect{168, 4, 180, 16}));
  ImageDescription quoted = ParseImageDescription(L"file=\"a b.png\" source='0,0,5,6' fade='128'", &problems);
  EXPECT_EQ(quoted.file, L"a b.png");
  EXPECT_EQ(quoted.source, (ImageRect{0, 0, 5, 6}));
  EXPECT_EQ(quoted.fade, 128);
  EXPECT_TRUE(problems.empty());
  // A bad part costs only itself: the file name is still taken, while the three-number rectangle
  // leaves hasDest false instead of giving a half-filled rectangle.
  ImageDescription odd = ParseImageDescription(L"file='x.png' corner='1,1,1,1' dest='1,2,3'", &problems);
  EXPECT_EQ(odd.file, L"x.png");
  EXPECT_FALSE(odd.hasDest);
  EXPECT_EQ(problems.size(), 2u);  // unknown key and bad rectangle
}

// What the toolkit asked GDI+ for at each text drawing, read back from an
// EMF+ recording of a control's paint.
struct TextDraw {
  // The settings are plain ints because they are read out of record flags. One that no record has
  // set keeps the GDI+ default, which differs from every value CaptionRule expects, so a text
  // drawn without asking for its quality fails the test.
  int hint = Gdiplus::TextRenderingHintSystemDefault;
  int smoothing = Gdiplus::SmoothingModeDefault;
  int interpolation = Gdiplus::InterpolationModeDefault;
};

// Replays the settings while the recording is walked: state is what holds at the current record,
// saved is the stack for Save and Restore, and draws gets a copy of state at each text drawing.
struct TextDrawPlayer {
  TextDraw state;
  std::vector<TextDraw> saved, draws;
};

// A GDI+ callback: CALLBACK, so it is a __stdcall function in the 32-bit build.
BOOL CALLBACK PlayTextRecord(Gdiplus::EmfPlusRecordType type, unsigned int flags, unsigned int,
                             const unsigned char*, void* data) {
  // The pointer is the last argument that RecordTextDraws gives to EnumerateMetafile, handed back
  // unchanged for each record.
  auto* p = static_cast<TextDrawPlayer*>(data);
  // Record numbers of the EMF+ format; the cross tool chain's enum is off by
  // one from SetGammaValue on.
  switch (static_cast<int>(type)) {
    // The lowest flag bit is a separate on/off switch, so the mode starts one bit higher: flags of
    // 5 give mode 2, SmoothingModeHighQuality.
    case 0x401E: p->state.smoothing = (flags >> 1) & 0x7F; break;  // SetAntiAliasMode
    case 0x401F: p->state.hint = flags & 0xFF; break;              // SetTextRenderingHint
    case 0x4021: p->state.interpolation = flags & 0xFF; break;     // SetInterpolationMode
    // All three settings are saved together. A change made between a Save and its Restore must not
    // leak into later drawings, or they would be listed with settings they did not have.
    case 0x4025: p->saved.push_back(p->state); break;              // Save
    case 0x4026:                                                   // Restore
      // The saved copy has to be read before it is popped; the comma keeps both steps under the
      // one condition. A Restore with nothing saved leaves the state as it is.
      if (!p->saved.empty()) p->state = p->saved.back(), p->saved.pop_back();
      break;
    case 0x401C:  // DrawString
    case 0x4036:  // DrawDriverString
      // A copy is stored, so later changes to the state do not alter drawings already listed.
      p->draws.push_back(p->state);
      break;
    default: break;
  }
  // TRUE goes on to the next record; FALSE would end the walk and lose the drawings after it. No
  // record is played, so nothing reaches the target bitmap.
  return TRUE;
}

// Paints the control into a metafile instead of a window, then walks the records with
// PlayTextRecord. The result has one entry for each text drawing, in painting order.
std::vector<TextDraw> RecordTextDraws(Control* control) {
  TextDrawPlayer player;
  HDC reference = ::CreateCompatibleDC(nullptr);
  {
    // The recording is EMF+ only, since PlayTextRecord understands just those record numbers. The
    // surrounding block destroys the metafile before the reference DC is deleted.
    Gdiplus::Metafile metafile(reference, Gdiplus::EmfTypeEmfPlusOnly);
    {
      // The inner block ends the recording: the metafile can be enumerated only once the Graphics
      // that writes to it is gone.
      Gdiplus::Graphics graphics(&metafile);
      control->Paint(graphics, control->GetPos());
    }
    // EnumerateMetafile needs a Graphics to work on, but nothing is drawn there, so one pixel is
    // enough.
    Gdiplus::Bitmap target(1, 1, PixelFormat32bppPARGB);
    Gdiplus::Graphics playback(&target);
    playback.EnumerateMetafile(&metafile, Gdiplus::Point(0, 0), PlayTextRecord, &player);
  }
  ::DeleteDC(reference);
  return player.draws;
}

// The rows pin down an exact match. In bold, "Install" and "Start Now" get ClearType, while
// "install", "Install " with a trailing space, and "Start" get plain grid-fitted antialiasing.
// Each regular-font row gets ClearType whatever its text, and Button and Label are treated alike.
TEST(TextRendering, CaptionRule) {
  // The sink is replaced before Startup so that whatever is reported about the folder that does
  // not exist goes nowhere. Startup itself must still succeed without a skin folder.
  GlobalManager::SetDiagnosticSink([](const std::wstring&) {});
  ASSERT_TRUE(GlobalManager::Startup(L"Z:\\nonexistent\\", nullptr, L"themes", L"lang"));
  DpiManager::InitForTest(false, 100);
  GlobalManager::AddFont(L"regular", FontInfo{L"Tahoma", 14, false}, true);
  GlobalManager::AddFont(L"bold", FontInfo{L"Tahoma", 14, true}, false);
  static constexpr struct {
    const char* element;
    const char* text;
    const char* font;
    Gdiplus::TextRenderingHint hint;
  } kCases[] = {
      {"Button", "Install", "bold", Gdiplus::TextRenderingHintClearTypeGridFit},
      {"Label", "Start Now", "bold", Gdiplus::TextRenderingHintClearTypeGridFit},
      {"Label", "Install", "regular", Gdiplus::TextRenderingHintClearTypeGridFit},
      {"Label", "install", "bold", Gdiplus::TextRenderingHintAntiAliasGridFit},
      {"Button", "Install ", "bold", Gdiplus::TextRenderingHintAntiAliasGridFit},
      {"Label", "Start", "bold", Gdiplus::TextRenderingHintAntiAliasGridFit},
      {"Label", "Hello", "regular", Gdiplus::TextRenderingHintClearTypeGridFit},
      {"Button", "Next", "regular", Gdiplus::TextRenderingHintClearTypeGridFit},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.element) + " '" + c.text + "' " + c.font);
    SkinDocument document;
    ASSERT_TRUE(SkinBuilder::BuildFromText(std::string("<Window><") + c.element + " text='" + c.text + "' font='" +
                                               c.font + "' textcolor='#FF000000'/></Window>",
                                           &document));
    // RecordTextDraws paints with the control's own position as the area, so the control needs a
    // position before it is recorded.
    document.root->SetPos(RECT{0, 0, 200, 40});
    std::vector<TextDraw> draws = RecordTextDraws(document.root.get());
    // Stops the test here unless there was exactly one drawing, because the checks below read the
    // first entry.
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].hint, c.hint);
    EXPECT_EQ(draws[0].smoothing, Gdiplus::SmoothingModeHighQuality);
    EXPECT_EQ(draws[0].interpolation, Gdiplus::InterpolationModeHighQualityBicubic);
  }
  // Shutdown comes before the sink is removed, so anything it reports is still swallowed.
  GlobalManager::Shutdown();
  GlobalManager::SetDiagnosticSink(nullptr);
}

// Shared ground for the skin tests: a 150 percent scale, at which a scaled length can be told from
// a raw one, and a sink that collects the reports. document_ owns the controls of the latest
// build.
class SkinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DpiManager::InitForTest(true, 150);
    GlobalManager::SetDiagnosticSink([this](const std::wstring& m) { reports_.push_back(m); });
  }
  void TearDown() override {
    // The sink's lambda holds this fixture's address, so it must be removed before the fixture is
    // destroyed.
    GlobalManager::SetDiagnosticSink(nullptr);
    DpiManager::InitForTest(false, 100);
  }
  // Builds `<Window><element attributes/></Window>` and returns the control.
  Control* Build(const std::string& element, const std::string& attributes) {
    // A fresh document drops the problems of the build before it. It also destroys that build's
    // controls, so a pointer returned earlier is no longer valid after this line.
    document_ = SkinDocument();
    std::string text = "<Window><" + element + " " + attributes + "/></Window>";
    // The build succeeds even with unknown elements or bad attributes; those are listed in the
    // document's problems. The returned root can then be null.
    EXPECT_TRUE(SkinBuilder::BuildFromText(text, &document_)) << text;
    return document_.root.get();
  }
  SkinDocument document_;
  std::vector<std::wstring> reports_;
};

// Lengths are scaled by 1.5: width 100 becomes 150 and margins 2,4,6,8 become 3,6,9,12. Durations
// are not, so 250 stays 250. A colour with six digits gets an opaque FF in front, and a value
// above max is cut to it: 42 with a max of 10 reads 10.
TEST_F(SkinTest, AttributeTable) {
  static constexpr struct {
    const char* element;
    const char* attributes;
    // A plain function pointer, so the lambdas in the table can capture nothing and must get all
    // they need from the control.
    bool (*check)(Control*);
  } kCases[] = {
      {"Control", "name='a'", [](Control* c) { return c->GetName() == L"a"; }},
      {"Control", "width='100' height='20'", [](Control* c) { return c->GetFixedWidth() == 150 && c->GetFixedHeight() == 30; }},
      {"Control", "margin='2,4,6,8'", [](Control* c) { RECT m = c->GetMargin(); return m.left == 3 && m.top == 6 && m.right == 9 && m.bottom == 12; }},
      {"Control", "maxwidth='350'", [](Control* c) { return c->GetMaxWidth() == 525; }},
      {"Control", "bkcolor='#FF102030'", [](Control* c) { return c->GetBkColor() == 0xFF102030; }},
      {"Control", "bkcolor='#102030'", [](Control* c) { return c->GetBkColor() == 0xFF102030; }},
      {"Control", "bkimage=\"file='2025.png' dest='168,4,180,16'\"", [](Control* c) { return c->GetBkImage() == L"file='2025.png' dest='168,4,180,16'"; }},
      {"Control", "visible='false'", [](Control* c) { return !c->IsVisible(); }},
      {"Control", "fadeduration='250'", [](Control* c) { return c->GetFadeDuration() == 250; }},
      {"Control", "tooltip='tip'", [](Control* c) { return c->GetToolTipText() == L"tip"; }},
      {"Label", "text='Hi' textcolor='#FF00FF00' align='center'", [](Control* c) { auto* l = dynamic_cast<Label*>(c); return l && l->GetText() == L"Hi" && l->GetTextColor() == 0xFF00FF00; }},
      {"Button", "normalimage='n.png' hotimage='h.png' pushedimage='p.png'", [](Control* c) { auto* b = dynamic_cast<Button*>(c); return b && b->GetNormalImage() == L"n.png" && b->GetHotImage() == L"h.png" && b->GetPushedImage() == L"p.png" && b->IsClickable(); }},
      {"CheckBox", "selected='true'", [](Control* c) { auto* b = dynamic_cast<CheckBox*>(c); return b && b->IsSelected(); }},
      {"Progress", "value='42.5' progressimage='22.png'", [](Control* c) { auto* p = dynamic_cast<Progress*>(c); return p && p->GetValue() == 42.5 && p->GetProgressImage() == L"22.png"; }},
      {"Progress", "max='10' value='42'", [](Control* c) { return dynamic_cast<Progress*>(c)->GetValue() == 10; }},
  };
  for (const auto& c : kCases) {
    reports_.clear();
    Control* control = Build(c.element, c.attributes);
    // The checks in the table use the control without testing it for null, so a missing one must
    // end the test here.
    ASSERT_NE(control, nullptr) << c.attributes;
    EXPECT_TRUE(c.check(control)) << c.element << " " << c.attributes;
    EXPECT_TRUE(document_.problems.empty()) << c.attributes;
  }
}

TEST_F(SkinTest, UnknownAndBadAttributesAreReportedAndChangeNothing) {
  static constexpr struct {
    const char* element;
    const char* attributes;
    // A word the problem's text has to contain, so that whoever edits the skin can find the
    // culprit; the rest of the wording is left free.
    const wchar_t* mention;
  } kCases[] = {
      {"Control", "colour='#FF000000'", L"colour"},
      {"Label", "normalimage='x.png'", L"normalimage"},  // a button attribute on a label
      {"Control", "width='wide'", L"width"},
      {"Control", "margin='1,2,3'", L"margin"},
      {"Control", "bkcolor='red'", L"bkcolor"},
      {"Gadget", "name='g'", L"Gadget"},
  };
  for (const auto& c : kCases) {
    Build(c.element, c.attributes);
    ASSERT_EQ(document_.problems.size(), 1u) << c.attributes;
    EXPECT_NE(document_.problems[0].find(c.mention), std::wstring::npos) << c.attributes;
    EXPECT_FALSE(reports_.empty()) << "reported through the diagnostic sink";
    // The unknown element Gadget gives no control to look at. For the others, automatic width and
    // colour 0 are the values of a control whose attribute was never applied.
    if (document_.root) {
      EXPECT_EQ(document_.root->GetFixedWidth(), Control::kAuto);
      EXPECT_EQ(document_.root->GetBkColor(), 0u);
    }
  }
}

TEST_F(SkinTest, TreeClassesDefaultsAndStrings) {
  // Classes and defaults are registered before the skin is built, because they are applied while
  // it is read. A class is picked by the class attribute, a default by the element's name.
  GlobalManager::AddClass(L"big", L"height='40' bkcolor='#FF0000FF'");
  GlobalManager::AddDefault(L"Button", L"textcolor='#FFFFFFFF'");
  std::string text =
      "<Window size='300,200' caption='0,0,0,30'>"
      "<Font id='f' name='NoSuchFace' size='12'/>"
      "<VBox name='root'><Label name='one' class='big' text='A'/>"
      "<HBox name='row'><Button name='b1' textcolor='#FF00FF00'/><Button name='b2'/></HBox></VBox></Window>";
  ASSERT_TRUE(SkinBuilder::BuildFromText(text, &document_));
  EXPECT_TRUE(document_.problems.empty());
  // The two are size and caption. The Font element inside the window is registered with the
  // GlobalManager and counts neither here nor among the box's children.
  ASSERT_EQ(document_.windowAttributes.size(), 2u);
  Control* root = document_.root.get();
  auto* box = dynamic_cast<VBox*>(root);
  ASSERT_NE(box, nullptr);
  ASSERT_EQ(box->GetCount(), 2u);
  EXPECT_EQ(box->GetItemAt(0)->GetName(), L"one");
  // The class says 40, and 40 * 150 / 100 is 60.
  EXPECT_EQ(box->GetItemAt(0)->GetFixedHeight(), 60);  // class lengths are scaled too
  EXPECT_EQ(box->GetItemAt(0)->GetBkColor(), 0xFF0000FFu);
  // The search goes down the tree: both buttons sit inside the row, not directly in the box.
  auto* b1 = dynamic_cast<Button*>(box->FindSubControl(L"b1"));
  auto* b2 = dynamic_cast<Button*>(box->FindSubControl(L"b2"));
  ASSERT_TRUE(b1 && b2);
  EXPECT_EQ(b1->GetTextColor(), 0xFF00FF00u);  // own attribute wins over the default
  EXPECT_EQ(b2->GetTextColor(), 0xFFFFFFFFu);
  EXPECT_EQ(box->FindSubControl(L"B1"), nullptr);  // names are case-sensitive
  // A name must match as a whole; the start of "b1" is not enough.
  EXPECT_EQ(box->FindSubControl(L"b"), nullptr);
  // The font is registered under its id even though its face is unlikely to exist on the system.
  ASSERT_NE(GlobalManager::GetFont(L"f"), nullptr);

  // A skin that is not XML, or has no <Window>, fails.
  SkinDocument broken;
  EXPECT_FALSE(SkinBuilder::BuildFromText("<Window><VBox></Window>", &broken));
  EXPECT_FALSE(SkinBuilder::BuildFromText("<Other/>", &broken));
}

TEST_F(SkinTest, UnscaledSkin) {
  ASSERT_TRUE(SkinBuilder::BuildFromText("<Window scaled='false'><Control width='100'/></Window>", &document_));
  EXPECT_EQ(document_.root->GetFixedWidth(), 100);
  // Building again into the same document shows that scaled='false' holds for its own skin only:
  // the same width is 150 again.
  ASSERT_TRUE(SkinBuilder::BuildFromText("<Window><Control width='100'/></Window>", &document_));
  EXPECT_EQ(document_.root->GetFixedWidth(), 150);
}

// Writes a position as "left,top,right,bottom", the form used in the layout table, so a failure
// shows both rectangles in readable form.
std::string Pos(Control* c) {
  RECT r = c->GetPos();
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

// In the first row, padding of 10 leaves 180 of the 200 pixels in height. The fixed child takes
// 20, and the other two share 160, 80 each: 30 to 110 and 110 to 190.
TEST(BoxLayout, FixedSizesMarginsHiddenChildrenAndLimits) {
  DpiManager::InitForTest(false, 100);
  static constexpr struct {
    const char* skin;
    // In the HBox row with three children, c0 takes 50 and the other two would get 75 each. c1
    // stops at its maximum of 30, and what it gives up goes to c2, which fills 80 to 200. c0's
    // height of 20 is centred at (200 - 20) / 2 = 90.
    const char* expected[4];  // positions of children c0..c3 ("" = not checked)
  } kCases[] = {
      // Fixed heights keep their size; the rest share what is left.
      {"<VBox padding='10,10,10,10'><Control name='c0' height='20'/><Control name='c1'/><Control name='c2'/></VBox>",
       {"10,10,190,30", "10,30,190,110", "10,110,190,190", ""}},
      // Margins take space around a child; a hidden child takes none.
      {"<VBox><Control name='c0' height='20' margin='5,5,5,5'/><Control name='c1' visible='false' height='50'/>"
       "<Control name='c2' height='10'/></VBox>",
       {"5,5,195,25", "", "0,30,200,40", ""}},
      // Horizontal: fixed width, alignment inside the cell, maximum width.
      {"<HBox><Control name='c0' width='50' height='20' valign='center'/><Control name='c1' maxwidth='30'/>"
       "<Control name='c2'/></HBox>",
       {"0,90,50,110", "50,0,80,200", "80,0,200,200", ""}},
      // Floating children are placed by pos and take no space.
      {"<HBox><Control name='c0' float='true' pos='10,20,30,60'/><Control name='c1'/></HBox>",
       {"10,20,30,60", "0,0,200,200", "", ""}},
      // A fixed width wider than the box is kept (the box clips it).
      {"<VBox><Control name='c0' width='300' height='10' halign='right'/></VBox>",
       {"-100,0,200,10", "", "", ""}},
  };
  for (const auto& c : kCases) {
    SkinDocument document;
    ASSERT_TRUE(SkinBuilder::BuildFromText(std::string("<Window>") + c.skin + "</Window>", &document)) << c.skin;
    ASSERT_TRUE(document.problems.empty()) << c.skin;
    // Setting the root's position lays out the children, so their positions mean something only
    // after this. The expected numbers all assume this 200 by 200 box; a child 300 wide aligned
    // right starts at 200 - 300 = -100.
    document.root->SetPos(RECT{0, 0, 200, 200});
    for (int i = 0; i < 4; ++i) {
      // Skipped before the look-up, since most skins have no child of that number and the look-up
      // would fail.
      if (!*c.expected[i]) continue;
      Control* child = document.root->FindSubControl(L"c" + std::to_wstring(i));
      ASSERT_NE(child, nullptr);
      EXPECT_EQ(Pos(child), c.expected[i]) << c.skin << " child " << i;
    }
  }
}

// A control placed in one box stays there, alive, when it is offered to
// another (or to itself); a null child is refused.
TEST(BoxLayout, ChildrenPlacedElsewhereStayWithTheirParent) {
  VBox first, second;
  auto owned = std::make_unique<Control>();
  // The raw pointer is kept because owned is empty after the move; from then on the first box owns
  // the control.
  Control* child = owned.get();
  ASSERT_TRUE(first.Add(std::move(owned)));
  // This second owner for an already owned control is deliberate. A refusing box must let go of
  // the pointer without deleting it, or the first box would be left with a dead child and delete
  // it again.
  EXPECT_FALSE(second.Add(std::unique_ptr<Control>(child)));
  EXPECT_FALSE(second.AddAt(std::unique_ptr<Control>(child), 0));
  // The box is a local variable, so deleting it through this pointer would be an error in itself;
  // here too the refusal must only release it.
  EXPECT_FALSE(first.Add(std::unique_ptr<Control>(&first)));
  EXPECT_FALSE(first.Add(nullptr));
  EXPECT_EQ(second.GetCount(), 0u);
  ASSERT_EQ(first.GetItemAt(0), child);
  EXPECT_EQ(child->GetParent(), &first);
  // Writing through the child and finding it by its new name shows that the refused offers left it
  // alive and in the first box.
  child->SetName(L"still here");
  EXPECT_EQ(first.FindSubControl(L"still here"), child);
}

TEST(Events, ClicksBubbleToTheRootWithTheirSender) {
  SkinDocument document;
  ASSERT_TRUE(SkinBuilder::BuildFromText(
      "<Window><VBox><HBox name='row'><Button name='ok'/><CheckBox name='agree'/></HBox></VBox></Window>", &document));
  std::vector<std::wstring> seen;
  // The two handlers return different values, false here and true in the row, yet both see both
  // clicks: the return value does not stop the bubbling. The sender stays the clicked control all
  // the way up.
  document.root->AttachBubbledEvent(kEventClick, [&](EventArgs* args) {
    seen.push_back(L"root:" + args->pSender->GetName());
    return false;
  });
  document.root->FindSubControl(L"row")->AttachBubbledEvent(kEventClick, [&](EventArgs* args) {
    seen.push_back(L"row:" + args->pSender->GetName());
    return true;
  });
  auto* agree = dynamic_cast<CheckBox*>(document.root->FindSubControl(L"agree"));
  int selects = 0;
  agree->AttachEvent(kEventSelect, [&](EventArgs*) { ++selects; return true; });
  document.root->FindSubControl(L"ok")->Activate();
  agree->Activate();  // a click toggles and raises the select event
  EXPECT_TRUE(agree->IsSelected());
  agree->Selected(false, false);  // no event
  agree->Selected(true, false);
  // The one select event comes from Activate, which switched the box on. The two calls of Selected
  // change the state silently.
  EXPECT_EQ(selects, 1);
  // The nearest ancestor is called first, so the row comes before the root for each click.
  std::vector<std::wstring> expected = {L"row:ok", L"root:ok", L"row:agree", L"root:agree"};
  EXPECT_EQ(seen, expected);
}

// ---- PNG reader ---------------------------------------------------------------

std::string Chunk(const char* type, const std::string& body) {
  // Lays out one PNG chunk: length, type, body, checksum. The length counts the body alone, most
  // significant byte first, so a body of 13 bytes starts with 0, 0, 0, 13.
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((body.size() >> shift) & 0xFF);
  // Type and body are joined first because the checksum covers both, but not the length.
  std::string typed = std::string(type, 4) + body;
  out += typed;
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((crc >> shift) & 0xFF);
  return out;
}

std::string Be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// A PNG file of `width` x `height` whose rows (filter byte first, already
// filtered) are `rows`, with extra chunks before the pixel data.
std::string MakePng(int width, int height, int depth, int colour, const std::string& rows,
                    const std::string& extra = "", int interlace = 0) {
  // The header body is 13 bytes: 4 + 4 for the size, one each for depth and colour kind, two zeros
  // for the compression and filter methods, and one for interlacing.
  std::string header = Be32(width) + Be32(height) + static_cast<char>(depth) + static_cast<char>(colour) +
                       std::string(2, '\0') + static_cast<char>(interlace);
  // compressBound gives the largest size the packed rows can need. compress then overwrites size
  // with the real one, and the string is cut to it so no filler ends up in the chunk.
  uLongf size = compressBound(static_cast<uLong>(rows.size()));
  std::string packed(size, '\0');
  compress(reinterpret_cast<Bytef*>(&packed[0]), &size, reinterpret_cast<const Bytef*>(rows.data()),
           static_cast<uLong>(rows.size()));
  packed.resize(size);
  // The extra chunks go between header and pixel data, where a palette and its transparency have
  // to stand. The checksums are always right, so a damaged one must be made by changing the
  // finished file.
  return std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", header) + extra + Chunk("IDAT", packed) +
         Chunk("IEND", "");
}

// Takes ints so that byte values above 127 can be written directly; as char they would be
// narrowing errors in a braced list where char is signed.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

std::vector<uint32_t> Decoded(const std::string& file, bool* ok) {
  PngReader png;
  *ok = png.Open(file);
  if (!*ok) return {};
  // The filler makes a pixel that the reader never wrote stand out in the comparison instead of
  // passing for a clear one.
  std::vector<uint32_t> pixels(static_cast<size_t>(png.width()) * png.height(), 0xDEADBEEF);
  *ok = png.Decode(reinterpret_cast<uint8_t*>(pixels.data()), png.width() * 4);
  return pixels;
}

// The filter rows can be traced by hand. Average, second row: 10 + (0 + 100) / 2 = 60 (0x3C), then
// 0 + (60 + 100) / 2 = 80 (0x50). Paeth: the first three pixels come out as 1,2,3, which the tRNS
// chunk names as the transparent colour, so they are clear; the last is 9 more in each channel.
TEST(PngReader, ReadsEveryCommonKindAndFilter) {
  // Each picture is 2 x 2; the expected pixels are premultiplied ARGB.
  const std::string palette = Chunk("PLTE", Bytes({255, 0, 0, 0, 0, 255, 10, 20, 30})) + Chunk("tRNS", Bytes({128}));
  const struct {
    const char* name;
    int colour;
    std::string rows, extra;
    // Premultiplied means each colour is times alpha / 255, rounded to nearest. Red 200, green
    // 100, blue 50 at alpha 51 give 40, 20, 10, hence 0x3328140A; grey 200 at alpha 200 gives
    // 156.86, so 157 (0x9D).
    std::vector<uint32_t> expected;
  } kCases[] = {
      {"RGBA, no filter", 6, Bytes({0, 255, 0, 0, 255, 0, 0, 255, 128, 0, 20, 40, 60, 0, 200, 100, 50, 51}), "",
       {0xFFFF0000, 0x80000080, 0x00000000, 0x3328140A}},
      {"RGBA, sub and up", 6,
       Bytes({1, 10, 20, 30, 255, 5, 5, 5, 0, 2, 1, 1, 1, 0, 0, 0, 0, 0}), "",
       {0xFF0A141E, 0xFF0F1923, 0xFF0B151F, 0xFF0F1923}},
      {"RGB, average", 2, Bytes({3, 100, 100, 100, 50, 50, 50, 3, 10, 10, 10, 0, 0, 0}), "",
       {0xFF646464, 0xFF646464, 0xFF3C3C3C, 0xFF505050}},
      {"RGB, Paeth, with a transparent colour", 2, Bytes({4, 1, 2, 3, 0, 0, 0, 4, 0, 0, 0, 9, 9, 9}),
       Chunk("tRNS", Bytes({0, 1, 0, 2, 0, 3})), {0x00000000, 0x00000000, 0x00000000, 0xFF0A0B0C}},
      {"grey", 0, Bytes({0, 0, 255, 0, 77, 128}), "", {0xFF000000, 0xFFFFFFFF, 0xFF4D4D4D, 0xFF808080}},
      {"grey with alpha", 4, Bytes({0, 255, 255, 255, 0, 0, 200, 200, 100, 51}), "",
       {0xFFFFFFFF, 0x00000000, 0xC89D9D9D, 0x33141414}},
      {"palette with alpha", 3, Bytes({0, 0, 1, 0, 2, 2}), palette,
       {0x80800000, 0xFF0000FF, 0xFF0A141E, 0xFF0A141E}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string file = MakePng(2, 2, 8, c.colour, c.rows, c.extra);
    bool ok = false;
    std::vector<uint32_t> pixels = Decoded(file, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(pixels, c.expected);

    // Grey and RGB pictures without a transparent value also come as 3-byte
    // blue, green, red rows (here with padding after each row).
    PngReader png;
    ASSERT_TRUE(png.Open(file));
    // The picture's kind decides, not its pixels: the "sub and up" picture has alpha 255
    // everywhere and still does not count as opaque, because its kind carries an alpha channel.
    const bool opaque = (c.colour == 0 || c.colour == 2) && c.extra.empty();
    EXPECT_EQ(png.Opaque(), opaque);
    // Two rows of 8 bytes: 6 for two pixels and 2 of padding, prefilled with a mark that shows
    // whether the padding was touched.
    std::vector<uint8_t> rows(2 * 8, 0xEE);
    ASSERT_EQ(png.DecodeOpaque(rows.data(), 8), opaque);
    if (!opaque) continue;
    for (int i = 0; i < 4; ++i) {
      // Pixel 3 is row 1, column 1, and so starts at byte 8 + 3 = 11.
      const uint8_t* p = &rows[(i / 2) * 8 + (i % 2) * 3];
      EXPECT_EQ(0xFF000000u | p[2] << 16 | p[1] << 8 | p[0], c.expected[i]) << "pixel " << i;
    }
    EXPECT_EQ(rows[6], 0xEE);  // the padding is left alone
  }
}

// A file is turned down at one of two points: Open refuses what the chunks already show, and
// Decode fails on what only the unpacked rows reveal, such as a missing row or an unknown filter
// number.
TEST(PngReader, LeavesOtherKindsAndDamageToThePlatform) {
  const std::string rgba = Bytes({0, 1, 2, 3, 255, 0, 4, 5, 6, 255});
  // Two rows below are made by spoiling this file. Cutting off 20 bytes removes the 12-byte end
  // chunk and the last 8 bytes of the pixel chunk.
  std::string good = MakePng(1, 2, 8, 6, rgba);
  std::string badCrc = good;
  // Byte 20 follows 8 bytes of signature, 4 of length, 4 of type and 4 of width. The checksum is
  // not renewed, so it no longer fits the header.
  badCrc[20] ^= 1;  // inside the header's height
  std::string shortData = MakePng(1, 3, 8, 6, rgba);  // a row missing
  const struct {
    const char* name;
    std::string file;
    bool opens;  // refused before any pixel is read, or only at decoding
  } kCases[] = {
      {"16 bits a sample", MakePng(1, 2, 16, 6, rgba), false},
      {"interlaced", MakePng(1, 2, 8, 6, rgba, "", 1), false},
      {"palette without its chunk", MakePng(1, 1, 8, 3, Bytes({0, 0})), false},
      {"damaged header", badCrc, false},
      {"cut short", good.substr(0, good.size() - 20), false},
      {"not a PNG file", "GIF89a", false},
      {"too wide", MakePng(100000, 1, 8, 6, rgba), false},
      {"an unknown critical chunk", MakePng(1, 2, 8, 6, rgba, Chunk("ZZZZ", "x")), false},
      {"fewer rows than the header says", shortData, true},
      {"an unknown filter", MakePng(1, 2, 8, 6, Bytes({5, 1, 2, 3, 255, 0, 4, 5, 6, 255})), true},
      {"a colour beyond the palette", MakePng(1, 1, 8, 3, Bytes({0, 7}), Chunk("PLTE", Bytes({1, 2, 3}))), true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    PngReader png;
    ASSERT_EQ(png.Open(c.file), c.opens);
    // A refused file has no size to allocate for, so only the files that open go on to decoding.
    if (!c.opens) continue;
    std::vector<uint32_t> pixels(static_cast<size_t>(png.width()) * png.height());
    EXPECT_FALSE(png.Decode(reinterpret_cast<uint8_t*>(pixels.data()), png.width() * 4));
  }
  // An ancillary chunk it does not know is passed over.
  bool ok = false;
  // The first letter's case tells the two kinds apart: tEXt starts in lower case and may be
  // skipped, while ZZZZ in the table above starts with a capital, so a reader that does not know
  // it must refuse the file.
  EXPECT_EQ(Decoded(MakePng(1, 2, 8, 6, rgba, Chunk("tEXt", "comment")), &ok),
            (std::vector<uint32_t>{0xFF010203, 0xFF040506}));
  EXPECT_TRUE(ok);
}

}  // namespace
}  // namespace ui
