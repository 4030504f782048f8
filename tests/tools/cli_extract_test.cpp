// velmora extract end to end: the files it writes agree with each other and
// with the canvases the library hands a host directly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tool_harness.h"
#include "velmora/velmora.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

// Runs velmora extract on real streams, reads back the files it wrote and compares them with
// independent sources of truth. CheckExtraction tests the rules that hold for any output folder
// and returns the parsed index of each stream, on which the single tests then build. The expected
// values come from the library driven directly through LibraryBoxes, from a JSON file made by
// another decoder, or from a Chromium that loads the overview page. Tests that compare start times
// pass --time-origin pcr, so that the tool counts on the same time line as the reference.
struct Box {
  int64_t startMs = 0;
  int64_t x = 0, y = 0, width = 0, height = 0;
  // Compares all five fields, so two lists of boxes are equal only if start times, positions,
  // sizes and order agree.
  bool operator==(const Box&) const = default;
};

// Lets GoogleTest print a readable box on a mismatch: a start of 1000, position 10, 20 and size
// 300 by 40 gives 1000ms 300x40+10+20. It must stay in the namespace of Box to be found.
std::ostream& operator<<(std::ostream& out, const Box& b) {
  return out << b.startMs << "ms " << b.width << "x" << b.height << "+" << b.x << "+" << b.y;
}

// Drives the library as a host would and notes the visible bounding box of
// the canvas at every display set end that shows something. In the streams
// used here every display set replaces the page, so each one is a subtitle.
std::vector<Box> LibraryBoxes(const fs::path& source, uint32_t pid) {
  std::vector<Box> boxes;
  IClassFactory* factory = nullptr;
  if (DllGetClassObject(CLSID_Velmora, IID_IClassFactory, reinterpret_cast<void**>(&factory)) !=
      S_OK) {
    ADD_FAILURE() << "no class factory";
    return boxes;
  }
  IVelmora* object = nullptr;
  const HRESULT created =
      factory->CreateInstance(nullptr, IID_IVelmora, reinterpret_cast<void**>(&object));
  // The factory is needed for this one call; the created object has its own reference, so the
  // factory is released before the result is checked and no return path leaks it.
  factory->Release();
  if (created != S_OK) {
    ADD_FAILURE() << "no object";
    return boxes;
  }
  const std::string narrow = source.string();
  // Widens the path byte by byte, which gives the right UTF-16 text for ASCII paths only.
  const std::u16string path(narrow.begin(), narrow.end());
  EXPECT_EQ(object->OpenFile(reinterpret_cast<const VelmoraWChar*>(path.c_str())), S_OK);
  const HRESULT analysed = object->Analyze();
  // An incomplete analysis is accepted as well, since reading can go on with what was found.
  EXPECT_TRUE(analysed == S_OK || analysed == E_VELMORA_INCOMPLETE);
  object->SelectSubtitleStream(pid, 0, 0, 0, 0, 1);
  for (;;) {
    // Set anew on each pass, because the end of the source is recognised by E_FAIL together with
    // this value still in place. An E_FAIL that names a PID is an ordinary failure and is skipped
    // further down.
    uint32_t gotPid = 0xFFFFFFFF;
    int64_t ms = 0, pts = 0, clock = 0;
    uint8_t timeout = 0;
    uint8_t* canvas = nullptr;
    int32_t width = 0, height = 0, progress = 0;
    const HRESULT r = object->GetNextSubtitle(&gotPid, 0, 0, &ms, &pts, &clock, &timeout, &canvas,
                                              &width, &height, &progress);
    // A time-out does not end the source, so the call is simply repeated.
    if (r == E_VELMORA_TIMEOUT) continue;
    if (r == E_FAIL && gotPid == 0xFFFFFFFF) break;
    // The canvas is measured only once a display set is finished; on earlier calls it could be
    // half drawn and give too small a box.
    if (r < 0 || (r & VELMORA_NOT_SUBTITLE_DATA) || !(r & VELMORA_END_OF_DISPLAY_SET)) continue;
    // Starts as an empty box turned inside out, so the first visible pixel sets all four edges.
    int32_t left = width, right = -1, top = height, bottom = -1;
    for (int32_t row = 0; row < height; ++row) {
      for (int32_t column = 0; column < width; ++column) {
        // Pixels take four bytes, and the fourth decides visibility. With a width of 720, row 1,
        // column 2 is pixel 722, so byte 2891 is read. The cast makes the product 64 bits wide on
        // 64-bit platforms.
        if (canvas[(static_cast<size_t>(row) * width + column) * 4 + 3] != 0) {
          left = std::min(left, column);
          right = std::max(right, column);
          top = std::min(top, row);
          // Rows are visited from top to bottom, so the latest hit is the lowest and needs no
          // comparison.
          bottom = row;
        }
      }
    }
    // Both edges are inclusive, hence the added one: left 100 and right 299 give a width of 200.
    // If right is still -1 the canvas is blank, as after a clearing display set, and no box is
    // noted.
    if (right >= 0) boxes.push_back({ms, left, top, right - left + 1, bottom - top + 1});
  }
  object->Release();
  return boxes;
}

