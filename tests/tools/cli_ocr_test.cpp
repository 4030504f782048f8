// velmora extract --text: the text tesseract reads back is the text the
// streams were made from, and SRT, WebVTT and subtitles.json agree with it.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tool_harness.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

struct Read {
  std::string folder;
  std::vector<Json> subtitles;
};

std::vector<Read> ExtractText(const fs::path& source, const fs::path& out,
                              const std::string& options = "--text") {
  std::vector<Read> reads;
  const ToolRun run =
      RunTool("extract " + Quote(source.string()) + " -o " + Quote(out.string()) + " " + options);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  for (const fs::directory_entry& folder : fs::directory_iterator(out)) {
    if (!folder.is_directory()) continue;
    Json index;
    std::string error;
    EXPECT_TRUE(ParseJson(ReadFile(folder.path() / "subtitles.json"), index, error)) << error;
    reads.push_back({folder.path().filename().string(), index["subtitles"].items});
  }
  std::sort(reads.begin(), reads.end(),
            [](const Read& a, const Read& b) { return a.folder < b.folder; });
  return reads;
}

// The cues of an SRT file: their text lines joined by "\n".
std::vector<std::string> SrtCues(const std::string& text) {
  std::vector<std::string> cues;
  std::istringstream lines(text);
  std::string line, cue;
  int state = 0;  // 0 number, 1 times, 2 text
  while (std::getline(lines, line)) {
    if (state == 2 && line.empty()) {
      cues.push_back(cue);
      cue.clear();
      state = 0;
    } else if (state == 2) {
      cue += (cue.empty() ? "" : "\n") + line;
    } else {
      ++state;
    }
  }
  return cues;
}

void ExpectTexts(const Read& read, const std::vector<std::string>& expected, const fs::path& out) {
  SCOPED_TRACE(read.folder);
  ASSERT_EQ(read.subtitles.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(read.subtitles[i]["text"].text, expected[i]) << "subtitle " << i + 1;
    EXPECT_TRUE(read.subtitles[i].Has("confidence"));
  }
  EXPECT_EQ(SrtCues(ReadFile(out / read.folder / "subtitles.srt")), expected);
  const std::string vtt = ReadFile(out / read.folder / "subtitles.vtt");
  EXPECT_EQ(vtt.rfind("WEBVTT\n", 0), 0u);
  for (const std::string& text : expected) {
    EXPECT_NE(vtt.find("\n" + text + "\n"), std::string::npos) << text;
  }
}

std::vector<std::string> Numbered(const std::string& word, int count) {
  std::vector<std::string> texts;
  for (int n = 1; n <= count; ++n) texts.push_back(word + " " + std::to_string(n));
  return texts;
}

TEST(ToolOcrTest, ReadsTheSampleInEachLanguage) {
  ASSERT_FALSE(ToolPath().empty()) << "the velmora tool is not part of this build";
  const fs::path out = FreshFolder("ocr-sample") / "out";
  const std::vector<Read> reads = ExtractText(SamplePath(), out);
  ASSERT_EQ(reads.size(), 2u);
  ExpectTexts(reads[0], Numbered("HELLO", 4), out);  // pid259_eng
  ExpectTexts(reads[1], Numbered("HALLO", 4), out);  // pid260_deu, read as German
  // The English cues sit at the bottom of the screen, the German at the top.
  const std::string english = ReadFile(out / reads[0].folder / "subtitles.vtt");
  EXPECT_NE(english.find("position:50.0% line:87.3% align:center"), std::string::npos) << english;
  fs::remove_all(out.parent_path());
}

// GStreamer's dvbsubenc drew these from known text (tests/data/README.md).
TEST(ToolOcrTest, ReadsWhatGstreamersEncoderDrew) {
  ASSERT_FALSE(ToolPath().empty()) << "the velmora tool is not part of this build";
  const fs::path source = TestdataPath("gst-sd-dvbsub.ts");
  Json expected;
  std::string error;
  ASSERT_TRUE(ParseJson(ReadFile(TestdataPath("gst-sd-dvbsub.expected.json")), expected, error));
  const fs::path out = FreshFolder("ocr-gst") / "out";
  const std::vector<Read> reads = ExtractText(source, out);
  ASSERT_EQ(reads.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    std::vector<std::string> texts;
    for (const Json& set : expected["dvb_subtitles"][i]["display_sets"].items) {
      if (!set["text"].text.empty()) texts.push_back(set["text"].text);
    }
    ExpectTexts(reads[i], texts, out);
  }
  fs::remove_all(out.parent_path());
}

