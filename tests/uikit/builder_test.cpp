// The builder reading layouts from the resource path and the resource archive, made here by
// Info-ZIP zip, and refusing what it cannot build.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/uikit/attributes.h"
#include "tests/uikit/uikit_test_support.h"

namespace fs = std::filesystem;

namespace {

// Gives each test a new directory for layouts and archives, with its own manager and builder. The
// resource path and archive are set through static calls and outlive the test, so TearDown calls
// UseBuiltSkin after deleting the directory they pointed to.
class Builder : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/uikit-builder-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    fs::remove_all(dir);
    uikit_test::UseBuiltSkin();
  }
  void Write(const std::string& name, const std::string& text) {
    // The temporary stream closes at the end of this statement, so the text is on disk before Zip
    // or the builder reads it.
    std::ofstream(dir / name) << text;
  }
  void Zip(const std::string& archive, const std::string& files) {
    // Changing into the directory first stores entries under bare names such as skin.xml, the name
    // later passed to Build. The files text goes to the shell as it is, so it may list several
    // names separated by spaces.
    std::string cmd = "cd '" + dir.string() + "' && zip -q " + archive + " " + files;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  // The root is attached to pm before the tests look controls up through it. A refused layout
  // returns null and nothing is attached.
  CControlUI* Build(const char* name) {
    CControlUI* root = builder.Create(name, 0u, nullptr, &pm);
    if (root) pm.AttachDialog(root);
    return root;
  }

  fs::path dir;
  CPaintManagerUI pm;
  CDialogBuilder builder;
};

// The tests check these numbers: width 200, caption bottom 20 (the fourth value) and font size 16.
// Change them together.
const char* kSmall =
    R"(<Window size="200,100" caption="0,0,0,20"><Font id="0" name="WenQuanYi Micro Hei" size="16" default="true"/>
  <VerticalLayout><Button name="b" text="按钮"/></VerticalLayout></Window>)";

TEST_F(Builder, ReadsTheLayoutFromTheArchive) {
  Write("skin.xml", kSmall);
  Zip("res.zip", "skin.xml");
  // With the loose file gone, only the archive can supply the layout.
  fs::remove(dir / "skin.xml");
  CPaintManagerUI::SetResourcePath(dir.c_str());
  CPaintManagerUI::SetResourceZip("res.zip", false);
  ASSERT_NE(Build("skin.xml"), nullptr) << builder.GetLastError();
  ASSERT_NE(pm.FindControl("b"), nullptr);
  EXPECT_EQ(pm.FindControl("b")->GetText(), "按钮");
  EXPECT_EQ(pm.GetInitSize().cx, 200);
  EXPECT_EQ(pm.GetCaptionRect().bottom, 20);
  EXPECT_EQ(pm.GetFont(0).size, 16);
  EXPECT_EQ(pm.GetFont(7).size, 16) << "an unknown font id gives the default font";
}

TEST_F(Builder, ReadsTheLayoutFromTheResourcePathWithoutAnArchive) {
  Write("skin.xml", kSmall);
  // A Windows-style path with a trailing backslash, as the program composes them.
  std::string path = dir.string();
  // Turns /tmp/x into \tmp\x; the trailing backslash is added in the call below.
  for (char& c : path) c = c == '/' ? '\\' : c;
  CPaintManagerUI::SetResourcePath((path + "\\").c_str());
  CPaintManagerUI::SetResourceZip("", false);
  ASSERT_NE(Build("skin.xml"), nullptr) << builder.GetLastError();
  EXPECT_NE(pm.FindControl("b"), nullptr);
}

TEST_F(Builder, CachedArchiveIsReadOnce) {
  Write("skin.xml", kSmall);
  Zip("res.zip", "skin.xml");
  CPaintManagerUI::SetResourcePath(dir.c_str());
  CPaintManagerUI::SetResourceZip("res.zip", true);
  ASSERT_NE(Build("skin.xml"), nullptr) << builder.GetLastError();
  // With the archive deleted, the second Create can succeed only from what was kept in memory.
  fs::remove(dir / "res.zip");
  CPaintManagerUI other;
  CControlUI* again = builder.Create("skin.xml", 0u, nullptr, &other);
  EXPECT_NE(again, nullptr) << builder.GetLastError();
  other.AttachDialog(again);
  // Naming the same archive without caching must drop the kept copy. The loose skin.xml is still
  // in the directory, so the null below also shows that it does not stand in for a missing
  // archive.
  CPaintManagerUI::SetResourceZip("res.zip", false);
  CPaintManagerUI third;
  EXPECT_EQ(builder.Create("skin.xml", 0u, nullptr, &third), nullptr);
}

