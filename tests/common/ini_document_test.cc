/*
 * Gives raw text to IniDocument, from a file or a string, changes it through the write calls and
 * mostly compares the whole text that comes out, so that order, line ends and untouched lines
 * count as much as values. That text has one form: lines end in CR LF, an empty line closes a
 * section, and nothing from before the first header is kept. The save tests then look at the file
 * on disk, with a TestEnv making single primitives fail.
 */
#include "common/ini_document.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>

#include "common/error.h"
#include "common/file_system.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace orvamail {
namespace {

using testing::ListDirectory;
using testing::ReadFileOrFail;
using testing::TempDir;

// Loads the content from a file and returns the text that a save would write, without saving.
std::string Resaved(const TempDir& dir, const std::string& content) {
  return IniDocument(Env::Default(), dir.Write("in.ini", content)).Text();
}

// CR, LF and CR LF each end a line, so the CR CR LF after "[A]" is the end of the header and then
// an empty line, which is dropped. A comment needs its ";" in the first column, and a header needs
// both brackets, so " ;a" and a lone "[" are kept as ordinary lines while "[]" is a section with
// an empty name.
TEST(IniDocumentTest, LoadAndSaveNormaliseTheText) {
  const struct {
    const char* name;
    std::string file;
    std::string saved;
  } kCases[] = {
      {"empty file", "", ""},
      {"no header at all", "k=v\r\n;c\r\n", ""},
      {"comments, empty lines and lines before the first header dropped",
       "top=1\r\n;c\r\n[A]\r\n\r\n;x=1\r\nk=v\r\n\r\n\r\n", "[A]\r\nk=v\r\n\r\n"},
      {"lone CR and LF become CR LF; a last line without a line end counts",
       "[A]\rk=v\nj=w\r\n[B]\n\nx", "[A]\r\nk=v\r\nj=w\r\n\r\n[B]\r\nx\r\n\r\n"},
      {"CR CR LF and LF CR hold an empty line", "[A]\r\r\nk=v\n\rj", "[A]\r\nk=v\r\nj\r\n\r\n"},
      {"recurring headers each keep a section, names untrimmed",
       "[ A ]\r\n[a]\r\nk=1\r\n[A]\r\nk=2\r\n[]\r\n",
       "[ A ]\r\n\r\n[a]\r\nk=1\r\n\r\n[A]\r\nk=2\r\n\r\n[]\r\n\r\n"},
      {"other lines kept as read", "[A]\r\n[x\r\nx]\r\n[\r\n ;a\r\nno equals\r\n=\r\n",
       "[A]\r\n[x\r\nx]\r\n[\r\n ;a\r\nno equals\r\n=\r\n\r\n"},
      {"bytes kept as they are", "[\xE9]\r\nk\t= v\xFF\x01\r\n",
       "[\xE9]\r\nk\t= v\xFF\x01\r\n\r\n"},
  };
  TempDir dir;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Resaved(dir, c.file), c.saved);
  }
}

TEST(IniDocumentTest, WriteReplacesTheFirstMatchingLineInPlace) {
  TempDir dir;
  IniDocument document(Env::Default(),
                       dir.Write("q.mail",
                                 "[Control]\r\nOther\r\nstatus=LOCKED\r\nSTATUS=x\r\n"
                                 "[control]\r\nStatus=y\r\n"));
  // Names match without regard to case and the first match wins, so this changes "status=LOCKED"
  // in [Control]. The line takes the caller's spelling, "Status"; the later STATUS and the second
  // [control] stay as they are.
  document.WriteString("CONTROL", "Status", "UNLOCKED");
  // A line without "=" is never taken for a key of that name.
  document.WriteString("Control", "Other", "1");
  EXPECT_EQ(document.Text(),
            "[Control]\r\nOther\r\nStatus=UNLOCKED\r\nSTATUS=x\r\nOther=1\r\n\r\n"
            "[control]\r\nStatus=y\r\n\r\n");
}

// More sections and keys than are looked for one by one: the first holder
// of a name still wins, also over one that comes in another case later.
TEST(IniDocumentTest, ManySectionsAndKeysAreFoundAsFewAre) {
  std::string text = "[A]\r\n";
  for (int i = 1; i <= 10; ++i) text += "k" + std::to_string(i) + "=" + std::to_string(i) + "\r\n";
  text += "plain\r\nK3=late\r\n";
  for (int i = 1; i <= 10; ++i) text += "[S" + std::to_string(i) + "]\r\n";
  text += "[a]\r\nk3=other\r\n";
  IniDocument document = IniDocument::FromText(text);
  // Three lines could answer to this name: k3=3, K3=late in the same section and k3=other in the
  // later [a]. The first line of the first section wins.
  EXPECT_EQ(document.ReadString("a", "K3"), "3");
  EXPECT_EQ(document.ReadString("A", "k10"), "10");
  // A line without "=" has no value to give and reads as empty.
  EXPECT_EQ(document.ReadString("A", "plain"), "");
  // These writes follow lookups and are themselves looked up again, so a search has to take in
  // keys and sections added since the last one: "NEW" must find the "new" appended just before it,
  // and "FRESH" the section made by a write.
  document.WriteString("a", "k3", "x");
  document.WriteString("A", "new", "n");
  document.WriteString("A", "NEW", "m");
  document.WriteString("s10", "z", "1");
  document.WriteString("Fresh", "k", "v");
  EXPECT_EQ(document.ReadString("A", "new"), "m");
  EXPECT_EQ(document.ReadString("FRESH", "K"), "v");
  EXPECT_EQ(document.ReadSection("A").size(), 12u);
  const std::string saved = document.Text();
  // The neighbours in these pieces prove the positions: k3 changed where it stood, NEW is the last
  // line of its section, and the new section comes at the very end.
  EXPECT_NE(saved.find("k2=2\r\nk3=x\r\nk4=4\r\n"), std::string::npos);
  EXPECT_NE(saved.find("plain\r\nK3=late\r\nNEW=m\r\n\r\n[S1]"), std::string::npos);
  EXPECT_NE(saved.find("[S10]\r\nz=1\r\n\r\n[a]\r\nk3=other\r\n\r\n[Fresh]\r\nk=v\r\n"),
            std::string::npos);
}