// FFmpeg's dvbsub encoder re-encodes the English stream GStreamer made (as
// FFmpeg's decoder draws it); --ocr-lang and --srt choose the language and
// the one file.
TEST(ToolOcrTest, ReadsWhatFfmpegsEncoderDrew) {
  ASSERT_FALSE(ToolPath().empty()) << "the velmora tool is not part of this build";
  Json expected;
  std::string error;
  ASSERT_TRUE(ParseJson(ReadFile(TestdataPath("gst-sd-dvbsub.expected.json")), expected, error));
  std::vector<std::string> known;
  for (const Json& set : expected["dvb_subtitles"][0]["display_sets"].items) {
    if (!set["text"].text.empty()) known.push_back(set["text"].text);
  }
  const fs::path root = FreshFolder("ocr-ffmpeg");
  const fs::path source = root / "ffmpeg.ts";
  const ToolRun made = RunCommand(
      "ffmpeg -v error -nostdin -y -i " + Quote(TestdataPath("gst-sd-dvbsub.ts").string()) +
      " -map 0:v -map 0:s:0 -c:v copy -c:s dvbsub -threads 2 -f mpegts " + Quote(source.string()));
  ASSERT_EQ(made.exitCode, 0) << "ffmpeg (package ffmpeg) is needed: " << made.err;
  const fs::path out = root / "out";
  const std::vector<Read> reads = ExtractText(source, out, "--srt --ocr-lang eng");
  ASSERT_EQ(reads.size(), 1u);
  const std::vector<std::string> cues = SrtCues(ReadFile(out / reads[0].folder / "subtitles.srt"));
  // FFmpeg's encoder leaves out the last line, which no display set clears.
  ASSERT_GE(cues.size(), known.size() - 1);
  ASSERT_LE(cues.size(), known.size());
  EXPECT_EQ(cues, std::vector<std::string>(known.begin(), known.begin() + cues.size()));
  EXPECT_FALSE(fs::exists(out / reads[0].folder / "subtitles.vtt"));
  fs::remove_all(root);
}

// Sentences as broadcasts show them, drawn at test time by GStreamer's
// textrender + dvbsubenc (scripts/make-text-subtitles.sh): white with a dark
// outline, the second cue in italics, the third in yellow, the fourth on two
// lines; SD in a sans-serif font, HD in a serif one. The stream's language
// is tagged in the form given (bibliographic or terminology).
struct SentenceCase {
  const char* name;
  const char* language;        // as tagged in the PMT
  const char* folderLanguage;  // as the folder names it
  std::vector<std::string> cues;
};

class ToolOcrSentencesTest : public ::testing::TestWithParam<SentenceCase> {};

std::string Sami(const std::vector<std::string>& cues) {
  std::string sami = "<SAMI>\n<HEAD><TITLE>t</TITLE></HEAD>\n<BODY>\n";
  for (size_t k = 0; k < cues.size(); ++k) {
    std::string text = cues[k];
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at)) {
      text.replace(at, 1, "<br>");
    }
    if (k == 1) text = "<i>" + text + "</i>";
    if (k == 2) text = "<font color=\"#ffff00\">" + text + "</font>";
    sami += "<SYNC Start=" + std::to_string(1000 + 2000 * k) + "><P Class=X>" + text + "\n";
  }
  return sami + "</BODY>\n</SAMI>\n";
}