// One layout the builder must refuse. The what text also becomes the test's name, and errorPart
// need only occur somewhere in the error message.
struct Refusal {
  const char* what;
  const char* archive;  // files zipped into res.zip, or null for no archive at all
  const char* skin;
  const char* errorPart;
};

// Builder is already a Test, so only the parameter interface is added; TestWithParam would bring
// in a second Test base.
class BuilderRefuses : public Builder, public ::testing::WithParamInterface<Refusal> {};

TEST_P(BuilderRefuses, ReturnsNullWithAReason) {
  const Refusal& r = GetParam();
  // Both files are always written loose, and r.archive decides which of them enter res.zip. A case
  // can thus leave skin.xml out of the archive, or have no archive, while the file itself exists.
  Write("skin.xml", r.skin);
  Write("other.xml", kSmall);
  if (r.archive) Zip("res.zip", r.archive);
  CPaintManagerUI::SetResourcePath(dir.c_str());
  CPaintManagerUI::SetResourceZip("res.zip", false);
  EXPECT_EQ(Build("skin.xml"), nullptr);
  EXPECT_NE(builder.GetLastError().find(r.errorPart), std::string::npos) << builder.GetLastError();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BuilderRefuses,
    ::testing::Values(
        Refusal{"no archive", nullptr, "<VerticalLayout/>", "resource archive"},
        Refusal{"archive without the layout", "other.xml", "<VerticalLayout/>", "no entry"},
        Refusal{"not XML", "skin.xml", "<Window><VerticalLayout></Window>", "bad layout"},
        Refusal{"unknown class", "skin.xml",
                "<Window><VerticalLayout><Slider/></VerticalLayout></Window>", "Slider"},
        Refusal{"window without controls", "skin.xml", "<Window><Font id=\"0\"/></Window>",
                "no control"}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores, so "no archive" becomes
      // no_archive. Two cases must not end up with the same name.
      std::string n = info.param.what;
      // isalnum is undefined for negative values, which a plain char can hold, hence the cast.
      for (char& c : n) c = isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return n;
    });

TEST(BuilderInput, ResourceNumbersAreRefused) {
  CDialogBuilder builder;
  CPaintManagerUI pm;
  // The unsigned argument selects the numeric form of Create, not the file name form used by the
  // other tests.
  EXPECT_EQ(builder.Create(101u, 0u, nullptr, &pm), nullptr);
}

TEST(Attributes, Values) {
  DWORD color = 7;
  EXPECT_TRUE(uikit::ParseColor("#FF2F6FDE", color));
  EXPECT_EQ(color, 0xFF2F6FDEu);
  EXPECT_TRUE(uikit::ParseColor("#2F6FDE", color));
  EXPECT_EQ(color, 0xFF2F6FDEu) << "six digits are opaque";
  EXPECT_TRUE(uikit::ParseColor("0x802F6FDE", color));
  EXPECT_EQ(color, 0x802F6FDEu);
  for (const char* bad : {"", "red", "#12345", "#GG000000", "#123456789"}) {
    // The 7 is a marker: a failed parse must leave the caller's value as it was.
    color = 7;
    EXPECT_FALSE(uikit::ParseColor(bad, color)) << bad;
    EXPECT_EQ(color, 7u) << bad;
  }
  RECT rc{};
  // Blanks around the numbers and a negative value are accepted.
  EXPECT_TRUE(uikit::ParseRect("1, 2,3 ,-4", rc));
  EXPECT_EQ(rc.bottom, -4);
  // Too few numbers, too many, no numbers at all, and a stray character after the last one.
  for (const char* bad : {"1,2,3", "1,2,3,4,5", "a,b,c,d", "1,2,3,4x"})
    EXPECT_FALSE(uikit::ParseRect(bad, rc)) << bad;
}

}  // namespace
