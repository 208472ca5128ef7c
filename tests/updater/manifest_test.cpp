// The manifest reader: texts and the record they give, and the update log on the failure path.
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32.h"
#include "tests/updater/temp_tree.h"
#include "updater/manifest_names.h"
#include "updater/update_main_form.h"

namespace {

using updater_test::TempTree;
using FileList = std::map<std::string, std::string>;

// One row of the table: a manifest text and the record expected from it. The defaults stand for a
// form that took nothing from the text, and the test compares them too, so a field left out of a
// row still asserts its default. Rows use designated initializers, so fields must be named in the
// order they are declared here.
struct ManifestCase {
  const char* label;
  std::string text;
  // When true, the expected values below are not compared; the test checks the failure state and
  // the emptied fields instead.
  bool refused = false;  // takes the invalid-JSON path
  bool needUpdate = false;
  std::string fullPackageAddress = {};
  std::string clientVersion = {};
  std::string newVersion = {};
  std::string updateLogText = {};
  std::string zipFileName = {};
  std::string packageUrl = {};
  // Compared exactly, so a row must give a value that a float can hold.
  float packageSize = 0.0f;
  FileList fileList = {};
  // A vector, since both order and repeats are part of what is expected; the file list is a map
  // and has neither.
  std::vector<std::string> removeList = {};
};

// The members are pasted in unchecked, so a row can pass broken JSON through it.
// Cfg("\"NeedUpdate\":1") gives {"update_cfg":{"NeedUpdate":1}}.
std::string Cfg(const std::string& members) {
  return "{\"update_cfg\":{" + members + "}}";
}
std::string Info(const std::string& members) {
  return "{\"update_info\":{" + members + "}}";
}
// Goes through Info, so the array lands at update_info.file_list; the caller writes the commas
// between elements.
std::string Files(const std::string& elements) {
  return Info("\"file_list\":[" + elements + "]");
}

// Builds the rows in a fixed order. Their position becomes part of the test name, so a row put in
// the middle renames every test after it.
std::vector<ManifestCase> Cases() {
  std::vector<ManifestCase> cases;
  auto add = [&](ManifestCase c) { cases.push_back(std::move(c)); };
  add({.label = "empty object", .text = "{}"});
  add({.label = "trailing blanks kept and accepted", .text = "{}  \t\r\n "});
  add({.label = "trailing text", .text = "{} x", .refused = true});
  add({.label = "two documents", .text = "{}{}", .refused = true});
  add({.label = "empty text", .text = "", .refused = true});
  add({.label = "blanks only", .text = "   ", .refused = true});
  add({.label = "comment", .text = "{} // x", .refused = true});
  add({.label = "trailing comma", .text = "{\"update_cfg\":{},}", .refused = true});
  add({.label = "NaN", .text = Info("\"size\":NaN"), .refused = true});
  // The C++ escape puts a real tab byte into the JSON string, where JSON allows control characters
  // only in escaped form.
  add({.label = "raw control character in a string",
       .text = Cfg("\"ClientVersion\":\"a\tb\""),
       .refused = true});
  // This row and the next two are valid JSON; they are refused because the root has to be an
  // object.
  add({.label = "root array", .text = "[]", .refused = true});
  add({.label = "root string", .text = "\"{}\"", .refused = true});
  add({.label = "root number", .text = "1", .refused = true});

  add({.label = "NeedUpdate 1", .text = Cfg("\"NeedUpdate\":1"), .needUpdate = true});
  add({.label = "NeedUpdate 0", .text = Cfg("\"NeedUpdate\":0")});
  // Only the integer 1 asks for an update. Other numbers, true, "1" and 1.0 leave the flag false,
  // and none of them makes the manifest invalid.
  add({.label = "NeedUpdate 2", .text = Cfg("\"NeedUpdate\":2")});
  add({.label = "NeedUpdate true", .text = Cfg("\"NeedUpdate\":true")});
  add({.label = "NeedUpdate string", .text = Cfg("\"NeedUpdate\":\"1\"")});
  add({.label = "NeedUpdate 1.0", .text = Cfg("\"NeedUpdate\":1.0")});
  // 4294967297 is 2^32 + 1, so its low 32 bits are exactly 1. A reader that cut the number to 32
  // bits would wrongly ask for an update.
  add({.label = "NeedUpdate beyond 32 bits", .text = Cfg("\"NeedUpdate\":4294967297")});
  // Among equal members of one object the first counts. Repeated names in file_list go the other
  // way: there the last entry wins.
  add({.label = "first of two equal members",
       .text = Cfg("\"ClientVersion\":\"1.0\",\"ClientVersion\":\"2.0\""),
       .clientVersion = "1.0"});
  add({.label = "first of two NeedUpdate",
       .text = Cfg("\"NeedUpdate\":1,\"NeedUpdate\":0"),
       .needUpdate = true});

  add({.label = "all of update_cfg",
       .text =
           Cfg("\"FullPackageAddress\":\"https://h.example/full.exe\",\"ClientVersion\":"
               "\"3.1.0\",\"UpdateInfo\":{\"Version\":\"3.2.0\",\"UpdateLog\":\"1. 修复\\n2. x\"}"),
       .fullPackageAddress = "https://h.example/full.exe",
       .clientVersion = "3.1.0",
       .newVersion = "3.2.0",
       .updateLogText = "1. 修复\n2. x"});
  add({.label = "Chinese written directly",
       .text = Cfg("\"UpdateInfo\":{\"UpdateLog\":\"新版本：更稳定的直播\"}"),
       .updateLogText = "新版本：更稳定的直播"});
  // The doubled backslashes leave the escapes for the JSON reader to decode. U+4FEE becomes E4 BF
  // AE, and the surrogate pair D83D DE00 is one character, U+1F600, which becomes F0 9F 98 80.
  add({.label = "\\u escapes become UTF-8",
       .text = Cfg("\"UpdateInfo\":{\"UpdateLog\":\"\\u4fee\\ud83d\\ude00\"}"),
       .updateLogText =
           "\xE4\xBF\xAE\xF0\x9F\x98\x80"});  // UTF-8 whatever the program's own code page
  add({.label = "UpdateInfo at the root is not read",
       .text = "{\"UpdateInfo\":{\"Version\":\"9\"}}"});

  const std::string base = "\"UpdateInfo\":{\"UpdateDomainUrl\":\"http://h.example/pkg/\"}";
  add({.label = "address joined",
       .text =
           "{\"update_cfg\":{" + base + "},\"update_info\":{\"update_zip_file_name\":\"u.zip\"}}",
       .zipFileName = "u.zip",
       .packageUrl = "http://h.example/pkg/u.zip"});
  // The address is a plain concatenation: ".../pkg" and "u.zip" give ".../pkgu.zip". The base has
  // to bring its own final slash.
  add({.label = "no separator is added",
       .text = "{\"update_cfg\":{\"UpdateInfo\":{\"UpdateDomainUrl\":\"http://h.example/pkg\"}},"
               "\"update_info\":{\"update_zip_file_name\":\"u.zip\"}}",
       .zipFileName = "u.zip",
       .packageUrl = "http://h.example/pkgu.zip"});
  // With no zip name the package address stays empty instead of holding the bare base.
  add({.label = "base without zip name", .text = Cfg(base)});
  add({.label = "zip name without base",
       .text = Info("\"update_zip_file_name\":\"u.zip\""),
       .zipFileName = "u.zip",
       .packageUrl = "u.zip"});
  // A value of the wrong type counts as absent here; the manifest is still accepted.
  add({.label = "zip name of another type", .text = Info("\"update_zip_file_name\":7")});

  // 16777217 is 2^24 + 1, the first whole number a float cannot hold, so it is rounded to
  // 16777216.
  add({.label = "size in single precision",
       .text = Info("\"size\":16777217"),
       .packageSize = 16777216.0f});
  add({.label = "size as a fraction", .text = Info("\"size\":1.5"), .packageSize = 1.5f});
  add({.label = "size as a string", .text = Info("\"size\":\"12\"")});

  // Four backslashes in the source are two in the JSON and one in the name. Names keep the
  // separator they were written with, so a/b.dll is not turned into a\b.dll.
  add({.label = "file list",
       .text = Files("{\"file_name\":\"QRVMgr.exe\",\"md5\":\"aa\"},{\"file_name\":\"plugins\\\\x."
                     "dll\",\"md5\":\"bb\"},{\"file_name\":\"a/b.dll\",\"md5\":\"cc\"}"),
       .fileList = {{"QRVMgr.exe", "aa"}, {"a/b.dll", "cc"}, {"plugins\\x.dll", "bb"}}});
  add({.label = "repeated name: the last digest wins",
       .text = Files("{\"file_name\":\"a.dll\",\"md5\":\"11\"},{\"file_name\":\"a.dll\",\"md5\":"
                     "\"22\"}"),
       .fileList = {{"a.dll", "22"}}});
  add({.label = "names differing in case are two",
       .text = Files("{\"file_name\":\"A.dll\",\"md5\":\"1\"},{\"file_name\":\"a.dll\",\"md5\":"
                     "\"2\"}"),
       .fileList = {{"A.dll", "1"}, {"a.dll", "2"}}});
  // Only the first element has both strings. The others are dropped one by one without refusing
  // the manifest, unlike a non-string element of remove_list, which refuses it whole.
  add({.label = "elements without a string name and digest are skipped",
       .text = Files("{\"file_name\":\"ok\",\"md5\":\"1\"},{\"file_name\":\"no-md5\"},{\"md5\":"
                     "\"2\"},{\"file_name\":3,\"md5\":\"3\"},{\"file_name\":\"n\",\"md5\":4},5,"
                     "\"x\",null"),
       .fileList = {{"ok", "1"}}});
  add({.label = "file_list of another type",
       .text = Info("\"file_list\":{\"file_name\":\"a\",\"md5\":\"1\"}")});
  // The array does hold a NeedUpdate of 1, but update_cfg is not an object, so nothing is read
  // from it and the flag stays false.
  add({.label = "update_cfg of another type",
       .text = "{\"update_cfg\":[{\"NeedUpdate\":1}],\"update_info\":7}"});
  add({.label = "strings of other types count as absent",
       .text = Cfg("\"ClientVersion\":5,\"FullPackageAddress\":null,\"UpdateInfo\":{\"Version\":"
                   "[\"1\"]}")});
  // Two dots are refused only as a path component of their own; "..x" and "y.." are ordinary
  // names.
  add({.label = "dots inside names are fine",
       .text = Files("{\"file_name\":\"a..b\",\"md5\":\"1\"},{\"file_name\":\"..x\\\\y..\",\"md5\":"
                     "\"2\"}"),
       .fileList = {{"..x\\y..", "2"}, {"a..b", "1"}}});
  for (const char* unsafe :
       {"..\\\\x.dll", "a\\\\..\\\\..\\\\b.dll", "a/../b", "..", "\\\\abs.dll", "/etc/passwd",
        "C:\\\\Windows\\\\x.dll", "c:x.dll", "\\\\\\\\srv\\\\x", "sub\\\\... \\\\x",
        "a\\u0000/../b", "aux.txt", "plugins\\\\COM1.dll", "nul. "}) {
    // The harmless fine.dll comes first, so the empty file list checked later shows that one bad
    // name drops the entries before it as well.
    add({.label = "unsafe name",
         .text = Files("{\"file_name\":\"fine.dll\",\"md5\":\"1\"},{\"file_name\":\"" +
                       std::string(unsafe) + "\",\"md5\":\"2\"}"),
         .refused = true});
  }
  // Ends in a comma so that remove_list can follow it directly. The a.dll listed here is what some
  // refused elements below collide with.
  const std::string listed = "\"file_list\":[{\"file_name\":\"a.dll\",\"md5\":\"1\"}],";
  add({.label = "remove_list in its order",
       .text = Info(listed + "\"remove_list\":[\"z.dll\",\"plugins\\\\old.dat\",\"z.dll\"]"),
       .fileList = {{"a.dll", "1"}},
       .removeList = {"z.dll", "plugins\\old.dat", "z.dll"}});
  add({.label = "remove_list of another type is absent",
       .text = Info(listed + "\"remove_list\":\"z.dll\""),
       .fileList = {{"a.dll", "1"}}});
  // Each element is raw JSON with its own quotes, which lets 3 and null stand among the strings.
  // "A.DLL" and "./a.dll" are other spellings of the listed a.dll, so a file cannot be both
  // installed and removed by changing case or adding a dot component.
  for (const char* refused : {"\"..\\\\x.dll\"", "\"bak\\\\x.dll\"", "\"x.dll.~qrvtmp\"",
                              "\"A.DLL\"", "\"./a.dll\"", "\"UPDATER.exe\"", "\"\"", "3", "null"}) {
    add({.label = "refused remove_list element",
         .text = Info(listed + "\"remove_list\":[\"z.dll\"," + refused + "]"),
         .refused = true});
  }
  return cases;
}

// Test names and failure messages show the case by its label.
void PrintTo(const ManifestCase& c, std::ostream* out) {
  *out << c.label;
}

class ManifestTable : public ::testing::TestWithParam<ManifestCase> {
 protected:
  // GoogleTest builds a new fixture for each row, and the tree exists before the test body creates
  // its form. The final check for an empty update log relies on no other row having written to it.
  TempTree tree;
};

// Asks the system for the folder, so the expected path holds wherever the documents folder lies.
// On failure the expectation is recorded and the zeroed buffer gives an empty string.
std::string DocumentsFolder() {
  char path[MAX_PATH] = {};
  EXPECT_TRUE(
      SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path)));
  return path;
}

