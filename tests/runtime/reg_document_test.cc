/*
 * Tests reading, editing and writing registry text files. Parse turns text into a Document of
 * lines and a list of errors; Meaning applies those lines in order and gives a Content, the keys
 * and values that result; Write turns the lines back into text. SetValue, CreateKey and DeleteKey
 * edit the lines, so the tests look at the exact text written as well as at what it means when
 * read again.
 */
#include "runtime/reg_document.h"

#include <gtest/gtest.h>

#include <string>

namespace olert::reg {
namespace {

using namespace std::string_literals;

// The header decides how the bytes of hex(2) and hex(7) are read: as UTF-16LE after this one, as
// 8-bit text after REGEDIT4.
const std::string kHeader = "Windows Registry Editor Version 5.00\n";

// Taking unsigned char lets callers write values such as 0xE2 in braces, which would be a
// narrowing error where char is signed.
std::string Bytes(std::initializer_list<unsigned char> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Starts with the byte order mark and then stores the low byte of each unit first, so U+00E9
// becomes E9 00.
std::string Utf16Le(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

// An error fails the test with its line number but does not stop it, so the caller still compares
// whatever was read.
Content Read(const std::string& text) {
  const ParseResult result = Parse(text);
  for (const ParseError& error : result.errors) {
    ADD_FAILURE() << "line " << error.line << ": " << error.message;
  }
  return result.document.Meaning();
}

TEST(RegDocumentTest, ReadsEveryValueForm) {
  // Text is expected as UTF-8 with its terminators, whatever the file's encoding. For example
  // hex(2):25,00,e9,00,00,00 is "%" and U+00E9 in UTF-16LE and must come out as 25 C3 A9 00.
  // Numbers are kept low byte first: dword:0001E240 gives 40 E2 01 00. A multi-string ends each
  // part with a zero and the list with one more, so 61,00 alone becomes "a" and two zeros.
  const struct {
    const char* name;
    std::string text;
    const char* value;
    DWORD type;
    // The s suffix in the rows matters: a plain literal would be cut at its first zero byte,
    // losing the terminators under test.
    std::string data;
  } kCases[] = {
      {"text", kHeader + "[HKEY_LOCAL_MACHINE\\K]\n\"v\"=\"abc\"\n", "v", REG_SZ, "abc\0"s},
      {"escapes", kHeader + "[HKLM\\K]\n\"v\"=\"a\\\\b\\\"c\"\n", "v", REG_SZ, "a\\b\"c\0"s},
      {"other backslashes stand for themselves", kHeader + "[HKLM\\K]\n\"v\"=\"C:\\dir\\n\"\n", "v",
       REG_SZ, "C:\\dir\\n\0"s},
      {"escaped name", kHeader + "[HKLM\\K]\n\"a\\\"b\\\\\"=\"x\"\n", "a\"b\\", REG_SZ, "x\0"s},
      {"default value", kHeader + "[HKLM\\K]\n@=\"d\"\n", "", REG_SZ, "d\0"s},
      {"empty name is the default", kHeader + "[HKLM\\K]\n\"\"=\"d\"\n", "", REG_SZ, "d\0"s},
      {"blanks and comment", kHeader + "[HKLM\\K]\n  \"v\" \t=  \"x\" ; note\n", "v", REG_SZ,
       "x\0"s},
      {"dword", kHeader + "[HKLM\\K]\n\"v\"=dword:0001E240\n", "v", REG_DWORD,
       Bytes({0x40, 0xE2, 0x01, 0x00})},
      {"short dword", kHeader + "[HKLM\\K]\n\"v\"=dword:a\n", "v", REG_DWORD,
       Bytes({0x0A, 0, 0, 0})},
      {"binary", kHeader + "[HKLM\\K]\n\"v\"=hex:00,ff, 7F ,1\n", "v", REG_BINARY,
       Bytes({0x00, 0xFF, 0x7F, 0x01})},
      {"empty binary", kHeader + "[HKLM\\K]\n\"v\"=hex:\n", "v", REG_BINARY, ""},
      {"expandable text is UTF-16LE", kHeader + "[HKLM\\K]\n\"v\"=hex(2):25,00,e9,00,00,00\n", "v",
       REG_EXPAND_SZ, "%\xC3\xA9\0"s},
      {"missing terminator is added", kHeader + "[HKLM\\K]\n\"v\"=hex(2):41,00\n", "v",
       REG_EXPAND_SZ, "A\0"s},
      {"REGEDIT4 expandable text is 8-bit", "REGEDIT4\n[HKLM\\K]\n\"v\"=hex(2):25,41,00\n", "v",
       REG_EXPAND_SZ, "%A\0"s},
      {"multi-string", kHeader + "[HKLM\\K]\n\"v\"=hex(7):61,00,00,00,62,00,00,00,00,00\n", "v",
       REG_MULTI_SZ, "a\0b\0\0"s},
      {"multi-string terminators added", kHeader + "[HKLM\\K]\n\"v\"=hex(7):61,00\n", "v",
       REG_MULTI_SZ, "a\0\0"s},
      {"qword", kHeader + "[HKLM\\K]\n\"v\"=hex(b):01,02,03,04,05,06,07,08\n", "v", REG_QWORD,
       Bytes({1, 2, 3, 4, 5, 6, 7, 8})},
      {"other type", kHeader + "[HKLM\\K]\n\"v\"=hex(100):0a\n", "v", 0x100, "\n"},
      {"none", kHeader + "[HKLM\\K]\n\"v\"=hex(0):\n", "v", REG_NONE, ""},
      {"continuation", kHeader + "[HKLM\\K]\n\"v\"=hex:01,02,\\\n  03,\\\n\t04\n", "v", REG_BINARY,
       Bytes({1, 2, 3, 4})},
      {"CR LF", "REGEDIT4\r\n\r\n[HKLM\\K]\r\n\"v\"=hex:01,\\\r\n  02\r\n", "v", REG_BINARY,
       Bytes({1, 2})},
      {"CR", "REGEDIT4\r[HKLM\\K]\r\"v\"=\"x\"\r", "v", REG_SZ, "x\0"s},
      {"UTF-8 BOM", "\xEF\xBB\xBF" + kHeader + "[HKLM\\K]\n\"v\"=\"\xC3\xA9\"\n", "v", REG_SZ,
       "\xC3\xA9\0"s},
      {"UTF-16LE file",
       Utf16Le(u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\K]\r\n"
               u"\"v\"=\"\u00E9\"\r\n\"w\"=hex(2):41,00,00,00\r\n"),
       "v", REG_SZ, "\xC3\xA9\0"s},
      {"trailing backslash on the key", kHeader + "[HKLM\\K\\]\n\"v\"=\"x\"\n", "v", REG_SZ,
       "x\0"s},
      {"key names ignore case", kHeader + "[hklm\\k]\n\"V\"=\"x\"\n", "v", REG_SZ, "x\0"s},
      {"comments", kHeader + "; one\n# two\n[HKLM\\K]\n; \"v\"=\"no\"\n\"v\"=\"yes\"\n", "v",
       REG_SZ, "yes\0"s},
      {"last setting wins", kHeader + "[HKLM\\K]\n\"v\"=\"1\"\n[HKLM\\K]\n\"V\"=\"2\"\n", "v",
       REG_SZ, "2\0"s},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Content content = Read(c.text);
    // All rows are looked up under the same hive and key name, so the long and short hive names
    // must lead to one place, and names must match whatever their case.
    const Value* value = content.FindValue(Hive::kLocalMachine, "K", c.value);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->type, c.type);
    EXPECT_EQ(value->data, c.data);
  }
}

TEST(RegDocumentTest, DeletionsApplyInFileOrder) {
  // The deletion of A\B takes C with it, and the section after it makes B again, now empty.
  // Deleting a key that does not exist is no error.
  const Content content = Read(kHeader +
                               "[HKLM\\A\\B\\C]\n\"v\"=\"1\"\n"
                               "[HKLM\\A\\X]\n\"gone\"=\"1\"\n\"kept\"=\"1\"\n"
                               "\"gone\"=-\n"
                               "[-HKLM\\A\\B]\n"
                               "\"ignored\"=\"under a deletion\"\n"
                               "[HKLM\\A\\B]\n"
                               "[-HKLM\\Missing]\n");
  // No line names A by itself. It exists because a deeper key was created, and it outlives the
  // deletion of B.
  EXPECT_NE(content.Find(Hive::kLocalMachine, "A"), nullptr);
  EXPECT_NE(content.Find(Hive::kLocalMachine, "a\\b"), nullptr);
  EXPECT_EQ(content.Find(Hive::kLocalMachine, "A\\B\\C"), nullptr);
  EXPECT_FALSE(content.HasSubkeys(Hive::kLocalMachine, "A\\B"));
  EXPECT_EQ(content.FindValue(Hive::kLocalMachine, "A\\X", "gone"), nullptr);
  EXPECT_NE(content.FindValue(Hive::kLocalMachine, "A\\X", "kept"), nullptr);
  // The value below the deletion line belongs to no key, so it must not turn up in the new B
  // either.
  EXPECT_TRUE(content.Find(Hive::kLocalMachine, "A\\B")->values.empty());
}

TEST(RegDocumentTest, KeysAreStoredAsFirstSpelled) {
  const Content content = Read(kHeader + "[HKCR\\CLSID\\{Ab}]\n[HKEY_CLASSES_ROOT\\clsid\\{AB}]\n");
  // The first section fixed the spelling. Neither the second section nor the case used in this
  // lookup changes it.
  EXPECT_EQ(content.Spelled(Hive::kClassesRoot, "clsid\\{ab}"), "CLSID\\{Ab}");
}

TEST(RegDocumentTest, MalformedLinesAreReportedAndSkipped) {
  // Each line is placed between two good sections. It must give exactly one error and leave the
  // values before and after it readable.
  const struct {
    const char* name;
    std::string line;
  } kCases[] = {
      {"key without ]", "[HKLM\\Bad"},
      {"unknown hive", "[HKEY_NOWHERE\\Bad]"},
      {"blank after [", "[ HKLM\\Bad]"},
      {"empty key name", "[HKLM\\a\\\\b]"},
      {"text after ]", "[HKLM\\Bad] x"},
      {"root deletion", "[-HKEY_LOCAL_MACHINE]"},
      {"value without =", "\"v\" \"x\""},
      {"unterminated name", "\"v=\"x"},
      {"unterminated text", "\"v\"=\"x"},
      {"text after the quote", "\"v\"=\"x\" y"},
      {"dword too long", "\"v\"=dword:123456789"},
      {"dword without digits", "\"v\"=dword:"},
      {"dword with junk", "\"v\"=dword:12g"},
      {"three-digit byte", "\"v\"=hex:123"},
      {"empty byte", "\"v\"=hex:01,,02"},
      {"bad hex type", "\"v\"=hex(z):01"},
      {"hex without colon", "\"v\"=hex 01"},
      {"odd UTF-16 bytes", "\"v\"=hex(2):41"},
      {"unknown type", "\"v\"=str:abc"},
      {"junk", "junk"},
      {"NUL byte", "\"v\"=\"a\0b\""s},
      {"value deletion with junk", "\"v\"=- x"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const ParseResult result =
        Parse(kHeader + "[HKLM\\Good]\n\"a\"=\"1\"\n" + c.line + "\n[HKLM\\After]\n\"b\"=\"2\"\n");
    ASSERT_EQ(result.errors.size(), 1u);
    // Lines count from 1: the header, the key and its value come first, so the inserted line is
    // the fourth.
    EXPECT_EQ(result.errors[0].line, 4u);
    const Content content = result.document.Meaning();
    EXPECT_NE(content.FindValue(Hive::kLocalMachine, "Good", "a"), nullptr);
    EXPECT_NE(content.FindValue(Hive::kLocalMachine, "After", "b"), nullptr);
  }
}

TEST(RegDocumentTest, MalformedFiles) {
  // These faults concern the file as a whole. The rows that are cut off matter most: hex:01,02,0
  // could be read as 01 02 00, but without a line end nobody can tell whether a digit is missing,
  // so the file may not count as complete.
  const struct {
    const char* name;
    std::string text;
  } kCases[] = {
      {"no header", "[HKLM\\K]\n\"v\"=\"x\"\n"},
      {"wrong header", "Windows Registry Editor Version 4.00\n"},
      {"value before the first key", kHeader + "\"v\"=\"x\"\n"},
      {"continued past the end", kHeader + "[HKLM\\K]\n\"v\"=hex:01,\\\n"},
      {"odd UTF-16 file", Utf16Le(u"REGEDIT4\n") + "x"},
      {"cut off in a byte that still reads", kHeader + "[HKLM\\K]\n\"v\"=hex:01,02,0"},
      {"cut off in a number that still reads", kHeader + "[HKLM\\K]\n\"v\"=dword:0000"},
      {"UTF-16 file cut off", Utf16Le(u"REGEDIT4\r\n[HKLM\\K]")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Only complete() is checked, so a row does not depend on which line the error is reported
    // for.
    EXPECT_FALSE(Parse(c.text).complete());
  }
}

TEST(RegDocumentTest, BadKeyLineDetachesTheValuesAfterIt) {
  // If the bad key line were merely skipped, "v" would end up in K, the key before it. The value
  // must be dropped instead.
  const ParseResult result = Parse(kHeader + "[HKLM\\K]\n[HKLM\\Bad\n\"v\"=\"x\"\n");
  EXPECT_FALSE(result.complete());
  EXPECT_EQ(result.document.Meaning().FindValue(Hive::kLocalMachine, "K", "v"), nullptr);
}

TEST(RegDocumentTest, EmptyFileIsAnEmptyDocument) {
  // A file of blanks alone needs no header; any other text without one is refused, as
  // MalformedFiles shows.
  for (const std::string& text : {""s, "\n\n"s, "  \r\n"s}) {
    const ParseResult result = Parse(text);
    EXPECT_TRUE(result.complete());
    EXPECT_EQ(result.document.Meaning(), Content());
  }
}

TEST(RegDocumentTest, UnchangedDocumentIsWrittenAsRead) {
  // Spacing, comments, short hive names, letter case, continued lines, line ends and the UTF-8
  // mark must all come back byte for byte. Editing one value would otherwise disturb parts of the
  // file that the user wrote.
  const std::string kTexts[] = {
      kHeader +
          "\n; settings\n[HKEY_LOCAL_MACHINE\\Software\\X]  ; trailing\n"
          "\"a\" = \"1\"\n\"b\"=hex:01,\\\n    02\n\n# end\n",
      "REGEDIT4\r\n\r\n[hkcr\\x]\r\n@=\"d\"\r\n",
      "\xEF\xBB\xBF" + kHeader + "[HKLM\\K]\n[-HKLM\\K]\n",
  };
  for (const std::string& text : kTexts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Write(Parse(text).document), text);
  }
}

TEST(RegDocumentTest, Utf16FileIsWrittenAsUtf8WithTheSameContent) {
  const std::string text = Utf16Le(
      u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\K]\r\n"
      u"\"v\"=\"\u00E9\"\r\n\"w\"=hex(2):41,00,00,00\r\n");
  const ParseResult first = Parse(text);
  const std::string written = Write(first.document);
  // The file becomes UTF-8 without a mark, so U+00E9 is written as C3 A9, and CR LF is kept. The
  // hex(2) bytes stay UTF-16LE, because they follow the header and not the encoding of the file.
  EXPECT_EQ(written,
            "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\K]\r\n"
            "\"v\"=\"\xC3\xA9\"\r\n\"w\"=hex(2):41,00,00,00\r\n");
  EXPECT_EQ(Parse(written).document.Meaning(), first.document.Meaning());
}

TEST(RegDocumentTest, NewValuesAreWrittenInEveryForm) {
  // Some values are awkward on purpose. "lines" has line breaks inside text, though the file is
  // read line by line, and "short number" has two bytes where a dword has four. The 100 bytes of
  // "binary" take 299 characters as hex digits and commas, so they must be continued over several
  // lines.
  const Value kValues[] = {
      {"text", REG_SZ, "a\\b\"c\0"s},
      {"", REG_SZ, "default\0"s},
      {"lines", REG_SZ, "a\r\nb\0"s},
      {"number", REG_DWORD, Bytes({0x78, 0x56, 0x34, 0x12})},
      {"short number", REG_DWORD, Bytes({1, 2})},
      {"expand", REG_EXPAND_SZ, "%HOME%/x\0"s},
      {"multi", REG_MULTI_SZ, "a\0\xC3\xA9\0\0"s},
      {"qword", REG_QWORD, Bytes({1, 2, 3, 4, 5, 6, 7, 8})},
      {"binary", REG_BINARY, std::string(100, '\x5A')},
      {"none", REG_NONE, ""},
  };
  for (const Format format : {Format::kVersion5, Format::kRegedit4}) {
    Document document;
    // Set before any value is added, because SetValue produces the text of a line at once, in the
    // format that holds at that moment.
    document.format = format;
    document.CreateKey(Hive::kClassesRoot, "K");
    // Receives the same values directly, without passing through text, so it can serve as the
    // measure for what is read back.
    Content expected = document.Meaning();
    for (const Value& value : kValues) {
      document.SetValue(Hive::kClassesRoot, "K", value);
      expected.SetValue(Hive::kClassesRoot, "K", value);
    }
    const std::string text = Write(document);
    SCOPED_TRACE(text);
    const ParseResult reread = Parse(text);
    EXPECT_TRUE(reread.complete());
    EXPECT_EQ(reread.document.Meaning(), expected);
    for (const Line& line : document.lines) {
      // One Line may hold several lines of text when a value is continued. Each piece between line
      // feeds is measured separately, without the line feed, against the limit of 80.
      for (size_t start = 0, end; start <= line.text.size(); start = end + 1) {
        end = line.text.find('\n', start);
        if (end == std::string::npos) end = line.text.size();
        EXPECT_LE(end - start, 80u);
      }
    }
  }
}

TEST(RegDocumentTest, WrittenForms) {
  // A new Document uses the version 5 format unless told otherwise, as the expected header shows.
  Document document;
  document.CreateKey(Hive::kClassesRoot, "K");
  document.SetValue(Hive::kClassesRoot, "K", {"", REG_SZ, "C:\\x\0"s});
  document.SetValue(Hive::kClassesRoot, "K", {"n", REG_DWORD, Bytes({0x2A, 0, 0, 0})});
  document.SetValue(Hive::kClassesRoot, "K", {"e", REG_EXPAND_SZ, "%A%\0"s});
  // The backslash in the text is doubled. The bytes 2A 00 00 00 are the number 42, written as
  // eight digits with the highest first. Expandable text is written as UTF-16LE, including a
  // terminator of two bytes.
  EXPECT_EQ(Write(document), kHeader +
                                 "\n[HKEY_CLASSES_ROOT\\K]\n@=\"C:\\\\x\"\n\"n\"=dword:0000002a\n"
                                 "\"e\"=hex(2):25,00,41,00,25,00,00,00\n");
  document.format = Format::kRegedit4;
  // Setting the value again writes it in the new format, where each character takes one byte: four
  // bytes instead of eight.
  document.SetValue(Hive::kClassesRoot, "K", {"e", REG_EXPAND_SZ, "%A%\0"s});
  EXPECT_EQ(document.lines.back().text, "\"e\"=hex(2):25,41,25,00");
}

TEST(RegDocumentTest, SetValueRewritesOnlyItsLine) {
  const std::string before = kHeader +
                             "\n; Mail server\n[HKEY_LOCAL_MACHINE\\Software\\M]\n"
                             "\"BaseDirectory\"=\"/old/\" ; keep me\n"
                             "\"Other\"=dword:1\n\n"
                             "; foreign\n[HKEY_LOCAL_MACHINE\\Software\\Foreign]\n\"x\"=\"y\"\n";
  Document document = Parse(before).document;
  // The key and the value are found although the case differs, and the file's spelling of the name
  // is kept. The line is replaced as a whole, so the comment behind the value goes with it, while
  // the other lines stay as they were.
  document.SetValue(Hive::kLocalMachine, "software\\m", {"basedirectory", REG_SZ, "/new/\0"s});
  // A new value goes directly after the last value of its key, before the blank line and comment
  // that lead to the next section.
  document.SetValue(Hive::kLocalMachine, "Software\\M", {"Added", REG_SZ, "1\0"s});
  EXPECT_EQ(Write(document),
            kHeader +
                "\n; Mail server\n[HKEY_LOCAL_MACHINE\\Software\\M]\n"
                "\"BaseDirectory\"=\"/new/\"\n"
                "\"Other\"=dword:1\n\"Added\"=\"1\"\n\n"
                "; foreign\n[HKEY_LOCAL_MACHINE\\Software\\Foreign]\n\"x\"=\"y\"\n");
}

TEST(RegDocumentTest, SetValueGoesToTheKeysLastLiveSection) {
  const std::string before = kHeader +
                             "[HKLM\\K]\n\"v\"=\"1\"\n[-HKLM\\K]\n[HKLM\\K\\Sub]\n"
                             "[HKLM\\Other]\n";
  // K exists at the end only because K\Sub was created after the deletion. The one section that
  // names K stands before the deletion line.
  Document document = Parse(before).document;
  document.SetValue(Hive::kLocalMachine, "K", {"v", REG_SZ, "2\0"s});
  // Read back from the text: a value put into the first section would be wiped out by the deletion
  // line that follows it.
  const Content content = Parse(Write(document)).document.Meaning();
  EXPECT_EQ(content.FindValue(Hive::kLocalMachine, "K", "v")->data, "2\0"s);
  EXPECT_NE(content.Find(Hive::kLocalMachine, "K\\Sub"), nullptr);
  // A new section is therefore added at the end, and the existing lines are left untouched.
  EXPECT_EQ(Write(document), before + "\n[HKEY_LOCAL_MACHINE\\K]\n\"v\"=\"2\"\n");
}

TEST(RegDocumentTest, RegisterThenUnregisterRestoresTheText) {
  const std::string before = kHeader + "\n; hand-written\n[HKEY_CLASSES_ROOT\\CLSID]\n";
  // The CLSID key already has its own section, so registering and unregistering a class below it
  // has no parent to create or keep.
  Document document = Parse(before).document;
  document.CreateKey(Hive::kClassesRoot, "CLSID\\{1}");
  document.SetValue(Hive::kClassesRoot, "CLSID\\{1}", {"", REG_SZ, "Name\0"s});
  document.CreateKey(Hive::kClassesRoot, "CLSID\\{1}\\InprocServer32");
  document.SetValue(Hive::kClassesRoot, "CLSID\\{1}\\InprocServer32", {"", REG_SZ, "/x.so\0"s});
  EXPECT_EQ(Write(document), before +
                                 "\n[HKEY_CLASSES_ROOT\\CLSID\\{1}]\n@=\"Name\"\n"
                                 "\n[HKEY_CLASSES_ROOT\\CLSID\\{1}\\InprocServer32]\n"
                                 "@=\"/x.so\"\n");
  // The inner key goes first, then the outer one, in reverse order of creation.
  document.DeleteKey(Hive::kClassesRoot, "CLSID\\{1}\\InprocServer32");
  document.DeleteKey(Hive::kClassesRoot, "CLSID\\{1}");
  // Each new section disappears together with the blank line put before it, and no deletion lines
  // are left behind.
  EXPECT_EQ(Write(document), before);
}

TEST(RegDocumentTest, DeleteKeyKeepsTheParent) {
  Document document = Parse(kHeader + "\n[HKEY_CLASSES_ROOT\\CLSID\\{1}]\n@=\"x\"\n").document;
  // CLSID exists only through the section being removed. It gets a section of its own, or it would
  // vanish together with its subkey.
  document.DeleteKey(Hive::kClassesRoot, "CLSID\\{1}");
  EXPECT_EQ(Write(document), kHeader + "\n[HKEY_CLASSES_ROOT\\CLSID]\n");
}

TEST(RegDocumentTest, DeleteKeyCreatedOnlyByDeletedSubkeys) {
  // A\B has no section: the first line created it on the way to C, and the deletion removed only
  // C. DeleteKey must still get rid of A\B without losing A.
  Document document = Parse(kHeader + "[HKLM\\A\\B\\C]\n[-HKLM\\A\\B\\C]\n[HKLM\\Z]\n").document;
  document.DeleteKey(Hive::kLocalMachine, "A\\B");
  // Reading the written text again checks the result that a later load of the file would see.
  const Content content = Parse(Write(document)).document.Meaning();
  EXPECT_EQ(content.Find(Hive::kLocalMachine, "A\\B"), nullptr);
  EXPECT_NE(content.Find(Hive::kLocalMachine, "A"), nullptr);
  EXPECT_NE(content.Find(Hive::kLocalMachine, "Z"), nullptr);
}

TEST(RegDocumentTest, NormalizeDataTerminatesAndRepairsText) {
  EXPECT_EQ(NormalizeData(REG_SZ, "abc"), "abc\0"s);
  // Data that already ends in a terminator gets no second one.
  EXPECT_EQ(NormalizeData(REG_SZ, "abc\0"s), "abc\0"s);
  // The byte FF cannot occur in UTF-8 and is replaced by U+FFFD, which is EF BF BD.
  EXPECT_EQ(NormalizeData(REG_EXPAND_SZ, "a\xFF"), "a\xEF\xBF\xBD\0"s);
  // Two zeros are added here, one to end "b" and one to end the list. An empty list consists of
  // the closing zero alone.
  EXPECT_EQ(NormalizeData(REG_MULTI_SZ, "a\0b"s), "a\0b\0\0"s);
  EXPECT_EQ(NormalizeData(REG_MULTI_SZ, ""), "\0"s);
  // Binary data is not text, so the same FF byte stays and nothing is appended.
  EXPECT_EQ(NormalizeData(REG_BINARY, "a\xFF"), "a\xFF");
}

}  // namespace
}  // namespace olert::reg