// Ties the folder of one extracted stream to the parsed content of its subtitles.json.
struct StreamFolder {
  fs::path folder;
  Json index;
};

// Checks what every extraction must satisfy and answers the stream indexes.
std::vector<StreamFolder> CheckExtraction(const fs::path& out) {
  // The checks here use EXPECT because the ASSERT macros need a function that returns void. One
  // run therefore reports several mismatches, and callers must check the number of streams
  // themselves. Folder listing order is unspecified, so streams have to be identified by PID and
  // not by position.
  std::vector<StreamFolder> streams;
  EXPECT_TRUE(fs::exists(out / "index.html"));
  const std::string html = ReadFile(out / "index.html");
  // Searches all levels, since a leftover .part file means that a write was not carried through to
  // its final name.
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(out)) {
    EXPECT_NE(entry.path().extension(), ".part") << entry.path();
  }
  for (const fs::directory_entry& entry : fs::directory_iterator(out)) {
    if (!entry.is_directory()) continue;
    SCOPED_TRACE(entry.path().string());
    StreamFolder stream{entry.path(), {}};
    std::string error;
    EXPECT_TRUE(ParseJson(ReadFile(entry.path() / "subtitles.json"), stream.index, error)) << error;
    const Json& index = stream.index;
    EXPECT_EQ(index["schema"].text, "velmora-subtitles/1");
    const std::vector<Json>& subtitles = index["subtitles"].items;
    EXPECT_EQ(index["count"].Int(), static_cast<int64_t>(subtitles.size()));

    size_t pngs = 0;
    for (const fs::directory_entry& file : fs::directory_iterator(entry.path())) {
      // The comparison adds 1 or 0. An equal count, together with the lookup of each named file
      // below, exposes images that the index does not mention.
      pngs += file.path().extension() == ".png";
    }
    EXPECT_EQ(pngs, subtitles.size());

    // The lowest possible value lets the first subtitle pass the overlap check whatever its start,
    // even a negative one.
    int64_t previousEnd = INT64_MIN;
    for (const Json& s : subtitles) {
      SCOPED_TRACE(s["file"].text);
      uint32_t width = 0, height = 0;
      EXPECT_TRUE(ReadPngSize(entry.path() / s["file"].text, width, height));
      EXPECT_EQ(width, s["width"].Int());
      EXPECT_EQ(height, s["height"].Int());
      EXPECT_GE(s["x"].Int(), 0);
      EXPECT_GE(s["y"].Int(), 0);
      // The right edge may touch the canvas border but not cross it: x 700 with width 20 just fits
      // a canvas of 720.
      EXPECT_LE(s["x"].Int() + s["width"].Int(), s["canvas_width"].Int());
      EXPECT_LE(s["y"].Int() + s["height"].Int(), s["canvas_height"].Int());
      EXPECT_LT(s["start_ms"].Int(), s["end_ms"].Int());
      // Equal times are allowed, so a subtitle may start at the very moment the one before it
      // ends, but they may not overlap.
      EXPECT_GE(s["start_ms"].Int(), previousEnd);
      EXPECT_EQ(s["duration_ms"].Int(), s["end_ms"].Int() - s["start_ms"].Int());
      EXPECT_EQ(s["start"].text.size(), 12u);
      previousEnd = s["end_ms"].Int();
      // The page refers to images as folder name, forward slash, file name, relative to
      // index.html.
      const std::string relative = entry.path().filename().string() + "/" + s["file"].text;
      EXPECT_NE(html.find(relative), std::string::npos) << relative;
    }

    const std::string bdn = ReadFile(entry.path() / "bdn.xml");
    EXPECT_TRUE(CheckXmlWellFormed(bdn, error)) << error;
    EXPECT_NE(bdn.find("<BDN Version=\"0.93\""), std::string::npos);
    EXPECT_NE(bdn.find("NumberofEvents=\"" + std::to_string(subtitles.size()) + "\""),
              std::string::npos);
    size_t events = 0;
    // The blank after the name keeps a longer tag name such as Events from being counted.
    for (size_t at = bdn.find("<Event "); at != std::string::npos;
         at = bdn.find("<Event ", at + 1)) {
      ++events;
    }
    EXPECT_EQ(events, subtitles.size());
    streams.push_back(std::move(stream));
  }
  return streams;
}