TEST_P(ManifestTable, GivesTheRecord) {
  const ManifestCase& c = GetParam();
  UpdateMainForm form;
  form.ParseManifest(c.text);
  if (c.refused) {
    EXPECT_EQ(form.state, Failed);
    // Nothing of a refused manifest is kept, and the download directory is not formed.
    EXPECT_TRUE(form.fileList.empty());
    EXPECT_EQ(form.downloadDir, "");
    EXPECT_EQ(form.packageUrl, "");
    EXPECT_EQ(form.clientVersion, "");
#ifndef _WIN32
    // (Windows has no way to point the documents folder at the test's tree.)
    EXPECT_FALSE(std::filesystem::exists(tree.documents / "tbn"));
#endif
    return;
  }
  // Reading a good manifest does not move the form to another state, whether or not an update is
  // needed.
  EXPECT_EQ(form.state, kNoState);
  EXPECT_EQ(form.needUpdate, c.needUpdate);
  EXPECT_EQ(form.fullPackageAddress, c.fullPackageAddress);
  EXPECT_EQ(form.clientVersion, c.clientVersion);
  EXPECT_EQ(form.newVersion, c.newVersion);
  EXPECT_EQ(form.updateLogText, c.updateLogText);
  EXPECT_EQ(form.zipFileName, c.zipFileName);
  EXPECT_EQ(form.packageUrl, c.packageUrl);
  EXPECT_EQ(form.packageSize, c.packageSize);
  EXPECT_EQ(form.fileList, c.fileList);
  EXPECT_EQ(form.removeList, c.removeList);
  // The download directory is formed for every accepted manifest, even for "{}", and the checks
  // below show that it also exists on disk.
  EXPECT_EQ(form.downloadDir, DocumentsFolder() + "\\tbn\\update");
  const DWORD attributes = GetFileAttributesA(form.downloadDir.c_str());
  // Needed beside the next check: INVALID_FILE_ATTRIBUTES has all bits set, the directory bit
  // included, so a missing path would pass that one alone.
  EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
  // The reader writes to the update log only on its failure path.
  EXPECT_EQ(tree.UpdateLog(), "");
}