TEST_P(ToolOcrSentencesTest, ReadsTextItalicsAndColourExactly) {
  ASSERT_FALSE(ToolPath().empty()) << "the velmora tool is not part of this build";
  const SentenceCase& c = GetParam();
  const fs::path root = FreshFolder(std::string("ocr-sentences-") + c.name);
  const std::string sami = Sami(c.cues);
  WriteFile(root / "cues.smi", std::vector<uint8_t>(sami.begin(), sami.end()));
  const fs::path script = fs::path(VELMORA_SOURCE_DIR) / "scripts" / "make-text-subtitles.sh";
  for (const auto& [size, font] :
       {std::pair{"720x576", "DejaVu Sans Bold"}, std::pair{"1920x1080", "DejaVu Serif"}}) {
    SCOPED_TRACE(size);
    const fs::path source = root / (std::string(size) + ".ts");
    const ToolRun made =
        RunCommand(Quote(script.string()) + " " + Quote((root / "cues.smi").string()) + " " +
                   c.language + " " + size + " " + Quote(font) + " " + Quote(source.string()));
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const fs::path out = root / (std::string(size) + "-out");
    const ToolRun run = RunTool("extract " + Quote(source.string()) + " -o " + Quote(out.string()) +
                                " --text --quiet");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");  // the language's data is found, and tesseract stays quiet
    const fs::path folder = out / (std::string("pid257_") + c.folderLanguage);
    Json index;
    std::string error;
    ASSERT_TRUE(ParseJson(ReadFile(folder / "subtitles.json"), index, error)) << error;
    const std::vector<Json>& subtitles = index["subtitles"].items;
    ASSERT_EQ(subtitles.size(), c.cues.size());
    for (size_t k = 0; k < c.cues.size(); ++k) {
      SCOPED_TRACE("cue " + std::to_string(k + 1));
      EXPECT_EQ(subtitles[k]["text"].text, c.cues[k]);
      EXPECT_FALSE(subtitles[k]["low_confidence"].boolean);
      for (const Json& line : subtitles[k]["lines"].items) {
        EXPECT_EQ(line["italic"].boolean, k == 1);
        EXPECT_EQ(line["colour"].text, k == 2 ? "yellow" : "white");
      }
    }
    // SRT marks them with <i> and <font color>, WebVTT with <i> and a class
    // its STYLE block colours; the two lines stay two lines.
    const std::vector<std::string> srt = SrtCues(ReadFile(folder / "subtitles.srt"));
    ASSERT_EQ(srt.size(), c.cues.size());
    EXPECT_EQ(srt[0], c.cues[0]);
    EXPECT_EQ(srt[1], "<i>" + c.cues[1] + "</i>");
    EXPECT_EQ(srt[2], "<font color=\"#FFFF00\">" + c.cues[2] + "</font>");
    EXPECT_EQ(srt[3], c.cues[3]);
    const std::string vtt = ReadFile(folder / "subtitles.vtt");
    EXPECT_EQ(vtt.rfind("WEBVTT\n\nSTYLE\n::cue(.yellow) { color: yellow; }\n\n", 0), 0u) << vtt;
    EXPECT_NE(vtt.find("\n<i>" + c.cues[1] + "</i>\n"), std::string::npos) << vtt;
    EXPECT_NE(vtt.find("\n<c.yellow>" + c.cues[2] + "</c>\n"), std::string::npos) << vtt;
    // index.html shows the text beside each image, styled, with its
    // confidence, and links every file of the stream.
    const std::string html = ReadFile(out / "index.html");
    std::string italic = c.cues[1];
    for (size_t at = italic.find('\''); at != std::string::npos; at = italic.find('\'', at)) {
      italic.replace(at, 1, "&apos;");
    }
    EXPECT_NE(html.find("\"><i>" + italic + "</i></span>"), std::string::npos) << html;
    EXPECT_NE(html.find("<span class=\"line yellow\""), std::string::npos);
    EXPECT_NE(html.find("<div class=\"confidence\">confidence "), std::string::npos);
    for (const char* file :
         {"subtitles.json", "bdn.xml", "subtitles.sup", "subtitles.srt", "subtitles.vtt"}) {
      EXPECT_NE(html.find("<a href=\"pid257_" + std::string(c.folderLanguage) + "/" + file + "\">"),
                std::string::npos)
          << file;
    }
    EXPECT_NE(html.find("<td>" + std::string(c.folderLanguage) + "</td><td>4</td><td>0</td>"),
              std::string::npos)
        << html;
  }
  fs::remove_all(root);
}

