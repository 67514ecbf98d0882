/*
 * Checks how a CStructuredElement tree is written as XML and how one is built from XML. The export
 * tests compare exact strings, and the harder ones also ask xmllint for complaints and import the
 * result again. The import tests compare names, texts and attributes, and read a refusal from the
 * captured log line, so its wording is part of what they fix. For the error cases, Xmlwf and
 * Import bring the verdicts of expat's command-line tool and of the import into the same
 * SParseResult form, which is then compared field by field.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/runtime/StructuredElement.h"
#include "core/runtime/tests/RuntimeLogCapture.h"
#include "core/runtime/tests/XmllintComplaint.h"

namespace {

// Unique per process and test, so that tests run in parallel do not share files.
std::string TempPath(const std::string& name) {
  // Drawn once per process, so repeated calls with the same name in one test give the same path.
  // The test's own name is looked up on each call, which works only while a test is running,
  // because current_test_info() is null otherwise.
  static const std::string run = std::to_string(std::random_device()());
  return ::testing::TempDir() + "reelvant_" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + run + "_" + name;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  // Truncating matters because a path can be used again within one test: a shorter document must
  // not keep the tail of a longer one. The stream closes on return, so a command started
  // afterwards sees all the bytes.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadWrittenFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Runs a command line; its exit status, and what it wrote to stdout and stderr.
int Run(const std::string& command, std::string* output = nullptr) {
  const std::string outputPath = TempPath("output.txt");
  // The shell runs this line. Stdout is redirected first and stderr then joined to it; the other
  // way round, error messages would miss the file. The redirection stands at the end, so in a pipe
  // or a list of commands it would apply to the last command alone.
  const int status = std::system((command + " >" + outputPath + " 2>&1").c_str());
  if (output) *output = ReadWrittenFile(outputPath);
  std::remove(outputPath.c_str());
  // std::system gives a wait status, not the exit code: a command that exits with 2 typically
  // comes back as 512, and WEXITSTATUS turns that into 2. A result of -1 means that no child could
  // be started and must not be decoded.
  return status == -1 ? -1 : WEXITSTATUS(status);
}

TEST(StructuredElementXml, ExportFollowsTheTextForm) {
  EXPECT_EQ(CStructuredElement("a").ExportToXml(), "<a/>");
  CStructuredElement withAttribute("a");
  withAttribute.AddAttribute("x", "1");
  EXPECT_EQ(withAttribute.ExportToXml(), "<a x=\"1\"/>");
  EXPECT_EQ(CStructuredElement("a", "t").ExportToXml(), "<a>t</a>");

  // An element without a name is written as nothing at all, whatever text, attributes or children
  // it has. Its parent still counts it as a child, so the holder gets a start and an end tag
  // instead of the short form <holder/>.
  CStructuredElement unnamed("", "text");
  unnamed.AddAttribute("x", "1");
  unnamed.AddChild(CStructuredElement("child"));
  EXPECT_EQ(unnamed.ExportToXml(), "");
  EXPECT_EQ(unnamed.ExportToXml(0), "");
  CStructuredElement holder("holder");
  holder.AddChild(unnamed);
  EXPECT_EQ(holder.ExportToXml(), "<holder></holder>");

  CStructuredElement special("a", "&\"<>'");
  special.AddAttribute("v", "&\"<>'");
  EXPECT_EQ(special.ExportToXml(),
            "<a v=\"&amp;&quot;&lt;&gt;&#39;\">&amp;&quot;&lt;&gt;&#39;</a>");

  // The argument is the number of tabs before the element. Each level below adds one tab and each
  // line ends in \r\n, while an element with text alone stays on one line so that no layout gets
  // into its text. Without the argument there are no tabs or line ends.
  CStructuredElement device("Device");
  device.AddAttribute("ID", "7");
  device.AddChild(CStructuredElement("Name", "Gate <1>"));
  EXPECT_EQ(device.ExportToXml(0),
            "<Device ID=\"7\">\r\n\t<Name>Gate &lt;1&gt;</Name>\r\n</Device>\r\n");
  EXPECT_EQ(device.ExportToXml(), "<Device ID=\"7\"><Name>Gate &lt;1&gt;</Name></Device>");
  EXPECT_EQ(device.ExportToXml(2),
            "\t\t<Device ID=\"7\">\r\n\t\t\t<Name>Gate &lt;1&gt;</Name>\r\n\t\t</Device>\r\n");

  // Text comes directly after the start tag and before the children, with the line break only
  // after it.
  CStructuredElement mixed("m", "text");
  mixed.AddChild(CStructuredElement("c"));
  EXPECT_EQ(mixed.ExportToXml(0), "<m>text\r\n\t<c/>\r\n</m>\r\n");
}

TEST(StructuredElementXml, ExportEscapesWhatParsersWouldChangeOrRefuse) {
  // Text and attribute differ for tab and newline: a parser turns a raw one inside an attribute
  // value into a blank, so there they are written as references. A carriage return needs a
  // reference in both places, because a parser would read a raw \r\n as \n. A byte that is not
  // part of valid UTF-8 becomes a reference to its own value, so E9 gives &#xE9; and each byte of
  // a bad sequence gets its own.
  const struct {
    std::string value;
    const char* text;       // as element text
    const char* attribute;  // as attribute value
  } cases[] = {
      {"a\tb\nc", "a\tb\nc", "a&#9;b&#10;c"},
      {"a\r\nb", "a&#13;\nb", "a&#13;&#10;b"},
      {std::string("a\x01" "b\x1F" "c\x7F", 6), "a?b?c\x7F", "a?b?c\x7F"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA5", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA5",
       "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA5"},
      {"caf\xE9", "caf&#xE9;", "caf&#xE9;"},
      {"\xC3(", "&#xC3;(", "&#xC3;("},
      {"\xC0\x80", "&#xC0;&#x80;", "&#xC0;&#x80;"},            // overlong
      {"\xED\xA0\x80", "&#xED;&#xA0;&#x80;", "&#xED;&#xA0;&#x80;"},  // surrogate
      {"\xEF\xBF\xBE", "&#xEF;&#xBF;&#xBE;", "&#xEF;&#xBF;&#xBE;"},  // U+FFFE
      {"\xF4\x90\x80\x80", "&#xF4;&#x90;&#x80;&#x80;", "&#xF4;&#x90;&#x80;&#x80;"},
      {"\xC2\x85", "\xC2\x85", "\xC2\x85"},  // C1 controls are allowed
  };
  for (const auto& c : cases) {
    CStructuredElement text("a", c.value.c_str());
    EXPECT_EQ(text.ExportToXml(), std::string("<a>") + c.text + "</a>");
    CStructuredElement valued("a");
    valued.AddAttribute("v", c.value.c_str());
    EXPECT_EQ(valued.ExportToXml(), std::string("<a v=\"") + c.attribute + "\"/>");
  }
}

// Every byte value, in text and in an attribute, in both layouts: xmllint accepts the
// export, and the import gives the bytes back (the forbidden control characters as "?").
TEST(StructuredElementXml, ExportOfAnyBytesIsWellFormedAndImportsBack) {
  // Starts at 1 because the values are passed as C strings, which a zero byte would end.
  std::string bytes;
  for (int b = 1; b < 256; ++b) bytes += static_cast<char>(b);
  // In the rising run above no byte from 0x80 on forms a valid sequence, as the continuation bytes
  // come before the lead bytes. This tail adds valid sequences of two, three and four bytes,
  // U+FFFE, a lone lead byte, a surrogate and mixed line ends.
  bytes += "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA5 \xEF\xBF\xBE \xC3 \xED\xA0\x80 \r\n\r";
  std::string expected = bytes;
  for (char& c : expected) {
    // Where char is signed, a byte such as E9 is negative and would pass the test for being below
    // 0x20; the cast keeps those bytes out of the replacement.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 && c != '\t' && c != '\n' && c != '\r') c = '?';
  }

  CStructuredElement root("Root");
  root.AddAttribute("value", bytes.c_str());
  root.AddChild(CStructuredElement("Text", bytes.c_str()));
  CStructuredElement nested("Nested");
  nested.AddAttribute("n", bytes.c_str());
  root.AddChild(nested);

  // The expected bytes are the same for each indent, so tabs and line ends added by the layout
  // must not reach an attribute value or the text of a child.
  for (int32_t indent : {-1, 0, 3}) {
    const CStdStr xml = root.ExportToXml(indent);
    EXPECT_EQ(XmllintComplaint(xml), "") << "indent " << indent;
    CStructuredElement back;
    ASSERT_TRUE(back.ImportFromXml(xml.c_str())) << "indent " << indent;
    EXPECT_EQ(back.GetName(), "Root");
    EXPECT_EQ(back.GetAttribute("value"), expected) << "indent " << indent;
    EXPECT_EQ(back.GetChildText("Text"), expected) << "indent " << indent;
    // Stops the test here if the child is missing, because the next line dereferences the pointer.
    ASSERT_NE(back.FindChild("Nested"), nullptr);
    EXPECT_EQ(back.FindChild("Nested")->GetAttribute("n"), expected) << "indent " << indent;
  }
}

// Names the tree allows but XML does not: a name that cannot start a name gets a "_" in
// front, an attribute without a name is left out, and of several attributes of one name the
// first (the one every look-up finds) is written. xmllint and the import accept the result.
TEST(StructuredElementXml, ExportWritesOnlyNamesXmlAllows) {
  // Names are corrected before duplicates are looked for: in the last case "1" becomes "_1", which
  // is already taken, so its value 2 is dropped. The name " #" is left out just like an empty one.
  const struct {
    const char* Element;
    std::vector<std::pair<const char*, const char*>> Attributes;
    const char* Expected;
  } cases[] = {
      {"1st", {}, "<_1st/>"},
      {"-dash", {{"a", "1"}}, "<_-dash a=\"1\"/>"},
      {".dot", {}, "<_.dot/>"},
      {"ok_1:x-y.z", {{"_u", "1"}, {":c", "2"}}, "<ok_1:x-y.z _u=\"1\" :c=\"2\"/>"},
      {"a", {{"9lives", "1"}, {"-", "2"}, {".", "3"}}, "<a _9lives=\"1\" _-=\"2\" _.=\"3\"/>"},
      {"a", {{"", "1"}, {" #", "2"}, {"b", "3"}}, "<a b=\"3\"/>"},
      {"a", {{"x", "1"}, {"y", "2"}, {"x", "3"}}, "<a x=\"1\" y=\"2\"/>"},
      {"a", {{"_1", "1"}, {"1", "2"}}, "<a _1=\"1\"/>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Expected);
    CStructuredElement element(c.Element);
    for (const auto& [name, value] : c.Attributes) element.AddAttribute(name, value);
    CStructuredElement holder("holder");
    holder.AddChild(element);
    EXPECT_EQ(element.ExportToXml(), c.Expected);
    for (int32_t indent : {-1, 0}) {
      const CStdStr xml = holder.ExportToXml(indent);
      EXPECT_EQ(XmllintComplaint(xml), "") << xml;
      CStructuredElement back;
      CRuntimeLogCapture capture;
      EXPECT_TRUE(back.ImportFromXml(xml.c_str())) << xml;
      ASSERT_EQ(back.GetChildCount(), 1);
      // Exporting the imported child must give the same string again, so a corrected name is
      // stable: "_1st" does not gain a second underscore.
      EXPECT_EQ(back.GetChild(0)->ExportToXml(), c.Expected);
    }
  }
}

TEST(StructuredElementXml, ImportBuildsTheDocumentElement) {
  // Starts with a name, a text and an attribute of its own, to show that an import replaces the
  // old content and does not add to it.
  CStructuredElement e("old", "old text");
  e.AddAttribute("old", "1");
  ASSERT_TRUE(e.ImportFromXml("<a x=\"1\"> <b/> </a>"));
  EXPECT_EQ(e.GetName(), "a");
  EXPECT_EQ(e.GetText(), "");
  EXPECT_EQ(e.GetAttribute("x"), "1");
  EXPECT_EQ(e.FindAttribute("old"), nullptr);
  ASSERT_EQ(e.GetChildCount(), 1);
  EXPECT_EQ(e.GetChild(0)->GetName(), "b");

  // The comment and the declaration leave no trace, and both kinds of quotes are read. In the
  // second c, the text before and after d and the CDATA content are joined into one text, so the
  // export puts all of it before d: where a child stood within the text is not kept.
  ASSERT_TRUE(e.ImportFromXml(
      "<?xml version=\"1.0\"?>\r\n<!-- c -->\r\n<r a=\"1\" b='two' a2=\"&lt;&amp;&#65;\">"
      "\r\n\t<c>one</c>\r\n\t<c>two<d/>three &amp; <![CDATA[<raw>]]></c>\r\n</r>\r\n"));
  EXPECT_EQ(e.GetName(), "r");
  EXPECT_EQ(e.ExportToXml(),
            "<r a=\"1\" b=\"two\" a2=\"&lt;&amp;A\"><c>one</c><c>twothree &amp; &lt;raw&gt;<d/>"
            "</c></r>");
}

TEST(StructuredElementXml, ImportKeepsEveryByte) {
  // A declared encoding does not change the bytes: the case that names UTF-16 still gives the
  // single byte E9. A reference below U+0100 gives one byte, so &#233; is E9 and not the UTF-8
  // pair C3 A9.
  const struct {
    std::string xml;
    std::string text;
  } cases[] = {
      {"<a>caf\xE9</a>", "caf\xE9"},                         // ANSI
      {"<a>caf\xC3\xA9</a>", "caf\xC3\xA9"},                 // UTF-8
      {"<a>&#233;&#xE9;</a>", "\xE9\xE9"},                   // references below U+0100
      {"<a>&#8364;</a>", "\xE2\x82\xAC"},                    // above: UTF-8
      {"<a><![CDATA[\xC3\xA9\xE9 <x>]]></a>", "\xC3\xA9\xE9 <x>"},
      {"<a>\x7F\x80\x9F</a>", "\x7F\x80\x9F"},
      {"<a>x\r\ny\rz</a>", "x\ny\nz"},                       // line ends as XML reads them
      {"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>\xE9</a>", "\xE9"},
      // A leading byte-order mark is skipped; the bytes after it are kept all the same.
      {"\xEF\xBB\xBF<a>\xEF\xBB\xBF</a>", "\xEF\xBB\xBF"},
      {"\xEF\xBB\xBF<a>caf\xC3\xA9</a>", "caf\xC3\xA9"},
      {"\xEF\xBB\xBF<a>caf\xE9</a>", "caf\xE9"},
  };
  for (const auto& c : cases) {
    CStructuredElement e;
    ASSERT_TRUE(e.ImportFromXml(c.xml.c_str())) << c.xml;
    EXPECT_EQ(e.GetText(), c.text) << c.xml;
    CStructuredElement attribute;
    // Moves the content of the a element into an attribute and keeps whatever stands before the
    // element, such as a byte-order mark or a declaration. The 3 is the length of "<a>": <a>x</a>
    // becomes <a v="x"/>.
    const std::string quoted = c.xml.substr(0, c.xml.find("<a>")) + "<a v=\"" +
                               c.xml.substr(c.xml.find("<a>") + 3, c.xml.find("</a>") -
                                                                        c.xml.find("<a>") - 3) +
                               "\"/>";
    // CDATA sections exist only in element content, and their "<" is not allowed in an attribute
    // value, so that case is tested as text alone.
    if (c.xml.find("CDATA") == std::string::npos) {
      ASSERT_TRUE(attribute.ImportFromXml(quoted.c_str())) << quoted;
      // Inside a value a line end is a blank.
      std::string value = c.text;
      // The pair \r\n counts as one line end and gives one blank, and so does the single \r.
      if (c.xml.find("x\r\n") != std::string::npos) value = "x y z";
      EXPECT_EQ(attribute.GetAttribute("v"), value) << quoted;
    }
  }
}

TEST(StructuredElementXml, ImportDropsBlankTextAndJoinsMixedContent) {
  CStructuredElement e;
  // Blank text is dropped only if the whole text of the element is blank. Here "\n\t ", "one" and
  // " two\n" are joined first, and as the result holds letters, its outer blanks stay.
  ASSERT_TRUE(e.ImportFromXml("<a>\r\n\t <b> x </b>one<c/> two\n</a>"));
  EXPECT_EQ(e.GetText(), "\n\t one two\n");
  EXPECT_EQ(e.GetChildText("b"), " x ");
  // A blank written as a reference counts as blank too.
  ASSERT_TRUE(e.ImportFromXml("<a> &#32; </a>"));
  EXPECT_EQ(e.GetText(), "");
}

TEST(StructuredElementXml, ImportKeepsAsciiNamesAndRefusesOthers) {
  CStructuredElement e;
  // The prefix ns is not declared anywhere: the colon is simply part of the name.
  ASSERT_TRUE(e.ImportFromXml("<ns:a x.y-z_1=\"1\"><b caf=\"v\"/></ns:a>"));
  EXPECT_EQ(e.GetName(), "ns:a");
  EXPECT_EQ(e.GetAttribute("x.y-z_1"), "1");
  ASSERT_EQ(e.GetChildCount(), 1);
  EXPECT_EQ(e.GetChild(0)->GetName(), "b");
  EXPECT_EQ(e.GetChild(0)->GetAttribute("caf"), "v");

  // The byte may be in any name of any element, in ANSI or in UTF-8; the element stays
  // empty, as the document element was not complete.
  const struct {
    const char* xml;
    int line;
  } cases[] = {
      {"<caf\xE9/>", 1},
      {"<a><caf\xE9 x=\"1\"/></a>", 1},
      {"<a>\n<b caf\xC3\xA9=\"v\"/></a>", 2},
      {"<a x=\"1\" \xE9=\"v\"></a>", 1},
      {"<a>\n<b>\n<c/><d y=\"\xE9\" \xE9y=\"\xE9\"/></b></a>", 3},
  };
  for (const auto& c : cases) {
    CRuntimeLogCapture capture;
    // The name given here makes the check below meaningful: an empty name afterwards shows that
    // the import cleared the element even though it failed.
    CStructuredElement refused("keep");
    EXPECT_FALSE(refused.ImportFromXml(c.xml)) << c.xml;
    EXPECT_EQ(refused.GetName(), "") << c.xml;
    EXPECT_EQ(refused.GetChildCount(), 0) << c.xml;
    const std::vector<SCapturedLine> lines = capture.Take();
    ASSERT_EQ(lines.size(), 1u) << c.xml;
    EXPECT_EQ(lines[0].Text, "ImportFromXml: Parse error 4 at line " + std::to_string(c.line) +
                                 ", not well-formed (invalid token)")
        << c.xml;
  }
}

// The defaults stand for an accepted document: no line and no message. Both functions below leave
// them untouched on success, so results can be compared without a special case.
struct SParseResult {
  bool ok = true;
  int line = 0;
  std::string message;
};

// expat's own verdict, from xmlwf: "file:line:column: message".
SParseResult Xmlwf(const std::string& document) {
  const std::string path = TempPath("input.xml");
  WriteFile(path, document);
  std::string output;
  Run("xmlwf " + path, &output);
  std::remove(path.c_str());
  SParseResult result;
  // The verdict comes from the output and not from the exit status: xmlwf prints nothing for a
  // well-formed document.
  if (output.empty()) return result;
  result.ok = false;
  const size_t lineStart = output.find(':', path.size()) + 1;
  const size_t columnStart = output.find(':', lineStart) + 1;
  const size_t messageStart = output.find(": ", columnStart) + 2;
  result.line = std::atoi(output.c_str() + lineStart);
  result.message = output.substr(messageStart, output.find('\n', messageStart) - messageStart);
  return result;
}

// The verdict of the import, from its log line.
SParseResult Import(const std::string& document, CStructuredElement& element) {
  // Must exist before the import runs, as the error line is taken from it.
  CRuntimeLogCapture capture;
  SParseResult result;
  result.ok = element.ImportFromXml(document.c_str());
  for (const SCapturedLine& line : capture.Take()) {
    EXPECT_EQ(line.Key, nullptr);
    EXPECT_EQ(line.Level, 1u);
    EXPECT_EQ(line.Component, "Structured Element");
    int code = 0;
    int number = 0;
    int consumed = 0;
    // %n does not count in the result of sscanf, so 2 means that both numbers were read. It is
    // reached only if the comma after the second number matched as well; otherwise consumed stays
    // 0. Its value is then the offset at which the message starts.
    if (std::sscanf(line.Text.c_str(), "ImportFromXml: Parse error %d at line %d, %n", &code,
                    &number, &consumed) == 2 &&
        consumed > 0) {
      result.line = number;
      result.message = line.Text.substr(static_cast<size_t>(consumed));
    } else {
      ADD_FAILURE() << "unexpected log line: " << line.Text;
    }
  }
  return result;
}

TEST(StructuredElementXml, ImportFailsWhereExpatFailsWithTheSameErrorAndLine) {
  // An error after the end of the document element still makes the import return false, but leaves
  // the finished tree in place: "<a/>\n<b/>" fails and keeps "a". An error before that point
  // leaves the element empty.
  const struct {
    std::string xml;
    const char* keptName;  // the element left behind: the complete document element, or none
  } cases[] = {
      {"<a><b></a>", ""},
      {"<a>\n<b>\n</a>", ""},
      {"<a/>\n<b/>", "a"},
      {"<a>x</a>\n\ntrailing", "a"},
      {"", ""},
      {"\n\n", ""},
      {"<a>\n\x01</a>", ""},
      {"<a>\n\n\x1B", ""},
      {"<a>&#1;</a>", ""},
      {"<a x='1' x='2'/>", ""},
      {"<a>\n&undefined;</a>", ""},
      {"<a></a", ""},
      {"<a attr=noquote/>", ""},
      {"<a>\n<b c=\"<\"/></a>", ""},
      {"just text", ""},
      {"\xEF\xBB\xBF<a>\n<b></a>", ""},
      {"<?xml version=\"1.0\"?>\n<a>\n</b>", ""},
      {"<a>\n<!DOCTYPE a>\n</a>", ""},
      {"<a>1</a>", "a"},  // well-formed: both accept
      {"\xEF\xBB\xBF<a>\n</a>\n", "a"},
      {"<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", "a"},
  };
  for (const auto& c : cases) {
    const SParseResult expected = Xmlwf(c.xml);
    // These two checks guard the reading of xmlwf's output: a refusal must have given both a
    // message and a line number, or the comparisons below would prove little.
    EXPECT_EQ(expected.ok, expected.message.empty()) << c.xml;
    EXPECT_EQ(expected.ok, expected.line == 0) << c.xml;
    CStructuredElement element("before");
    const SParseResult actual = Import(c.xml, element);
    EXPECT_EQ(actual.ok, expected.ok) << c.xml;
    EXPECT_EQ(actual.line, expected.line) << c.xml;
    EXPECT_EQ(actual.message, expected.message) << c.xml;
    EXPECT_EQ(element.GetName(), c.keptName) << c.xml;
    if (!actual.ok && !*c.keptName) {
      EXPECT_EQ(element.GetChildCount(), 0) << c.xml;
    }
  }
}

TEST(StructuredElementXml, ImportOfUnclosedChildLogsMismatchedTagAtLineOne) {
  // Fixes the complete log text without xmlwf. The second count below relies on Take having
  // emptied the capture, so that a null document is seen to log exactly one line of its own.
  CRuntimeLogCapture capture;
  CStructuredElement e("keep");
  EXPECT_FALSE(e.ImportFromXml("<a><b></a>"));
  EXPECT_EQ(e.GetName(), "");
  const std::vector<SCapturedLine> lines = capture.Take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].Text, "ImportFromXml: Parse error 7 at line 1, mismatched tag");

  EXPECT_FALSE(e.ImportFromXml(nullptr));
  EXPECT_EQ(capture.Take().size(), 1u);
}

// Copies, exports and destruction recurse once per level: a deep document from outside is
// refused before it can build a tree that would overflow the stack.
TEST(StructuredElementXml, ImportRefusesDeeplyNestedDocuments) {
  // The loops start at 1 because the innermost element counts as a level: a depth of 256 gives 255
  // a elements around one b.
  auto nested = [](size_t depth, const char* innermost) {
    std::string xml;
    for (size_t i = 1; i < depth; ++i) xml += "<a>";
    xml += innermost;
    for (size_t i = 1; i < depth; ++i) xml += "</a>";
    return xml;
  };
  CStructuredElement e;
  ASSERT_TRUE(e.ImportFromXml(nested(256, "<b>x</b>").c_str()));
  const CStructuredElement* level = &e;
  // Takes 255 steps from the document element, which is level 1, to b at level 256. The check
  // comes before each step because GetChild needs a child to return.
  for (int i = 1; i < 256; ++i) {
    ASSERT_EQ(level->GetChildCount(), 1) << i;
    level = level->GetChild(0);
  }
  EXPECT_EQ(level->GetName(), "b");
  EXPECT_EQ(level->GetText(), "x");

  // 257 is the first depth refused, next to the 256 accepted above. The whole tree is dropped
  // then, not just the levels beyond the limit.
  for (const std::string& xml : {nested(257, "<b/>"), nested(10000, "<b>x</b>")}) {
    CRuntimeLogCapture capture;
    CStructuredElement deep("keep");
    EXPECT_FALSE(deep.ImportFromXml(xml.c_str()));
    EXPECT_EQ(deep.GetName(), "");
    EXPECT_EQ(deep.GetChildCount(), 0);
    const std::vector<SCapturedLine> lines = capture.Take();
    ASSERT_EQ(lines.size(), 1u);
    // Code 35 is what expat reports when a handler stops the parser, so this refusal comes from
    // the import's own limit and not from an error in the document.
    EXPECT_EQ(lines[0].Text, "ImportFromXml: Parse error 35 at line 1, parsing aborted");
  }
}

}  // namespace