INSTANTIATE_TEST_SUITE_P(Texts, ManifestTable, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<ManifestCase>& info) {
                           // GoogleTest wants unique names of letters, digits and underscores. The
                           // index keeps rows with the same label apart, such as the "unsafe name"
                           // ones; "NeedUpdate 1" becomes "13_NeedUpdate_1".
                           std::string name = std::to_string(info.index) + "_";
                           for (const char* p = info.param.label; *p; ++p) {
                             const char c = *p;
                             name += ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                      (c >= '0' && c <= '9'))
                                         ? c
                                         : '_';
                           }
                           return name;
                         });

class ManifestLog : public ::testing::Test {
 protected:
  // The update log split into lines, each checked for the timestamp prefix and returned without it.
  std::vector<std::string> LogLines() {
    const std::string log = tree.UpdateLog();
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < log.size()) {
      size_t end = log.find("\r\n", start);
      EXPECT_NE(end, std::string::npos) << "every line ends in CR LF";
      // Without this stop, npos + 2 would wrap round to 1 and the loop would read the log again
      // from its second byte without end.
      if (end == std::string::npos) break;
      const std::string line = log.substr(start, end - start);
      EXPECT_TRUE(std::regex_search(
          line, std::regex("^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ")))
          << line;
      // The prefix is 20 characters: 10 for the date, a blank, 8 for the time and a blank. A
      // shorter line is returned whole, since substr past the end would throw.
      lines.push_back(line.size() >= 20 ? line.substr(20) : line);
      start = end + 2;
    }
    return lines;
  }
  TempTree tree;
};