const SentenceCase kSentences[] = {
    {"English",
     "eng",
     "eng",
     {"Where's the car, Mr. Jones?", "I can't hear you.", "It costs £15 a week.",
      "- Really?\n- Yes, at 10:30."}},
    {"GermanTaggedGer",
     "ger",
     "ger",
     {"Wo ist mein Schlüssel?", "Das weiß ich nicht.", "Es kostet 15 Euro.",
      "Grüße aus Köln!\nBis morgen früh."}},
    {"FrenchTaggedFre",
     "fre",
     "fre",
     {"Où est la gare ?", "Tu ne sais pas ?", "Ça coûte 12,50 €.",
      "Première ligne ici.\nDeuxième ligne là."}},
    {"Spanish",
     "spa",
     "spa",
     {"¿Dónde está el coche?", "No lo sé.", "Cuesta 15 euros.", "¡Qué sorpresa!\nMañana a las 9."}},
};

INSTANTIATE_TEST_SUITE_P(Languages, ToolOcrSentencesTest, ::testing::ValuesIn(kSentences),
                         [](const ::testing::TestParamInfo<SentenceCase>& param) {
                           return std::string(param.param.name);
                         });

// A real French broadcast (tests/data/README.md): cyan and white text with a
// dark outline on a grey box, two lines set apart, read as shown (its
// "E.Coquerel:" without a space before the colon included).
TEST(ToolOcrTest, ReadsARealFrenchBroadcast) {
  ASSERT_FALSE(ToolPath().empty()) << "the velmora tool is not part of this build";
  const fs::path out = FreshFolder("ocr-broadcast") / "out";
  const std::vector<Read> reads = ExtractText(TestdataPath("broadcast-fr-paris-pid3035.ts"), out);
  ASSERT_EQ(reads.size(), 1u);
  const std::vector<Json>& subtitles = reads[0].subtitles;
  ASSERT_EQ(subtitles.size(), 13u);
  EXPECT_EQ(subtitles[1]["text"].text,
            "- Idem pour une grande partie\nde la gauche, avec un gouvernement");
  EXPECT_EQ(subtitles[3]["text"].text,
            "- E.Coquerel: B.Cazeneuve,\ncomme monsieur Bertrand, appliquera");
  for (const Json& line : subtitles[1]["lines"].items) EXPECT_EQ(line["colour"].text, "cyan");
  for (const Json& line : subtitles[3]["lines"].items) EXPECT_EQ(line["colour"].text, "white");
  for (const Json& subtitle : subtitles) EXPECT_FALSE(subtitle["low_confidence"].boolean);
  fs::remove_all(out.parent_path());
}