TEST(ToolExtractTest, SampleSubtitlesMatchTheLibraryCanvases) {
  if (ToolPath().empty()) GTEST_SKIP() << "the velmora tool is not part of this build";
  // The output goes one level below the scratch folder, so the tool has to create it, and removing
  // the parent at the end clears both.
  const fs::path out = FreshFolder("sample") / "out";
  // On the library's own time line, as a host sees it.
  const ToolRun run = RunTool("extract " + Quote(SamplePath().string()) + " -o " +
                              Quote(out.string()) + " --time-origin pcr");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(run.err.empty()) << run.err;  // no progress bar when not on a terminal
  const std::vector<StreamFolder> streams = CheckExtraction(out);
  ASSERT_EQ(streams.size(), 2u);
  for (const StreamFolder& stream : streams) {
    const std::vector<Json>& subtitles = stream.index["subtitles"].items;
    EXPECT_EQ(subtitles.size(), 4u);
    std::vector<Box> fromTool;
    for (const Json& s : subtitles) {
      // The values follow the field order of Box: start, x, y, width, height.
      fromTool.push_back(
          {s["start_ms"].Int(), s["x"].Int(), s["y"].Int(), s["width"].Int(), s["height"].Int()});
      // The generator clears every subtitle before the next one.
      EXPECT_EQ(s["end_reason"].text, "cleared");
    }
    const uint32_t pid = static_cast<uint32_t>(stream.index["pid"].Int());
    // The library is asked for the PID the tool reported, so the comparison holds whichever stream
    // folder comes first.
    EXPECT_EQ(fromTool, LibraryBoxes(SamplePath(), pid));
  }
  fs::remove_all(out.parent_path());
}

TEST(ToolExtractTest, LanguageAndPidChooseStreams) {
  if (ToolPath().empty()) GTEST_SKIP() << "the velmora tool is not part of this build";
  const fs::path out = FreshFolder("choose") / "out";
  // The code is given in capitals while the index is expected to say deu, which shows that case is
  // ignored. The grey and contrast options are only run along: the files must stay consistent, but
  // no pixel values are examined.
  ToolRun run = RunTool("extract " + Quote(SamplePath().string()) + " -o " + Quote(out.string()) +
                        " --lang DEU --greyscale --contrast 200");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::vector<StreamFolder> streams = CheckExtraction(out);
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].index["language"].text, "deu");
  // Taken from the first run, so the second run can select the same stream by number without the
  // test fixing a PID.
  const int64_t pid = streams[0].index["pid"].Int();

  // CheckExtraction looks at every folder below out, so leftovers of the first run would be
  // counted as results of the second.
  fs::remove_all(out);
  run = RunTool("extract " + Quote(SamplePath().string()) + " -o " + Quote(out.string()) +
                " --pid " + std::to_string(pid));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  streams = CheckExtraction(out);
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].index["pid"].Int(), pid);
  fs::remove_all(out.parent_path());
}

