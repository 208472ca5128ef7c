// Contrast of the skin's colours, computed from skin.xml as WCAG 2.1 defines it (relative
// luminance of sRGB colours): every text at least 4.5:1 against the background it is drawn on
// (1.4.3; the skin has no large text), and what a person must see of a control at least 3:1
// against what lies under it (1.4.11): the title bar's glyphs, the scroll thumb on its track,
// the progress bar's track on the panel and its fill on the track, the focus ring. Hover and
// pressed backgrounds count as well; disabled controls are exempt, as WCAG exempts them.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

double Channel(unsigned v) {
  const double c = v / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(unsigned rgb) {
  return 0.2126 * Channel((rgb >> 16) & 0xFF) + 0.7152 * Channel((rgb >> 8) & 0xFF) +
         0.0722 * Channel(rgb & 0xFF);
}

double Contrast(unsigned a, unsigned b) {
  double la = Luminance(a), lb = Luminance(b);
  if (la < lb) std::swap(la, lb);
  return (la + 0.05) / (lb + 0.05);
}

// "#AARRGGBB" or "#RRGGBB", as the kit reads colours.
bool Color(const pugi::xml_node& node, const char* name, unsigned& rgb) {
  const char* text = node.attribute(name).value();
  if (text[0] != '#' || (std::strlen(text) != 7 && std::strlen(text) != 9)) return false;
  rgb = static_cast<unsigned>(std::strtoul(text + 1, nullptr, 16)) & 0xFFFFFF;
  return true;
}

// The colour under a control: its own background, else the nearest container's.
unsigned Ground(pugi::xml_node node) {
  unsigned rgb = 0xFFFFFF;
  for (; node && std::strcmp(node.name(), "Window") != 0; node = node.parent()) {
    if (Color(node, "bkcolor", rgb)) return rgb;
  }
  return 0xFFFFFF;
}

struct Pair {
  std::string what;
  unsigned fore, back;
  double least;
};

// Every pair of colours the skin draws one on the other, with the ratio it must reach.
std::vector<Pair> PairsOf(const pugi::xml_node& window) {
  std::vector<Pair> pairs;
  unsigned windowFocus = 0x1F2937;
  Color(window, "focuscolor", windowFocus);
  for (pugi::xpath_node x : window.select_nodes(".//*")) {
    const pugi::xml_node n = x.node();
    const std::string cls = n.name();
    if (cls == "Font") continue;
    std::string id = n.attribute("name").value();
    if (id.empty()) id = n.attribute("text").as_string();
    const std::string label = cls + " " + id;
    const unsigned ground = Ground(n);
    const unsigned under = n.parent() ? Ground(n.parent()) : 0xFFFFFF;
    // Backgrounds the control takes: its own (or what it lies on), on hover, while pressed.
    std::vector<std::pair<std::string, unsigned>> grounds{{"", ground}};
    unsigned c;
    if (Color(n, "hotbkcolor", c)) grounds.push_back({" hot", c});
    if (Color(n, "pushedbkcolor", c)) grounds.push_back({" pushed", c});
    const bool link = n.attribute("link").as_bool();
    const bool clickable = cls == "Button" || cls == "Option" || link;
    const bool glyph = !std::string(n.attribute("glyph").value()).empty();

    unsigned fore;
    if (link) {
      if (Color(n, "linkcolor", fore)) pairs.push_back({label + " link", fore, ground, 4.5});
      if (Color(n, "linkhovercolor", fore))
        pairs.push_back({label + " link hover", fore, ground, 4.5});
    } else if (Color(n, "textcolor", fore) && !(glyph && n.attribute("text").empty())) {
      for (const auto& [state, back] : grounds) pairs.push_back({label + state, fore, back, 4.5});
    }
    if (glyph && Color(n, "glyphcolor", fore)) {
      for (const auto& [state, back] : grounds)
        pairs.push_back({label + " glyph" + state, fore, back, 3});
    }
    if (clickable) {
      unsigned ring = windowFocus;
      Color(n, "focuscolor", ring);
      for (const auto& [state, back] : grounds)
        pairs.push_back({label + " focus ring" + state, ring, link ? ground : back, 3});
    }
    if (n.attribute("vscroll").as_bool()) {
      unsigned thumb = 0, track = 0;
      EXPECT_TRUE(Color(n, "scrollcolor", thumb) && Color(n, "scrolltrackcolor", track))
          << label << " scrolls: the skin names its thumb's and track's colours";
      pairs.push_back({label + " scroll thumb", thumb, track, 3});
    }
    if (cls == "Progress") {
      unsigned track = 0, fill = 0, edge = 0;
      EXPECT_TRUE(Color(n, "bkcolor", track) && Color(n, "forecolor", fill)) << label;
      // The track's extent shows by its border where it has one, else by its own colour.
      if (!(n.attribute("bordersize").as_int() > 0 && Color(n, "bordercolor", edge))) edge = track;
      pairs.push_back({label + " track", edge, under, 3});
      pairs.push_back({label + " fill", fill, track, 3});
    }
  }
  return pairs;
}

pugi::xml_document LoadSkin() {
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_file(UIKIT_SKIN_XML)) << UIKIT_SKIN_XML;
  return doc;
}

TEST(Contrast, EveryTextAndEveryControlPartOfTheSkinIsReadable) {
  pugi::xml_document doc = LoadSkin();
  const std::vector<Pair> pairs = PairsOf(doc.child("Window"));
  ASSERT_GT(pairs.size(), 20u) << "the skin's controls were not found";
  for (const Pair& p : pairs) {
    char colours[64];
    std::snprintf(colours, sizeof colours, "#%06X on #%06X", p.fore, p.back);
    EXPECT_GE(Contrast(p.fore, p.back), p.least)
        << p.what << ": " << colours << " is " << Contrast(p.fore, p.back) << ":1";
  }
}

// The arithmetic against WCAG's own figures, and the check against the colours it replaced.
TEST(Contrast, RatiosAreWcagsAndCatchTheFormerGreyTexts) {
  EXPECT_NEAR(Contrast(0x000000, 0xFFFFFF), 21.0, 1e-9);
  EXPECT_NEAR(Contrast(0x777777, 0xFFFFFF), 4.48, 0.01);
  EXPECT_NEAR(Contrast(0x9CA3AF, 0xFFFFFF), 2.54, 0.01);

  pugi::xml_document doc;
  ASSERT_TRUE(
      doc.load_string("<Window><VerticalLayout bkcolor=\"#FFFFFFFF\">"
                      "<Text name=\"speed\" textcolor=\"#FF9CA3AF\"/>"
                      "<Progress name=\"bar\" bkcolor=\"#FFE5E9F0\" forecolor=\"#FF2F6FDE\"/>"
                      "</VerticalLayout></Window>"));
  int failing = 0;
  for (const Pair& p : PairsOf(doc.child("Window"))) failing += Contrast(p.fore, p.back) < p.least;
  EXPECT_EQ(failing, 2) << "the grey text and the bare track";
}

}  // namespace