// A language whose data is not installed: one line names the package, and
// the stream is read as English.
TEST(ToolOcrTest, MissingLanguageDataIsNamedOnceAndEnglishIsUsed) {
  ASSERT_FALSE(ToolPath().empty()) << "the velmora tool is not part of this build";
  const fs::path root = FreshFolder("ocr-missing");
  const std::string sami = Sami({"Hello there.", "Good night."});
  WriteFile(root / "cues.smi", std::vector<uint8_t>(sami.begin(), sami.end()));
  const fs::path script = fs::path(VELMORA_SOURCE_DIR) / "scripts" / "make-text-subtitles.sh";
  // Klingon (tlh) has no tesseract data in Debian.
  const ToolRun made = RunCommand(
      Quote(script.string()) + " " + Quote((root / "cues.smi").string()) + " tlh 720x576 " +
      Quote("DejaVu Sans Bold") + " " + Quote((root / "tlh.ts").string()));
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const ToolRun run = RunTool("extract " + Quote((root / "tlh.ts").string()) + " -o " +
                              Quote((root / "out").string()) + " --text --quiet");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err,
            "velmora: warning: PID 257 (tlh): tesseract has no data for \"tlh\" (install "
            "tesseract-ocr-tlh); reading it as English\n");
  EXPECT_EQ(SrtCues(ReadFile(root / "out" / "pid257_tlh" / "subtitles.srt")),
            (std::vector<std::string>{"Hello there.", "<i>Good night.</i>"}));
  // A replacement list of the user's own applies last; a malformed one is
  // refused before anything is written.
  WriteFile(root / "fixes.txt", {'t', 'h', 'e', 'r', 'e', '\t', 'y', 'o', 'u', '\n'});
  const ToolRun fixed = RunTool("extract " + Quote((root / "tlh.ts").string()) + " -o " +
                                Quote((root / "fixed").string()) + " --srt --quiet --ocr-fixes " +
                                Quote((root / "fixes.txt").string()));
  ASSERT_EQ(fixed.exitCode, 0) << fixed.err;
  EXPECT_EQ(SrtCues(ReadFile(root / "fixed" / "pid257_tlh" / "subtitles.srt"))[0], "Hello you.");
  WriteFile(root / "bad.txt", {'n', 'o', ' ', 't', 'a', 'b', '\n'});
  const ToolRun bad = RunTool("extract " + Quote((root / "tlh.ts").string()) + " -o " +
                              Quote((root / "bad").string()) + " --srt --ocr-fixes " +
                              Quote((root / "bad.txt").string()));
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.err.find("bad.txt line 1: expected"), std::string::npos) << bad.err;
  EXPECT_FALSE(fs::exists(root / "bad"));
  fs::remove_all(root);
}

TEST(ToolOcrTest, AnUnknownOcrLanguageIsRefusedBeforeAnythingIsWritten) {
  ASSERT_FALSE(ToolPath().empty()) << "the velmora tool is not part of this build";
  const fs::path out = FreshFolder("ocr-lang") / "out";
  const ToolRun run = RunTool("extract " + Quote(SamplePath().string()) + " -o " +
                              Quote(out.string()) + " --text --ocr-lang xyz");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("--ocr-lang xyz: tesseract has no data for"), std::string::npos)
      << run.err;
  EXPECT_FALSE(fs::exists(out));
  const ToolRun alone = RunTool("extract " + Quote(SamplePath().string()) + " -o " +
                                Quote(out.string()) + " --ocr-lang deu");
  EXPECT_EQ(alone.exitCode, 1);
  EXPECT_NE(alone.err.find("--ocr-lang needs --text, --srt or --vtt"), std::string::npos);
  fs::remove_all(out.parent_path());
}

// The recogniser is a module loaded for text only: probe starts without it,
// and a module that is missing or unloadable is named with what to install,
// before anything is written.
TEST(ToolOcrTest, TheOcrModuleLoadsOnlyForTextAndAMissingOneIsNamed) {
  ASSERT_FALSE(ToolPath().empty()) << "the velmora tool is not part of this build";
  const ToolRun probe =
      RunCommand("LD_DEBUG=libs " + Quote(ToolPath()) + " probe " + Quote(SamplePath().string()));
  ASSERT_EQ(probe.exitCode, 0) << probe.err;
  EXPECT_EQ(probe.err.find("libtesseract"), std::string::npos);
  EXPECT_EQ(probe.err.find("libvelmora_ocr"), std::string::npos);
  const fs::path root = FreshFolder("ocr-module");
  WriteFile(root / "libvelmora_ocr.so", {'n', 'o', 't', '\n'});
  struct Case {
    std::string module;
    std::string said;
  };
  const Case cases[] = {
      {(root / "none.so").string(), "was not found at " + (root / "none.so").string() +
                                        ": build velmora with the tesseract library "
                                        "(libtesseract-dev)"},
      {(root / "libvelmora_ocr.so").string(),
       "could not be loaded: install the tesseract library (libtesseract5)"},
  };
  for (const Case& c : cases) {
    const ToolRun run = RunCommand("VELMORA_OCR_MODULE=" + Quote(c.module) + " " +
                                   Quote(ToolPath()) + " extract " + Quote(SamplePath().string()) +
                                   " -o " + Quote((root / "out").string()) + " --srt --quiet");
    EXPECT_EQ(run.exitCode, 1) << c.module;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(root / "out")) << c.module;
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace velmora::testing