// The GStreamer-made stream: 21 subtitles per stream, each inside the region
// an independent decoder drew, starting at its PTS.
TEST(ToolExtractTest, GstreamerStreamGivesEveryLine) {
  if (ToolPath().empty()) GTEST_SKIP() << "the velmora tool is not part of this build";
  const fs::path source = TestdataPath("gst-sd-dvbsub.ts");
  ASSERT_TRUE(fs::exists(source)) << "test stream missing: " << source;
  Json expected;
  std::string error;
  ASSERT_TRUE(ParseJson(ReadFile(TestdataPath("gst-sd-dvbsub.expected.json")), expected, error));
  const double firstPcr = expected["first_pcr_90khz"].number;

  const fs::path out = FreshFolder("gst") / "out";
  const ToolRun run = RunTool("extract " + Quote(source.string()) + " -o " + Quote(out.string()) +
                              " --time-origin pcr");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<StreamFolder> streams = CheckExtraction(out);
  ASSERT_EQ(streams.size(), 2u);
  for (const Json& want : expected["dvb_subtitles"].items) {
    const StreamFolder* got = nullptr;
    for (const StreamFolder& s : streams) {
      // Matches by PID because the order of the stream folders is not defined.
      if (s.index["pid"].Int() == want["pid"].Int()) got = &s;
    }
    ASSERT_NE(got, nullptr) << want["pid"].Int();
    std::vector<const Json*> shown;
    for (const Json& set : want["display_sets"].items) {
      // Display sets without text only clear the screen and yield no subtitle. The pointers refer
      // into expected, which outlives them.
      if (!set["text"].text.empty()) shown.push_back(&set);
    }
    const std::vector<Json>& subtitles = got->index["subtitles"].items;
    // Must stop the test on a mismatch, since the loop below indexes both lists with the same
    // counter.
    ASSERT_EQ(subtitles.size(), shown.size());
    for (size_t i = 0; i < shown.size(); ++i) {
      SCOPED_TRACE(shown[i]->operator[]("text").text);
      const Json& s = subtitles[i];
      const Json& rect = (*shown[i])["rects"][0];
      // Both times count at 90 kHz, so 90 ticks make a millisecond, and the cast drops the
      // fraction: a difference of 135045 ticks is 1500.5 and becomes 1500.
      EXPECT_EQ(s["start_ms"].Int(),
                static_cast<int64_t>(((*shown[i])["pts"].number - firstPcr) / 90));
      // The tool's box may be smaller than the reference region but must not leave it. For a
      // region at x 100 with width 200, a box at 110 with width 180 passes, as 290 does not exceed
      // 300.
      EXPECT_GE(s["x"].Int(), rect["x"].Int());
      EXPECT_GE(s["y"].Int(), rect["y"].Int());
      EXPECT_LE(s["x"].Int() + s["width"].Int(), rect["x"].Int() + rect["w"].Int());
      EXPECT_LE(s["y"].Int() + s["height"].Int(), rect["y"].Int() + rect["h"].Int());
      // Every line but the last is cleared by the next display set; the last
      // one would stay for its page time-out of 30 s, but the source ends
      // before (cli_times_test checks where).
      const bool last = i + 1 == shown.size();
      EXPECT_EQ(s["end_reason"].text, last ? "end_of_source" : "cleared");
      if (last) {
        EXPECT_LT(s["end_ms"].Int() - s["start_ms"].Int(), 30000);
      }
    }
  }
  fs::remove_all(out.parent_path());
}

// A page of the test's own frames index.html and reports, from inside the
// browser, every image the page holds: its source, whether it decoded, its
// decoded and its displayed size.
constexpr char kImageReportPage[] = R"(<!DOCTYPE html>
<html><body><pre id="report">no report</pre>
<iframe id="page" src="out/index.html" width="1200" height="900"></iframe>
<script>
document.getElementById('page').onload = function () {
  var images = this.contentDocument.images, lines = [];
  for (var i = 0; i < images.length; ++i) {
    var img = images[i];
    lines.push(img.getAttribute('src') + ' ' + img.naturalWidth + 'x' + img.naturalHeight + ' ' +
               img.width + 'x' + img.height);
  }
  document.getElementById('report').textContent = lines.join('\n');
};
</script></body></html>
)";