TEST_F(ManifestLog, InvalidJsonWritesFourLines) {
  UpdateMainForm form;
  // The comma after the 1 makes the text invalid. Its two trailing blanks are there to show that
  // the log gets the text exactly as it was given.
  const std::string text = "{\"update_cfg\": {\"NeedUpdate\": 1,}}  ";
  form.ParseManifest(text);
  EXPECT_EQ(form.state, Failed);
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"不合法的JSON格式", "-----------------", text,
                                                  "-----------------"}));
}

TEST_F(ManifestLog, UnsafeNameAddsALineNamingTheFile) {
  UpdateMainForm form;
  // Valid JSON, so only the name causes the refusal. The log holds the text with its doubled
  // backslashes, then the decoded name with single ones.
  const std::string text = Files("{\"file_name\":\"..\\\\..\\\\evil.dll\",\"md5\":\"00\"}");
  form.ParseManifest(text);
  EXPECT_EQ(form.state, Failed);
  EXPECT_EQ(LogLines(),
            (std::vector<std::string>{"不合法的JSON格式", "-----------------", text,
                                      "-----------------", "不安全的文件名 ..\\..\\evil.dll"}));
}

TEST_F(ManifestLog, UnsafePackageNameIsRefusedAndLoggedOnOneLine) {
  UpdateMainForm form;
  // CR, LF and NUL in the name would break the log's one line per event.
  const std::string text = Info("\"update_zip_file_name\":\"..\\\\a\\r\\nb\\u0000c.zip\"");
  form.ParseManifest(text);
  EXPECT_EQ(form.state, Failed);
  EXPECT_EQ(form.zipFileName, "");
  EXPECT_EQ(form.downloadDir, "");
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"不合法的JSON格式", "-----------------", text,
                                                  "-----------------",
                                                  "不安全的文件名 ..\\a\\x0d\\x0ab\\x00c.zip"}));
}