TEST(IniDocumentTest, WritesAppendMissingKeysAndSections) {
  TempDir dir;
  IniDocument document(Env::Default(), dir.Write("q.mail", ";old\r\n[Delivery]\r\nStart=1\r\n"));
  document.WriteInteger("delivery", "Priority", -7);
  document.WriteString("Control", "Status", "LOCKED");
  // The limits of a 32-bit integer. The lowest one has no positive counterpart in that type, so
  // formatting it by changing its sign first would overflow.
  document.WriteInteger("Delivery", "Low", INT32_MIN);
  document.WriteInteger("Delivery", "High", INT32_MAX);
  // Replaces the Status=LOCKED written above, so the section ends up with one line, spelled as in
  // the last write.
  document.WriteInteger("CONTROL", "STATUS", 0);
  EXPECT_EQ(document.Text(),
            "[Delivery]\r\nStart=1\r\nPriority=-7\r\nLow=-2147483648\r\nHigh=2147483647\r\n\r\n"
            "[Control]\r\nSTATUS=0\r\n\r\n");
}

TEST(IniDocumentTest, WritesNeverBreakALine) {
  TempDir dir;
  IniDocument document(Env::Default(), dir.Path("q.mail"));
  // CR and LF are taken out of the section and the key, which joins the key's three pieces into
  // one name. The second write uses that joined name and finds the same line, so the text holds
  // one section with one entry instead of an injected header.
  document.WriteString("Recipients\r\n", "a@x.org\r\n[Recipients]\r\nevil@y.org",
                       "Pending\n[Parameters]\rMX=evil.org");
  document.WriteString("Recipients", "a@x.org[Recipients]evil@y.org", "Done");
  EXPECT_EQ(document.Text(), "[Recipients]\r\na@x.org[Recipients]evil@y.org=Done\r\n\r\n");
}

// Key and value are written as one line, and that line decides how it is read: "[k" with "v]"
// becomes "[k=v]", a header, and ";k" becomes a comment that the next load drops.
TEST(IniDocumentTest, TellsWhetherItsTextReadsBackUnchanged) {
  const struct {
    const char* name;
    const char* key;
    const char* value;
    bool unchanged;
  } kCases[] = {
      {"plain line", "k", "v", true},
      {"brackets that do not enclose the line", "[k", "v", true},
      {"a line read as a comment", ";k", "v", false},
      {"a line read as a section header", "[k", "v]", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    IniDocument document = IniDocument::FromText("[A]\r\nx=1\r\n");
    document.WriteString("A", c.key, c.value);
    EXPECT_EQ(document.ReadsBackUnchanged(), c.unchanged);
    // Does the real round trip as well, so the answer is held against what loading the text gives
    // and not just against the table.
    EXPECT_EQ(IniDocument::FromText(document.Text()).Text() == document.Text(), c.unchanged);
  }
}

TEST(IniDocumentTest, SavesAtomicallyInPlaceOfTheFile) {
  TempDir dir;
  const std::string path = dir.Write("q.mail", "[A]\nk=v\n");
  IniDocument document(Env::Default(), path);
  document.WriteString("A", "k", "w");
  document.Save();
  EXPECT_EQ(ReadFileOrFail(path), "[A]\r\nk=w\r\n\r\n");
  EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{"q.mail"});

  // A path with no file behind it loads as an empty document, and saving that still creates the
  // file, with no bytes in it.
  IniDocument empty(Env::Default(), dir.Path("empty.mail"));
  empty.Save();
  EXPECT_EQ(ReadFileOrFail(dir.Path("empty.mail")), "");
}

TEST(IniDocumentTest, FailedSaveLeavesTheFileAsItWas) {
  TempDir dir;
  const std::string path = dir.Write("q.mail", "[A]\r\nk=v\r\n\r\n");
  const struct {
    const char* name;
    testing::Primitive failing;
    int error;
    std::string message;
  } kFaults[] = {
      {"create fails", testing::Primitive::kCreate, EACCES,
       "Cannot create file " + path + ": Permission denied"},
      {"write fails", testing::Primitive::kWrite, ENOSPC,
       "Stream write error: No space left on device"},
  };
  for (const auto& fault : kFaults) {
    SCOPED_TRACE(fault.name);
    testing::TestEnv env;
    // Loading goes through the same environment, so only the one primitive under test fails; the
    // document can still be read before the save goes wrong.
    env.fault = [&](const testing::EnvCall& call) {
      return call.primitive == fault.failing ? fault.error : 0;
    };
    IniDocument failing(env, path);
    failing.WriteString("A", "k", "w");
    try {
      failing.Save();
      ADD_FAILURE() << "saved";
    } catch (const FileError& e) {
      EXPECT_EQ(std::string(e.what()), fault.message);
      EXPECT_EQ(e.system_error(), fault.error);
    }
    // The old bytes must still be there, with "v" and not "w", and the folder must hold no
    // temporary beside them.
    EXPECT_EQ(ReadFileOrFail(path), "[A]\r\nk=v\r\n\r\n");
    EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{"q.mail"});
  }
}

}  // namespace
}  // namespace orvamail
