// The RTF reader and writer: the subset that pages and comment answers use, plain
// text, hostile input, and the way back to RTF.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "controls/rtf_document.h"
#include "platform/cp1252.h"
#include "rtf_fixtures.h"

namespace vorn::controls {
namespace {

// "p<align><indents>:run|run" per paragraph, paragraphs joined by " / "; a run is
// "<format>text" with the format words that are set.
std::string Describe(const RtfDocument& doc) {
  std::string out;
  for (size_t i = 0; i < doc.paragraphs.size(); ++i) {
    const auto& p = doc.paragraphs[i];
    if (i > 0) out += " / ";
    out += "lrcj"[int(p.align)];
    if (p.left_indent || p.right_indent || p.first_indent) {
      out += "(" + std::to_string(p.left_indent) + "," + std::to_string(p.right_indent) + "," +
             std::to_string(p.first_indent) + ")";
    }
    out += ":";
    for (size_t r = 0; r < p.runs.size(); ++r) {
      const auto& f = p.runs[r].format;
      if (r > 0) out += "|";
      std::string words;
      auto add = [&](const std::string& w) { words += (words.empty() ? "" : ",") + w; };
      if (f.bold) add("b");
      if (f.italic) add("i");
      if (f.underline) add("u");
      if (f.strike) add("s");
      if (f.caps) add("caps");
      if (f.font >= 0) add("f" + std::to_string(f.font));
      if (f.half_points) add("fs" + std::to_string(f.half_points));
      if (f.color) add("cf" + std::to_string(f.color));
      if (f.highlight) add("hl" + std::to_string(f.highlight));
      if (f.vertical > 0) add("sup");
      if (f.vertical < 0) add("sub");
      if (!words.empty()) out += "<" + words + ">";
      out += platform::Utf16ToUtf8(p.runs[r].text);
    }
  }
  return out;
}

TEST(RtfReader, TheSubsetOfThePages) {
  struct Case {
    const char* rtf;
    const char* expected;
  } cases[] = {
      {R"({\rtf1 a{\b b{\i c}d}e})", "l:a|<b>b|<b,i>c|<b>d|e"},
      {R"({\rtf1 \b x\b0 y\i1 z\i0\ul u\ulnone v\strike w\strike0})", "l:<b>x|y|<i>z|<u>u|v|<s>w"},
      {R"({\rtf1\pard\qc c\par\qr r\par\qj j\par\pard\ql l})", "c:c / r:r / j:j / l:l"},
      {R"({\rtf1\pard\li720\ri360\fi-360 x\par\pard y})", "l(720,360,-360):x / l:y"},
      {R"({\rtf1\fs28 big\fs x\plain p})", "l:<fs28>big|<fs24>x|p"},
      {R"({\rtf1 a\line b\tab c\par d})", "l:a\u2028b\tc / l:d"},
      {R"({\rtf1 \'e9\'80\'9c\'E0})", "l:é€œà"},
      {R"({\rtf1 \u8364?\uc2\u8364xy z})", "l:€€ z"},
      {R"({\rtf1 \u-10179?\u-8704?})", "l:\U0001F600"},
      {R"({\rtf1 {\uc0\u233}\u233?})", "l:éé"},
      {R"({\rtf1 \emdash\endash\bullet\lquote\rquote\ldblquote\rdblquote\~\_\-x})",
       "l:—–•‘’“”\u00A0\u2011x"},
      {R"({\rtf1 \{\}\\})", "l:{}\\"},
      {R"({\rtf1 \cf1\highlight2 x\cb0 y\super s\nosupersub\sub t})",
       "l:<cf1,hl2>x|<cf1>y|<cf1,sup>s|<cf1,sub>t"},
      {"{\\rtf1 a\\\r\nb}", "l:a / l:b"},
      {"{\\rtf1 a\r\nb\tc}", "l:ab\tc"},
      {R"({\rtf1 a}}}b)", "l:a"},
      {R"({\rtf1 abc)", "l:abc"},
      {R"({\rtf1 a\bin3 {}\b})", "l:ab"},
      {R"({\rtf1 a\bin999999 xyz})", "l:a"},
      {R"({\rtf1\fs99999999999999 a\fs-5 b})", "l:<fs3276>a|<fs1>b"},
      {R"({\rtf1\averyveryveryveryveryverylongcontrolwordname12 x})", "l:x"},
      {R"({\rtf1 x\'})", "l:x"},
      {R"({\rtf1 x\'4})", "l:x\x04"},
  };
  for (const auto& c : cases) {
    RtfDocument doc = ReadRtf(c.rtf);
    std::string expected = c.expected;
    // Control characters never reach a run.
    expected.erase(std::remove(expected.begin(), expected.end(), '\x04'), expected.end());
    EXPECT_EQ(Describe(doc), expected) << c.rtf;
    EXPECT_TRUE(doc.rich);
    EXPECT_FALSE(doc.truncated) << c.rtf;
  }
}

TEST(RtfReader, TextBytesInTheCodePageOfTheFont) {
  // Documents as Windows systems of other languages write them, encoded by Python's codecs
  // (tests/tools/make_rtf_codepages.py), every document code page against every font
  // charset among them, and the features' own documents.
  auto fixtures = test_fixtures::CodePageFixtures();
  EXPECT_FALSE(fixtures.empty());
  for (const auto& f : test_fixtures::FeatureFixtures()) fixtures.push_back(f);
  for (const auto& f : fixtures) {
    if (f.text.empty()) continue;
    EXPECT_EQ(platform::Utf16ToUtf8(ReadRtf(f.rtf).PlainText()), f.text) << f.name;
  }
}

TEST(RtfReader, CodePagesByFontAndTheirEdges) {
  const std::string fonts =
      "{\\rtf1\\ansicpg1252{\\fonttbl{\\f0 W;}{\\f1\\fcharset204 C;}{\\f2\\fcharset128 J;}}";
  struct Case {
    const char* name;
    std::string rtf;
    const char* expected;
  } cases[] = {
      {"each run in its font's page", fonts + "\\f0\\'e9\\f1\\'e9\\f2\\'93\\'fa}",
       "l:<f0>\u00e9|<f1>\u0439|<f2>\u65e5"},
      {"the default font's page", "{\\rtf1\\deff1{\\fonttbl{\\f1\\fcharset204 C;}}\\'e9}",
       "l:\u0439"},
      {"8-bit bytes as they stand", "{\\rtf1\\ansicpg1251 \xcf\xf0\xe8}", "l:\u041f\u0440\u0438"},
      {"a pair's fallback after \\u", fonts + "\\f2\\uc2\\u26085\\'93\\'fa x}", "l:<f2>\u65e5 x"},
      {"a lead byte cut by a control word", fonts + "\\f2 a\\'93\\par b}", "l:<f2>a / l:<f2>b"},
      {"a lead byte cut by a group", fonts + "\\f2 a{\\'93}b}", "l:<f2>ab"},
      {"a lead byte before a byte no pair takes", fonts + "\\f2\\'81 x}", "l:<f2>\ufffd x"},
      {"a lead byte at the end", fonts + "\\f2 a\\'93}", "l:<f2>a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Describe(ReadRtf(c.rtf)), c.expected) << c.name;
  }
}

TEST(RtfReader, NestedTablesHiddenTextAndCapitals) {
  struct Case {
    const char* name;
    const char* rtf;
    const char* expected;
  } cases[] = {
      // A table in a cell as word processors write it (its row ends inside its
      // properties, the text for readers without nested tables follows):
      // FeatureFixtures().
      {"nested row in the text", "{\\rtf1 a\\nestcell b\\nestcell\\nestrow c}", "l:a\tb\t / l:c"},
      {"nested row in another destination",
       "{\\rtf1 a{\\*\\unknown x\\nestrow}{\\header\\nestrow}b}", "l:ab"},
      {"hidden runs", "{\\rtf1 a{\\v hidden}b\\v c\\v0  d}", "l:ab d"},
      {"a hidden paragraph mark joins its paragraphs", "{\\rtf1 a\\v x\\par\\v0 b\\par c}",
       "l:ab / l:c"},
      {"plain ends hidden text", "{\\rtf1 \\v x\\plain y}", "l:y"},
      {"nothing of hidden text shows",
       "{\\rtf1 \\v\\tab\\line\\u233?\\'e9\\emdash\\~{\\pict\\pngblip 00}\\cell\\v0 z}", "l:z"},
      {"a hidden field result", "{\\rtf1 {\\field{\\*\\fldinst X}{\\fldrslt\\v r}}s}", "l:s"},
      {"capitals", "{\\rtf1 \\caps ab{\\caps0 c}\\b d\\plain e}", "l:<caps>ab|c|<b,caps>d|e"},
  };
  for (const auto& c : cases) {
    RtfDocument doc = ReadRtf(c.rtf);
    EXPECT_EQ(Describe(doc), c.expected) << c.name;
    EXPECT_TRUE(doc.pictures.empty()) << c.name;
    EXPECT_EQ(doc.skipped_pictures, 0) << c.name;
  }
}

TEST(RtfReader, TablesDestinationsAndSkippedContent) {
  const char* rtf =
      "{\\rtf1\\ansi\\ansicpg1252\\deff1{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}"
      "{\\f1\\froman\\fprq2\\fcharset0{\\*\\panose 02020603}Times New Roman;}"
      "\\f2\\fnil Caf\\'e9 ;\\f3 ;}"
      "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green128\\blue300;}"
      "{\\stylesheet{\\s0 Normal;}}{\\info{\\title T}}{\\*\\generator Msftedit;}"
      "\\viewkind4\\uc1\\pard\\lang1036\\f0\\fs20 a{\\*\\unknown hidden}b"
      "{\\pict\\wmetafile8\\picw10 0102}c"
      "{\\object\\objemb{\\*\\objclass Paint}{\\*\\objdata 0102}{\\result{\\pict 00}}}d"
      "{\\object\\objemb\\objw20 e{\\*\\objdata 0102}\\par}"
      "{\\field{\\*\\fldinst HYPERLINK \"http://x\"}{\\fldrslt link}}"
      "{\\pntext\\f0 1.\\tab}e{\\*\\pn\\pnlvlbody{\\pntxta .}}f}";
  RtfDocument doc = ReadRtf(rtf);
  EXPECT_EQ(Describe(doc), "l:<f0,fs20>ab\uFFFCcdlink1.\tef");
  // Adjacent runs of one format are merged when nothing lies between them.
  ASSERT_EQ(doc.paragraphs[0].runs.size(), 1u);
  EXPECT_EQ(platform::Utf16ToUtf8(doc.PlainText()), "ab\uFFFCcdlink1.\tef");
  ASSERT_EQ(doc.fonts.size(), 3u);
  EXPECT_EQ(doc.fonts[0], (RtfFont{0, 0, "Arial"}));
  EXPECT_EQ(doc.fonts[1], (RtfFont{1, 0, "Times New Roman"}));
  EXPECT_EQ(doc.fonts[2], (RtfFont{2, kRtfNoCharset, "Caf\xE9"}));
  EXPECT_EQ(doc.default_font, 1);
  ASSERT_EQ(doc.colors.size(), 3u);
  EXPECT_TRUE(doc.colors[0].automatic);
  EXPECT_EQ(doc.colors[2], (RtfColor{false, 0, 128, 255}));
  EXPECT_EQ(doc.FindColor(0), nullptr);
  EXPECT_EQ(doc.FindColor(3), nullptr);
  EXPECT_EQ(doc.FindColor(1)->red, 255);
  // The metafile is kept; the objects show no picture: the result's has no format, and
  // the other has no result (its own text and words are no part of the document).
  ASSERT_EQ(doc.pictures.size(), 1u);
  EXPECT_EQ(doc.pictures[0].format, RtfPictureFormat::kWindowsMetafile);
  EXPECT_EQ(doc.pictures[0].metafile_mapping, 8);
  EXPECT_EQ(doc.pictures[0].data, "\x01\x02");
  EXPECT_EQ(doc.skipped_pictures, 1);
  EXPECT_EQ(doc.skipped_objects, 2);
}

// An OLE object stands in the text as its result: the picture Windows keeps of it, and
// whatever text the result holds, in the object's own format; its data and class are
// no part of it, nor is a result outside an object.
TEST(RtfReader, ObjectsShowTheirResult) {
  struct Case {
    const char* rtf;
    const char* text;  // the document as Describe gives it
    size_t pictures;
    int32_t skipped_objects;
  };
  const Case cases[] = {
      {"{\\rtf1 a{\\object\\objemb\\objw100{\\*\\objclass Paint.Picture}{\\*\\objdata 01050000}"
       "{\\result{\\pict\\wmetafile8\\picw10\\pich10 0102}}}b}",
       "l:a\uFFFCb", 1, 0},
      // Word's form: the result's picture in its \\shppict form, a fallback beside it.
      {"{\\rtf1 {\\b{\\object\\objemb{\\*\\objdata 00}{\\result{\\*\\shppict{\\pict\\pngblip 89}}"
       "{\\nonshppict{\\pict\\wmetafile8 01}}}}}x}",
       "l:<b>\uFFFC|x", 1, 0},
      // A result of text shows its text; an object in hidden text shows nothing.
      {"{\\rtf1 {\\object{\\*\\objdata 00}{\\result\\i r}}{\\v{\\object{\\result{\\pict\\pngblip "
       "01}}}}}",
       "l:<i>r", 0, 1},
      // A field's \\result is no object's.
      {"{\\rtf1 {\\field{\\*\\fldinst X}{\\fldrslt f}{\\result{\\pict\\pngblip 01}}}}", "l:f", 0,
       0},
  };
  for (const Case& c : cases) {
    RtfDocument doc = ReadRtf(c.rtf);
    EXPECT_EQ(Describe(doc), c.text) << c.rtf;
    EXPECT_EQ(doc.pictures.size(), c.pictures) << c.rtf;
    EXPECT_EQ(doc.skipped_objects, c.skipped_objects) << c.rtf;
  }
}

TEST(RtfReader, PicturesStandAtTheirMarks) {
  struct Case {
    const char* rtf;
    const char* text;  // the document as Describe gives it
    std::vector<RtfPicture> pictures;
    int32_t skipped;
  };
  using F = RtfPictureFormat;
  const Case cases[] = {
      {"{\\rtf1 a{\\b{\\pict\\pngblip\\picw2\\pich3\\picwgoal30\\pichgoal45 89 50\r\n4e47}}b}",
       "l:a|<b>\uFFFC|b",
       {{F::kPng, 0, 2, 3, 30, 45, 100, 100, "\x89PNG"}},
       0},
      // The picture of the \\shppict form, not its fallback; words of the picture
      // group's own groups and a picture inside the picture are no part of it.
      {"{\\rtf1 {\\*\\shppict{\\pict{\\*\\picprop{\\sp 12}}\\jpegblip\\picscalex50\\picscaley0"
       "{\\*\\blipuid 0011}{\\pict\\pngblip 22}ffd8f}}{\\nonshppict{\\pict\\wmetafile8 0102}}x}",
       "l:\uFFFCx",
       {{F::kJpeg, 0, 0, 0, 0, 0, 50, 100, "\xff\xd8"}},
       0},
      {"{\\rtf1 {\\pict\\dibitmap0\\picw-5\\bin3 {}\\}{\\pict\\emfblip\\picscalex5000 ab}}",
       "l:\uFFFC\uFFFC",
       {{F::kBitmap, 0, 0, 0, 0, 0, 100, 100, "{}\\"},
        {F::kEnhancedMetafile, 0, 0, 0, 0, 0, 1000, 100, "\xab"}},
       0},
      // Cropping, each side on its own, within the limits.
      {"{\\rtf1 {\\pict\\pngblip\\piccropl10\\piccropt-20\\piccropr99999999\\piccropb ab}}",
       "l:\uFFFC",
       {{F::kPng, 0, 0, 0, 0, 0, 100, 100, "\xab", 10, -20, 1 << 20, 0}},
       0},
      // The last format word holds, a metafile's mapping mode goes with its own word, and
      // a plain group inside the picture is no part of it either.
      {"{\\rtf1 {\\pict\\wmetafile4{\\picw3\\emfblip 77}\\dibitmap0 "
       "01}{\\pict\\pngblip\\wmetafile8 02}}",
       "l:\uFFFC\uFFFC",
       {{F::kBitmap, 0, 0, 0, 0, 0, 100, 100, "\x01"},
        {F::kWindowsMetafile, 8, 0, 0, 0, 0, 100, 100, "\x02"}},
       0},
      // Formats we do not show, pictures without format or data, a picture outside the
      // text; the mark itself in the text is not a picture.
      {"{\\rtf1 {\\pict\\wbitmap0 00}{\\pict 0102}{\\pict\\pngblip }"
       "{\\fonttbl{\\f0{\\pict\\pngblip 00}Arial;}}\\u65532?\\u-4?x}",
       "l:x",
       {},
       4},
  };
  for (const Case& c : cases) {
    RtfDocument doc = ReadRtf(c.rtf);
    EXPECT_EQ(Describe(doc), c.text) << c.rtf;
    EXPECT_EQ(doc.pictures, c.pictures) << c.rtf;
    EXPECT_EQ(doc.skipped_pictures, c.skipped) << c.rtf;
    EXPECT_FALSE(doc.truncated) << c.rtf;
  }
}

TEST(RtfReader, PlainTextAndTheRtfTest) {
  EXPECT_TRUE(IsRtfText("{\\rtf1 x}"));
  EXPECT_FALSE(IsRtfText(" {\\rtf1 x}"));
  EXPECT_FALSE(IsRtfText("{\\RTF1 x}"));
  EXPECT_FALSE(IsRtfText("{\\rt"));
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"", "l:"},
      {"one", "l:one"},
      {"one\r\ntwo\rthree\nfour", "l:one / l:two / l:three / l:four"},
      {"last\r\n", "l:last / l:"},
      {"{\\b not rtf}\t\x01\xE9", "l:{\\b not rtf}\té"},
  };
  for (const auto& c : cases) {
    RtfDocument doc = ReadRichText(c.text);
    EXPECT_FALSE(doc.rich);
    EXPECT_EQ(Describe(doc), c.expected) << c.text;
  }
  EXPECT_TRUE(ReadRichText("{\\rtf1 \\b x}").paragraphs[0].runs[0].format.bold);
}

TEST(RtfReader, HostileInputIsCutAtTheLimits) {
  // Nesting beyond the depth limit: the groups too deep are dropped, the rest read.
  struct Deep {
    size_t groups;
    const char* text;
    bool truncated;
  } deeps[] = {
      {size_t(kRtfMaxDepth) - 1, "axb", false},
      {size_t(kRtfMaxDepth), "ab", true},
      {100000, "ab", true},
  };
  for (const auto& d : deeps) {
    std::string deep =
        "{\\rtf1 a" + std::string(d.groups, '{') + "x" + std::string(d.groups, '}') + "b{\\b c}}";
    RtfDocument doc = ReadRtf(deep);
    EXPECT_EQ(doc.truncated, d.truncated) << d.groups;
    EXPECT_EQ(Describe(doc), std::string("l:") + d.text + "|<b>c") << d.groups;
  }
  RtfDocument doc;

  std::string wide = "{\\rtf1 " + std::string(kRtfMaxCharacters + 10, 'x') + "}";
  doc = ReadRtf(wide);
  EXPECT_TRUE(doc.truncated);
  EXPECT_EQ(doc.paragraphs[0].runs[0].text.size(), kRtfMaxCharacters);

  std::string pars = "{\\rtf1 ";
  for (size_t i = 0; i < kRtfMaxParagraphs + 5; ++i) pars += "\\par ";
  doc = ReadRtf(pars + "}");
  EXPECT_TRUE(doc.truncated);
  EXPECT_EQ(doc.paragraphs.size(), kRtfMaxParagraphs);

  std::string flips = "{\\rtf1 ";
  for (size_t i = 0; i < kRtfMaxRuns + 5; ++i) flips += (i % 2) ? "\\b0 x" : "\\b x";
  doc = ReadRtf(flips + "}");
  EXPECT_TRUE(doc.truncated);

  std::string fonts = "{\\rtf1{\\fonttbl";
  for (size_t i = 0; i < kRtfMaxTableEntries + 5; ++i) {
    fonts += "{\\f" + std::to_string(i) + " F;}";
  }
  doc = ReadRtf(fonts + "}x}");
  EXPECT_EQ(doc.fonts.size(), kRtfMaxTableEntries);
  EXPECT_EQ(Describe(doc), "l:x");

  // Pictures beyond the limits are refused; the text around them is read on.
  std::string many = "{\\rtf1 ";
  for (size_t i = 0; i < kRtfMaxPictures + 3; ++i) many += "{\\pict\\pngblip 00}";
  doc = ReadRtf(many + "x}");
  EXPECT_EQ(doc.pictures.size(), kRtfMaxPictures);
  EXPECT_EQ(doc.skipped_pictures, 3);
  EXPECT_EQ(Describe(doc),
            "l:" + platform::Utf16ToUtf8(std::u16string(kRtfMaxPictures, kRtfPictureMark)) + "x");
  const std::string big(kRtfMaxPictureBytes / 2 + 1, 'p');
  const std::string in_bin = "\\bin" + std::to_string(big.size()) + " " + big;
  doc = ReadRtf("{\\rtf1 a{\\pict\\pngblip" + in_bin + "}b{\\pict\\pngblip" + in_bin +
                "}c{\\pict\\pngblip ab}d}");
  ASSERT_EQ(doc.pictures.size(), 2u) << "the second is beyond the bytes of all pictures";
  EXPECT_EQ(doc.pictures[0].data.size(), big.size());
  EXPECT_EQ(doc.pictures[1].data, "\xab");
  EXPECT_EQ(doc.skipped_pictures, 1);
  EXPECT_EQ(Describe(doc), "l:a\uFFFCbc\uFFFCd");
  EXPECT_FALSE(doc.truncated);
}

TEST(RtfWriter, WhatItWritesReadsBackTheSame) {
  const std::string sources[] = {
      "{\\rtf1\\deff0{\\fonttbl{\\f0 Arial;}{\\f7\\fcharset2 Sym\\'3bbol\\{x\\};}}"
      "{\\colortbl ;\\red1\\green2\\blue3;}\\pard\\qc\\li100\\ri-20\\fi5\\f7\\fs30\\b\\i\\ul"
      "\\strike\\caps\\cf1\\highlight1\\super a \\{b\\}\\\\ \\'e9\\u8364?\\u-10179?\\u-8704? "
      "\\tab\\line"
      "\\par\\pard\\qj\\par\\pard\\qr\\sub  x  }",
      "{\\rtf1 \\u1?\\u31?ctl\\par}",
      "{\\rtf1 a{\\pict\\wmetafile8\\picw2540\\pich1270\\picwgoal1440\\pichgoal720\\picscalex50"
      "\\picscaley200\\piccropl5\\piccropt1\\piccropr-9\\piccropb-7 "
      "0102ff}\\b{\\pict\\dibitmap0\\bin70 " +
          std::string(70, '\\') + "}\\par{\\pict\\pngblip 00}{\\pict\\emfblip\\picw1 ab}\\u-4?}",
      "{\\rtf1 {\\pict\\wmetafile4\\dibitmap0 01}}",
      // Text in a font of another code page goes as \\uN, so that it reads back the same.
      "{\\rtf1\\ansicpg1251{\\fonttbl{\\f0\\fcharset204 C;}{\\f1\\fcharset0 W;}{\\f2\\fcharset128 "
      "J;}}"
      "\\f0\\'cf\\'f0\\f1\\'e9\\f2\\'93\\'fa}",
      "plain\r\ntext \\ { } \xE9\r\n",
  };
  for (const std::string& source : sources) {
    RtfDocument doc = ReadRichText(source);
    std::string rtf = WriteRtf(doc);
    for (char c : rtf) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << rtf;
    RtfDocument back = ReadRtf(rtf);
    EXPECT_EQ(back.paragraphs, doc.paragraphs) << rtf;
    EXPECT_EQ(back.fonts, doc.fonts) << rtf;
    EXPECT_EQ(back.colors, doc.colors) << rtf;
    EXPECT_EQ(back.default_font, doc.default_font) << rtf;
    EXPECT_EQ(back.pictures, doc.pictures) << rtf;
    EXPECT_EQ(WriteRtf(back), rtf);
  }
  RtfDocument doc = ReadRtf(sources[0]);
  EXPECT_EQ(doc.fonts[1].name, "Sym;bol{x}");
  EXPECT_EQ(Describe(doc).substr(0, 29), "c(100,-20,5):<b,i,u,s,caps,f7");
}

TEST(RtfWriter, StringListsGoThroughAStream) {
  link::StringList out = {"old"};
  AssignStringsByStream({"{\\rtf1", "a\rb", "", "c"}, out);
  EXPECT_EQ(out, (link::StringList{"{\\rtf1", "a", "b", "", "c"}));
  AssignStringsByStream({}, out);
  EXPECT_TRUE(out.empty());
}

TEST(RtfWriter, RandomDocumentsReadBackTheSame) {
  // Fonts of several code pages, text of several scripts: whatever the writer makes of a
  // document reads back as the same document.
  const int32_t charsets[] = {kRtfNoCharset, 0,   1,   2,   77,  128, 129, 134,
                              136,           161, 204, 222, 238, 255, 99};
  const std::u16string pool =
      u"aZ 9\\{}\t\u2028\u00e9\u20ac\u0153\u0439\u0416\u65e5\u672c"
      u"\uac00\u0e01\u03a9\u00ff\u0081\ufffd\U0001F600";
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    std::mt19937 rng(seed);
    auto pick = [&](size_t n) { return size_t(rng() % n); };
    RtfDocument doc;
    doc.rich = true;
    for (int32_t f = 0; f < 4; ++f) {
      doc.fonts.push_back({f * 3, charsets[pick(std::size(charsets))], "F" + std::to_string(f)});
    }
    doc.default_font = pick(2) ? -1 : doc.fonts[pick(4)].number;
    doc.paragraphs.resize(1 + pick(3));
    for (auto& p : doc.paragraphs) {
      for (size_t r = 0, runs = pick(5); r < runs; ++r) {
        RtfRun run;
        run.format.font = pick(3) ? doc.fonts[pick(4)].number : -1;
        run.format.bold = pick(2);
        run.format.caps = pick(4) == 0;
        for (size_t i = 0, n = 1 + pick(6); i < n; ++i) run.text += pool[pick(pool.size())];
        if (!p.runs.empty() && p.runs.back().format == run.format) {
          p.runs.back().text += run.text;
        } else {
          p.runs.push_back(run);
        }
      }
    }
    const std::string rtf = WriteRtf(doc);
    RtfDocument back = ReadRtf(rtf);
    EXPECT_EQ(back.paragraphs, doc.paragraphs) << seed << " " << rtf;
    EXPECT_EQ(back.fonts, doc.fonts) << seed;
  }
}

}  // namespace
}  // namespace vorn::controls