TEST_F(ManifestLog, WithoutLogDirectoryNothingIsWritten) {
  // The reader must not create the directory to log its failure, and the missing log must not
  // change the outcome: the state is still Failed.
  std::filesystem::remove_all(tree.cwd / "log");
  UpdateMainForm form;
  form.ParseManifest("not json");
  EXPECT_EQ(form.state, Failed);
  EXPECT_FALSE(std::filesystem::exists(tree.cwd / "log"));
}

// A component made of dots and blanks with at least two dots is refused, as is a colon in second
// place after any character. Device names count in any case, with an extension or trailing blanks,
// but only com1 to com9 style numbers: com10 and lpt0 pass. The empty name passes here, so callers
// that need a name must check for it themselves.
TEST(ManifestNames, SafeRelativeNames) {
  struct Case {
    // A std::string built with an explicit length keeps the NUL in "a\0b"; a plain C string would
    // end at "a" and test a harmless name.
    std::string name;
    bool safe;
  } cases[] = {
      {"QRVMgr.exe", true},
      {"plugins\\x.dll", true},
      {"a/b/c.txt", true},
      {"a..b", true},
      {".hidden", true},
      {"x.", true},
      {"", true},
      {"..", false},
      {"..\\x", false},
      {"a\\..", false},
      {"a/../b", false},
      {"...", false},
      {". .", false},
      {"a\\.. \\b", false},
      {"\\x", false},
      {"/x", false},
      {"C:\\x", false},
      {"z:x", false},
      {std::string("a\0b", 3), false},
      {"1:x", false},
      {"`:x", false},
      {"ab:c", true},
      // Components the system opens as devices, not files.
      {"CON", false},
      {"nul", false},
      {"aux.txt", false},
      {"plugins\\com1.dll", false},
      {"LPT9.log", false},
      {"prn. ", false},
      {"Nul .txt", false},
      {"conin$", false},
      {"CONOUT$", false},
      {"aux\\x.dll", false},
      {"a/Com3/b.txt", false},
      {"console.exe", true},
      {"com10.dll", true},
      {"lpt0.txt", true},
      {"auxiliary\\nul_x.dll", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSafeRelativeName(c.name), c.safe) << c.name;
}

// The package is stored directly in the download directory, under a name of one component.
TEST(ManifestNames, SafePackageNames) {
  // The code page decides whether a 5C byte is a separator. The bytes 9C 5C are one character in
  // 936 and pass, but in 1252 the 5C is a backslash and the name is refused. In D6 B1 5C the
  // character is already complete, so the 5C separates even in 936.
  struct Case {
    std::string name;
    UINT codePage;
    bool safe;
  } cases[] = {
      {"update.zip", 65001, true},
      {"qrv 2.0.0.zip", 65001, true},
      {"升级包.zip", 65001, true},
      // 淺 and 琝 in GBK end in 0x5C: part of the character, not a separator.
      {"\x9c\\.zip", 936, true},
      {"\xac\\\x9c\\.zip", 936, true},
      {"\x9c\\.zip", 1252, false},
      {"", 65001, false},
      {"..\\..\\victim.txt", 65001, false},
      {"../victim.txt", 65001, false},
      {"..", 65001, false},
      {"C:\\victim.txt", 65001, false},
      {"\\victim.txt", 65001, false},
      {"/tmp/victim.txt", 65001, false},
      {"sub\\update.zip", 65001, false},
      {"sub/update.zip", 65001, false},
      {"\xd6\xb1\\update.zip", 936, false},
      {"nul.zip", 65001, false},
      {"up\r\ndate.zip", 65001, false},
      {"update.zip\t", 65001, false},
      {"update\x7f.zip", 65001, false},
      {std::string("update.zip\0.txt", 15), 65001, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsSafePackageName(c.name, c.codePage), c.safe) << c.name << " in " << c.codePage;
  }
}

}  // namespace
