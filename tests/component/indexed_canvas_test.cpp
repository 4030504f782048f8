// IVelmora6: the canvas as palette indices. Two objects read the same stream,
// one in BGRA and one indexed; at the end of every display set each pixel's
// palette colour must be the BGRA pixel, and the visible areas the same. Then
// the page that cannot share one palette, the selection rules and the errors.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "com_helpers.h"
#include "session_fixture.h"
#include "stream_builder.h"

namespace velmora::testing {
namespace {

// Checks the indexed form of the canvas against the BGRA form of the same stream. Open gives an
// analysed object and Pull wraps one GetNextSubtitle call. CompareToTheEnd drives two such objects
// in lockstep, and both parameterised suites judge it by the counts it returns. The order of calls
// matters throughout: a PID is selected first, then switched with SetIndexedCanvas, then pulled,
// and GetIndexedCanvas is asked after a pull that ends a display set. The remaining tests use one
// object to check refused calls, how long the setting lasts, and COM identity.
constexpr uint16_t kPmtPid = 0x100;
constexpr uint16_t kPcrPid = 0x101;
constexpr uint16_t kSubtitlePid = 0x200;

// Returns void and hands the object out by reference because ASSERT_EQ needs a void function. A
// failed ASSERT leaves only this function, so the caller's test still goes on.
void Open(const std::string& path, ComPtr<IVelmora6>& object) {
  ComPtr<IVelmora> first;
  ASSERT_EQ(CreateVelmora(first), S_OK);
  ASSERT_EQ(first->QueryInterface(IID_IVelmora6, object.out()), S_OK);
  EXPECT_EQ(object->OpenFile(Wide(Utf16(path))), S_OK);
  const HRESULT analysed = object->Analyze();
  // An incomplete analysis counts as opened too.
  EXPECT_TRUE(analysed == S_OK || analysed == E_VELMORA_INCOMPLETE) << path;
}

// The pid starts at the value that marks the end of the stream together with E_FAIL, so a call
// that fails without writing a pid reads as the end.
struct Pulled {
  HRESULT result = E_FAIL;
  uint32_t pid = 0xFFFFFFFF;
  uint8_t* canvas = nullptr;
  int32_t width = 0, height = 0;
};

Pulled Pull(IVelmora6* object) {
  Pulled p;
  // These outputs are required by the call but dropped; only the fields of Pulled are compared.
  int64_t time, pts, clock;
  uint8_t timeout;
  int32_t progress;
  p.result = object->GetNextSubtitle(&p.pid, 0, 0, &time, &pts, &clock, &timeout, &p.canvas,
                                     &p.width, &p.height, &progress);
  return p;
}

// Takes a pixel index, not a byte offset. memcpy reads the four bytes as one integer without
// assuming alignment, in the same byte order as a palette entry in memory.
uint32_t BgraPixel(const uint8_t* canvas, size_t i) {
  uint32_t pixel;
  std::memcpy(&pixel, canvas + i * 4, 4);
  return pixel;
}

// Counts of what one lockstep comparison of the two objects met.
struct Compared {
  // Equals indexed + inBgra unless GetIndexedCanvas fails, because a set is counted before its
  // form is known.
  int sets = 0;
  int indexed = 0;
  int inBgra = 0;
};

// Pulls both objects to the end, comparing at the end of every display set.
Compared CompareToTheEnd(IVelmora6* bgra, IVelmora6* indexed) {
  Compared counts;
  // The bound ends the test even if an object never reports the end of its stream.
  for (int calls = 0; calls < 200000; ++calls) {
    const Pulled a = Pull(bgra);
    const Pulled b = Pull(indexed);
    EXPECT_EQ(a.result, b.result);
    EXPECT_EQ(a.pid, b.pid);
    // E_FAIL alone is not the end: with a real pid it falls through to the next check and pulling
    // goes on.
    if (a.result == E_FAIL && a.pid == 0xFFFFFFFF) break;
    // The sign is tested first because the flag bits have a meaning only in a success code.
    if (a.result < 0 || (a.result & VELMORA_END_OF_DISPLAY_SET) == 0) continue;
    ++counts.sets;
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    VelmoraRect areaA{}, areaB{};
    EXPECT_EQ(bgra->GetVisibleArea(a.pid, &areaA), S_OK);
    EXPECT_EQ(indexed->GetVisibleArea(b.pid, &areaB), S_OK);
    EXPECT_EQ(std::memcmp(&areaA, &areaB, sizeof areaA), 0) << "set " << counts.sets;
    const uint8_t* indices = nullptr;
    const uint32_t* palette = nullptr;
    uint32_t count = 0;
    int32_t width = 0, height = 0;
    const HRESULT got =
        indexed->GetIndexedCanvas(b.pid, &indices, &palette, &count, &width, &height);
    // The cast comes before the multiplication so that the product is formed in size_t rather than
    // in 32 bits.
    const size_t pixels = static_cast<size_t>(a.width) * a.height;
    // S_FALSE means this set's colours did not fit one palette. The indexed object then delivers
    // an ordinary BGRA canvas, which must match byte for byte.
    if (got == S_FALSE) {
      ++counts.inBgra;
      EXPECT_NE(b.canvas, nullptr);
      // EXPECT_NE does not stop the test, so the null check keeps memcmp from reading a missing
      // canvas.
      if (b.canvas != nullptr) {
        EXPECT_EQ(std::memcmp(a.canvas, b.canvas, pixels * 4), 0);
      }
      continue;
    }
    EXPECT_EQ(got, S_OK);
    // After a failure the indices and palette may not have been set, so the comparison stops here.
    // The set stays counted in sets alone, which makes the callers' totals disagree.
    if (got != S_OK) break;
    ++counts.indexed;
    // A set comes in exactly one form: when indices are available, the pull hands out no BGRA
    // canvas.
    EXPECT_EQ(b.canvas, nullptr);
    EXPECT_EQ(width, a.width);
    EXPECT_EQ(height, a.height);
    EXPECT_GE(count, 1u);
    EXPECT_LE(count, static_cast<uint32_t>(VELMORA_PALETTE_SIZE));
    EXPECT_EQ(palette[0], 0u) << "entry 0 is the uncovered pixels";
    // Stops after five wrong pixels per set, so one bad palette does not flood the log.
    int differences = 0;
    for (size_t i = 0; i < pixels && differences < 5; ++i) {
      const uint32_t expected = BgraPixel(a.canvas, i);
      // An index beyond the palette is never looked up. It yields ~expected, which differs from
      // expected in every bit and so is always reported: for 0xFF808080 it gives 0x007F7F7F.
      const uint32_t actual = indices[i] < count ? palette[indices[i]] : ~expected;
      if (actual == expected) continue;
      ++differences;
      // Turns the running index into x,y: at width 720, pixel 1445 is reported as 5,2.
      ADD_FAILURE() << "set " << counts.sets << " pixel " << i % a.width << "," << i / a.width
                    << ": " << std::hex << actual << " for " << expected;
    }
  }
  return counts;
}

struct RealCase {
  // Becomes the last part of the test's name, so it must be unique in its suite and hold only
  // letters, digits and underscores.
  std::string description;
  std::string path;
  // These three go unchanged to SelectSubtitleStream on both objects, so the palette must hold the
  // colours after the same conversion as the BGRA pixels.
  uint32_t greyscale = 0;
  uint32_t contrast = 0;
  uint32_t level = 0;
};

class IndexedCanvasOfRealStreams : public ::testing::TestWithParam<RealCase> {};

TEST_P(IndexedCanvasOfRealStreams, ShowsEveryPixelTheBgraCanvasShows) {
  const RealCase& c = GetParam();
  ASSERT_TRUE(std::filesystem::exists(c.path)) << "test stream missing: " << c.path;
  ComPtr<IVelmora6> bgra;
  Open(c.path, bgra);
  ComPtr<IVelmora6> indexed;
  Open(c.path, indexed);
  const std::set<uint32_t> pids = SubtitlePids(bgra.get());
  ASSERT_FALSE(pids.empty());
  for (uint32_t pid : pids) {
    ASSERT_EQ(bgra->SelectSubtitleStream(pid, 0, c.greyscale, c.contrast, c.level, 1), S_OK);
    ASSERT_EQ(indexed->SelectSubtitleStream(pid, 0, c.greyscale, c.contrast, c.level, 1), S_OK);
    // Must follow the selection: for a PID that is not selected the call answers E_INVALIDARG.
    ASSERT_EQ(indexed->SetIndexedCanvas(pid, 1), S_OK);
  }
  const Compared counts = CompareToTheEnd(bgra.get(), indexed.get());
  // Without this, a library that answered S_FALSE for every set would pass the pixel comparison.
  EXPECT_GT(counts.indexed, 0) << "no display set came indexed";
  EXPECT_EQ(counts.indexed + counts.inBgra, counts.sets);
}

std::string Data(const std::string& name) {
  return (std::filesystem::path(VELMORA_TESTDATA_DIR) / name).string();
}

INSTANTIATE_TEST_SUITE_P(
    Streams, IndexedCanvasOfRealStreams,
    ::testing::ValuesIn(std::vector<RealCase>{
        {"Broadcast490MHz", Data("broadcast-fr-490mhz-pid205.ts")},
        {"Broadcast514MHz", Data("broadcast-fr-514mhz-pid1631.ts")},
        {"BroadcastParis", Data("broadcast-fr-paris-pid3035.ts")},
        {"ManyStreamsOfOneCapture", Data("tsduck-test-143.ts")},
        {"GStreamerEncoder", Data("gst-sd-dvbsub.ts")},
        {"SampleOfTwoLanguages", "samples/subtitles-eng-deu.ts"},
        {"Broadcast490MHzGreyscale", Data("broadcast-fr-490mhz-pid205.ts"), 1, 0, 0},
        {"GStreamerEncoderContrast", Data("gst-sd-dvbsub.ts"), 0, 1, 200},
        {"BroadcastParisGreyscaleAndContrast", Data("broadcast-fr-paris-pid3035.ts"), 1, 1, 90},
    }),
    [](const ::testing::TestParamInfo<RealCase>& row) { return row.param.description; });

// An 8-bit region of 16 x 16 pixels with a CLUT of 256 entries, then a 4-bit
// region of two codes. Its whole table and the uncovered pixels are 257
// entries: the page fits one palette only when the colours it shows do.
struct WideCase {
  std::string description;
  bool distinctColours;  // else two colours, alternating
  // Must be at least 1, since the pixel codes are taken modulo this value.
  int codesUsed;         // the region shows codes 0 to codesUsed - 1
  int inBgra;            // display sets handed out in BGRA
};

Bytes WideRegionThenSmall(const WideCase& c) {
  StreamBuilder stream;
  stream.Pat({{1, kPmtPid}})
      .Pmt(kPmtPid, 1, kPcrPid, {{0x06, kSubtitlePid, SubtitlingDescriptor({{"eng", 0x10, 1, 1}})}})
      .Pcr(kPcrPid, 900000);
  RegionComposition wide;
  wide.regionId = 0;
  wide.width = 16;
  wide.height = 16;
  wide.levelOfCompatibility = 3;
  wide.depth = 3;
  wide.objects = {{.objectId = 1}};
  std::vector<ClutEntry> entries;
  for (int e = 0; e < 256; ++e) {
    // Each entry of its own transparency: 256 alphas, none the uncovered
    // pixels' 0x00000000 (the grey stays when the alpha is 0).
    const auto t = static_cast<uint8_t>(c.distinctColours ? e : (e % 2) * 100);
    entries.push_back({static_cast<uint8_t>(e), false, false, true, true, 128, 128, 128, t});
  }
  std::vector<std::vector<uint8_t>> rows(16, std::vector<uint8_t>(16));
  for (int y = 0; y < 16; ++y) {
    // With 256 codes every pixel has its own; with 10, the pixel at x 5, y 1 gets 21 % 10 = 1.
    for (int x = 0; x < 16; ++x) rows[y][x] = static_cast<uint8_t>((y * 16 + x) % c.codesUsed);
  }
  stream.SubtitlePes(
      kSubtitlePid, 909000,
      PesDataField({PageCompositionSegment(1, 5, 0, 2, {{0, 100, 50}}),
                    ClutDefinitionSegment(1, 0, 0, entries), RegionCompositionSegment(1, wide),
                    ObjectDataFromPixels(1, 1, 8, rows), EndOfDisplaySetSegment(1)}));
  RegionComposition small;
  small.regionId = 1;
  small.fill = true;
  small.width = 20;
  small.height = 4;
  small.levelOfCompatibility = 2;
  small.depth = 2;
  // A CLUT of its own, so codes 1 and 2 here are other colours than codes 1 and 2 of the wide
  // region, which uses CLUT 0.
  small.clutId = 1;
  small.pixelCode4 = 1;
  small.objects = {{.objectId = 2}};
  std::vector<std::vector<uint8_t>> text(4, std::vector<uint8_t>(20, 1));
  // One pixel of code 2, at x 3 and y 1, in a field of code 1 gives the region its second colour.
  text[1][3] = 2;
  stream.SubtitlePes(
      kSubtitlePid, 918000,
      PesDataField({PageCompositionSegment(1, 5, 1, 2, {{1, 300, 400}}),
                    ClutDefinitionSegment(1, 1, 0,
                                          {{1, false, true, false, true, 81, 240, 90, 0},
                                           {2, false, true, false, true, 200, 128, 128, 0}}),
                    RegionCompositionSegment(1, small), ObjectDataFromPixels(1, 2, 4, text),
                    EndOfDisplaySetSegment(1)}));
  stream.PadTo(190000);
  return stream.bytes();
}

class IndexedCanvasOfAWideRegion : public ::testing::TestWithParam<WideCase> {};

TEST_P(IndexedCanvasOfAWideRegion, ComesInBgraOnlyWhenItsColoursDoNotFit) {
  const WideCase& c = GetParam();
  // Declared before the objects, so it is destroyed after they have released the file.
  TempFile file("indexed_wide.ts", WideRegionThenSmall(c));
  ComPtr<IVelmora6> bgra;
  Open(file.path(), bgra);
  ComPtr<IVelmora6> indexed;
  Open(file.path(), indexed);
  ASSERT_EQ(bgra->SelectSubtitleStream(kSubtitlePid, 0, 0, 0, 0, 1), S_OK);
  ASSERT_EQ(indexed->SelectSubtitleStream(kSubtitlePid, 0, 0, 0, 0, 1), S_OK);
  ASSERT_EQ(indexed->SetIndexedCanvas(kSubtitlePid, 1), S_OK);
  const Compared counts = CompareToTheEnd(bgra.get(), indexed.get());
  EXPECT_EQ(counts.sets, 2);
  EXPECT_EQ(counts.inBgra, c.inBgra);
  EXPECT_EQ(counts.indexed, 2 - c.inBgra);
}

// The first page needs 256 + 1 colours in the first case, 2 + 1 in the second and 10 + 1 in the
// third, counting the uncovered pixels. Only 257 exceeds what an 8-bit index can address.
INSTANTIATE_TEST_SUITE_P(Tables, IndexedCanvasOfAWideRegion,
                         ::testing::ValuesIn(std::vector<WideCase>{
                             {"AllOf256ColoursShown", true, 256, 1},
                             {"TwoColoursInTheTable", false, 256, 0},
                             {"TenOf256ColoursShown", true, 10, 0},
                         }),
                         [](const ::testing::TestParamInfo<WideCase>& row) {
                           return row.param.description;
                         });

TEST(IndexedCanvas, ItsSlotsAnswerErrorsWithoutWriting) {
  TempFile file("indexed_errors.ts", WideRegionThenSmall({"", true, 256, 1}));
  ComPtr<IVelmora6> object;
  Open(file.path(), object);
  // These starting values are markers: the checks at the end of the test find them unchanged only
  // if no refused call wrote to its outputs.
  const uint8_t* indices = nullptr;
  const uint32_t* palette = nullptr;
  uint32_t count = 7;
  int32_t width = -1, height = -1;
  EXPECT_EQ(object->SetIndexedCanvas(kSubtitlePid, 1), E_INVALIDARG) << "not selected";
  EXPECT_EQ(object->GetIndexedCanvas(kSubtitlePid, &indices, &palette, &count, &width, &height),
            E_FAIL)
      << "not selected";
  ASSERT_EQ(object->SelectSubtitleStream(kSubtitlePid, 0, 0, 0, 0, 1), S_OK);
  EXPECT_EQ(object->GetIndexedCanvas(kSubtitlePid, &indices, &palette, &count, &width, &height),
            E_FAIL)
      << "selected in BGRA";
  // The switch takes 0 or 1; 2 is refused even for a selected PID.
  EXPECT_EQ(object->SetIndexedCanvas(kSubtitlePid, 2), E_INVALIDARG);
  EXPECT_EQ(object->SetIndexedCanvas(kSubtitlePid + 1, 1), E_INVALIDARG);
  ASSERT_EQ(object->SetIndexedCanvas(kSubtitlePid, 1), S_OK);
  // Each output pointer is null in turn while the other four are valid, so a write made before all
  // pointers are checked would show in the markers.
  EXPECT_EQ(object->GetIndexedCanvas(kSubtitlePid, nullptr, &palette, &count, &width, &height),
            E_POINTER);
  EXPECT_EQ(object->GetIndexedCanvas(kSubtitlePid, &indices, nullptr, &count, &width, &height),
            E_POINTER);
  EXPECT_EQ(object->GetIndexedCanvas(kSubtitlePid, &indices, &palette, nullptr, &width, &height),
            E_POINTER);
  EXPECT_EQ(object->GetIndexedCanvas(kSubtitlePid, &indices, &palette, &count, nullptr, &height),
            E_POINTER);
  EXPECT_EQ(object->GetIndexedCanvas(kSubtitlePid, &indices, &palette, &count, &width, nullptr),
            E_POINTER);
  EXPECT_EQ(indices, nullptr);
  EXPECT_EQ(palette, nullptr);
  EXPECT_EQ(count, 7u);
  EXPECT_EQ(width, -1);
  EXPECT_EQ(height, -1);
}

// The first display set's pixels, as palette colours.
std::vector<uint32_t> FirstIndexedSet(IVelmora6* object) {
  // Gives up after 1000 calls and returns an empty vector, which the first caller treats as a
  // failure.
  for (int calls = 0; calls < 1000; ++calls) {
    const Pulled p = Pull(object);
    if (p.result < 0 || (p.result & VELMORA_END_OF_DISPLAY_SET) == 0) continue;
    const uint8_t* indices = nullptr;
    const uint32_t* palette = nullptr;
    uint32_t count = 0;
    int32_t width = 0, height = 0;
    // A set delivered in BGRA is passed over, so the result is the first set that came indexed.
    if (object->GetIndexedCanvas(p.pid, &indices, &palette, &count, &width, &height) != S_OK) {
      continue;
    }
    EXPECT_EQ(p.canvas, nullptr);
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    // Resolved to colours, two runs compare equal even if their palettes order the entries
    // differently.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = palette[indices[i]];
    return pixels;
  }
  return {};
}

TEST(IndexedCanvas, StaysAcrossRewindAndReselectionUntilTurnedOff) {
  const std::string path = Data("gst-sd-dvbsub.ts");
  ASSERT_TRUE(std::filesystem::exists(path)) << "test stream missing: " << path;
  ComPtr<IVelmora6> object;
  Open(path, object);
  const std::set<uint32_t> pids = SubtitlePids(object.get());
  ASSERT_FALSE(pids.empty());
  // The set is ordered, so this is the lowest subtitle PID.
  const uint32_t pid = *pids.begin();
  ASSERT_EQ(object->SelectSubtitleStream(pid, 0, 0, 0, 0, 1), S_OK);
  ASSERT_EQ(object->SetIndexedCanvas(pid, 1), S_OK);
  const std::vector<uint32_t> first = FirstIndexedSet(object.get());
  ASSERT_FALSE(first.empty());
  ASSERT_EQ(object->Rewind(), S_OK);
  // Nothing is selected or switched between Rewind and this pull, so both the selection and the
  // indexed form must have survived it.
  EXPECT_EQ(FirstIndexedSet(object.get()), first) << "after Rewind";
  // Selected again (options, entry 0): the form stays.
  ASSERT_EQ(object->Rewind(), S_OK);
  ASSERT_EQ(object->SelectSubtitleStream(pid, 0, 0, 0, 0, 1), S_OK);
  ASSERT_EQ(object->SelectSubtitleEntry(pid, 0, 0, 0, 0, 0, 1), S_OK);
  EXPECT_EQ(FirstIndexedSet(object.get()), first) << "after selecting again";
  // Off: BGRA from the next PES on, and no indexed canvas.
  ASSERT_EQ(object->SetIndexedCanvas(pid, 0), S_OK);
  const uint8_t* indices = nullptr;
  const uint32_t* palette = nullptr;
  uint32_t count = 0;
  int32_t width = 0, height = 0;
  // Refused at once, before another pull, although the last set delivered was indexed.
  EXPECT_EQ(object->GetIndexedCanvas(pid, &indices, &palette, &count, &width, &height), E_FAIL);
  for (int calls = 0; calls < 1000; ++calls) {
    const Pulled p = Pull(object.get());
    if (p.result == E_FAIL && p.pid == 0xFFFFFFFF) break;
    // Passes over failures and packets without subtitle data. The first subtitle PES is enough,
    // whether or not it ends a display set.
    if (p.result < 0 || (p.result & VELMORA_NOT_SUBTITLE_DATA) != 0) continue;
    EXPECT_NE(p.canvas, nullptr);
    break;
  }
}

TEST(IndexedCanvas, IsAnInterfaceOfTheSameObject) {
  ComPtr<IVelmora> object;
  ASSERT_EQ(CreateVelmora(object), S_OK);
  ComPtr<IVelmora6> sixth;
  ASSERT_EQ(object->QueryInterface(IID_IVelmora6, sixth.out()), S_OK);
  // COM fixes identity by IUnknown alone: asked through any interface of one object, it must be
  // the same pointer, while other interface pointers may differ.
  ComPtr<IUnknown> a, b;
  ASSERT_EQ(object->QueryInterface(IID_IUnknown, a.out()), S_OK);
  ASSERT_EQ(sixth->QueryInterface(IID_IUnknown, b.out()), S_OK);
  EXPECT_EQ(a.get(), b.get());
  ComPtr<IVelmora5> fifth;
  EXPECT_EQ(sixth->QueryInterface(IID_IVelmora5, fifth.out()), S_OK);
}

}  // namespace
}  // namespace velmora::testing