// Builds a shell command around a separate profile folder, so the browser leaves the user's own
// profile alone. File access from files must be allowed, or the report page could not look into
// the framed document, because Chromium treats file pages as different origins. The arguments are
// appended as they are so that they can hold redirections; callers quote their paths themselves.
std::string Chromium(const fs::path& profile, const std::string& arguments) {
  return "chromium --headless --disable-gpu --no-sandbox --disable-quic --no-first-run "
         "--disable-background-networking --disable-component-update --disable-sync "
         "--allow-file-access-from-files --user-data-dir=" +
         Quote(profile.string()) + " " + arguments;
}

// index.html renders in a real browser: every image it names decodes at the
// size the page gives it, and every image written is on the page. The
// screenshot is kept for a look.
TEST(ToolExtractTest, OverviewPageRendersInChromium) {
  if (ToolPath().empty()) GTEST_SKIP() << "the velmora tool is not part of this build";
  ASSERT_EQ(std::system("command -v chromium >/dev/null 2>&1"), 0)
      << "chromium not found on PATH (scripts/install-deps.sh installs it)";
  const fs::path folder = FreshFolder("html");
  const fs::path out = folder / "out";
  // With the text read, as a proofreading page.
  const ToolRun run =
      RunTool("extract " + Quote(SamplePath().string()) + " -o " + Quote(out.string()) + " --text");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const fs::path profile = folder / "profile";

  // Must lie beside the out folder, because the frame names its page by the relative path
  // out/index.html.
  const fs::path reportPage = folder / "report.html";
  const std::string page = kImageReportPage;
  WriteFile(reportPage, std::vector<uint8_t>(page.begin(), page.end()));
  const fs::path dom = folder / "dom.html";
  // Prints the document after its scripts have run, so the file holds the filled-in report and not
  // the page as written.
  const std::string dump =
      Chromium(profile, "--dump-dom " + Quote("file://" + reportPage.string()) + " >" +
                            Quote(dom.string()) + " 2>/dev/null");
  ASSERT_EQ(std::system(dump.c_str()), 0) << dump;
  const std::string html = ReadFile(dom);
  const std::string open = "<pre id=\"report\">";
  const size_t begin = html.find(open);
  // If the opening tag was not found, searching from that position finds nothing either, so the
  // check below covers both failures.
  const size_t end = html.find("</pre>", begin);
  ASSERT_TRUE(begin != std::string::npos && end != std::string::npos) << html;
  std::istringstream report(html.substr(begin + open.size(), end - begin - open.size()));
  std::set<std::string> shown;
  std::string source, decoded, displayed;
  // Reads three words per image, which relies on image paths without blanks. If the script never
  // ran, the text is still the two words "no report"; the third read fails, shown stays empty and
  // the comparison with the written files fails.
  while (report >> source >> decoded >> displayed) {
    SCOPED_TRACE(source);
    // A browser reports a natural size of zero for an image it could not decode.
    EXPECT_NE(decoded, "0x0") << "the browser could not decode it";
    EXPECT_EQ(decoded, displayed);
    shown.insert(source);
  }
  std::set<std::string> written;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(out)) {
    if (entry.path().extension() == ".png") {
      // Relative to out and with forward slashes, the same form as the src attributes collected in
      // shown.
      written.insert(fs::relative(entry.path(), out).generic_string());
    }
  }
  // Without this, two empty sets would compare equal and the test would pass with no image at all.
  EXPECT_FALSE(written.empty());
  EXPECT_EQ(shown, written);

  const fs::path screenshot = folder / "index.png";
  const std::string shot =
      Chromium(profile, "--window-size=1200,900 --screenshot=" + Quote(screenshot.string()) + " " +
                            Quote("file://" + (out / "index.html").string()) + " >/dev/null 2>&1");
  ASSERT_EQ(std::system(shot.c_str()), 0) << shot;
  uint32_t width = 0, height = 0;
  ASSERT_TRUE(ReadPngSize(screenshot, width, height));
  EXPECT_EQ(width, 1200u);
  EXPECT_EQ(height, 900u);
  // Kept outside the scratch folder, which is deleted at the end; a later run replaces the
  // previous picture.
  const fs::path kept = fs::temp_directory_path() / "velmora-index-screenshot.png";
  fs::copy_file(screenshot, kept, fs::copy_options::overwrite_existing);
  std::printf("screenshot of index.html: %s\n", kept.string().c_str());
  fs::remove_all(folder);
}

}  // namespace
}  // namespace velmora::testing
