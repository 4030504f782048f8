// IVelmora2::GetVisibleArea: the rectangle outside which the canvas last
// handed out for a PID is transparent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com_helpers.h"
#include "stream_builder.h"

namespace velmora::testing {
namespace {

// Runs a small generated transport stream through the COM interface and checks the reported
// rectangle at each stage: before selection, on a fresh canvas, and after each of two display
// sets. A PID has to be selected before its rectangle can be asked for. Since the answer belongs
// to the canvas last handed out, the read loop asks right after each finished display set and the
// collected list is compared at the end.
constexpr uint16_t kPmtPid = 0x100;
constexpr uint16_t kPcrPid = 0x101;
constexpr uint16_t kSubtitlePid = 0x200;

// Two display sets: a 20 x 4 opaque region at (100, 50), then an empty page
// that clears it.
Bytes TwoDisplaySets() {
  StreamBuilder stream;
  stream.Pat({{1, kPmtPid}})
      .Pmt(kPmtPid, 1, kPcrPid, {{0x06, kSubtitlePid, SubtitlingDescriptor({{"eng", 0x10, 1, 1}})}})
      .Pcr(kPcrPid, 900000);
  RegionComposition region;
  region.fill = true;
  region.width = 20;
  region.height = 4;
  region.levelOfCompatibility = 2;
  region.pixelCode4 = 1;
  region.objects = {{.objectId = 1}};
  // Each pixel of the region gets code 1, whose CLUT entry has T 0 and is opaque, so the visible
  // rectangle must be the whole region.
  const std::vector<std::vector<uint8_t>> rows(4, std::vector<uint8_t>(20, 1));
  stream.SubtitlePes(
      kSubtitlePid, 909000,
      PesDataField({PageCompositionSegment(1, 5, 0, 2, {{0, 100, 50}}),
                    ClutDefinitionSegment(1, 0, 0, {{1, false, true, false, true, 81, 240, 90, 0}}),
                    RegionCompositionSegment(1, region), ObjectDataFromPixels(1, 1, 4, rows),
                    EndOfDisplaySetSegment(1)}));
  // The page version goes from 0 to 1 and the region list is empty. The PTS is 9000 ticks of the
  // 90 kHz clock, 100 ms, after the first set's.
  stream.SubtitlePes(
      kSubtitlePid, 918000,
      PesDataField({PageCompositionSegment(1, 5, 1, 2, {}), EndOfDisplaySetSegment(1)}));
  stream.PadTo(190000);
  return stream.bytes();
}

TEST(VisibleArea, FollowsWhatTheCanvasShows) {
  TempFile file("visible_area.ts", TwoDisplaySets());
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(DllGetClassObject(CLSID_Velmora, IID_IClassFactory, factory.out()), S_OK);
  ComPtr<IVelmora2> object;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IVelmora2, object.out()), S_OK);
  ASSERT_EQ(object->OpenFile(Wide(Utf16(file.path()))), S_OK);
  ASSERT_EQ(object->Analyze(), S_OK);

  VelmoraRect area{-1, -1, -1, -1};
  EXPECT_EQ(object->GetVisibleArea(kSubtitlePid, &area), E_FAIL) << "not selected yet";
  EXPECT_EQ(area.left, -1) << "written on failure";
  ASSERT_EQ(object->SelectSubtitleStream(kSubtitlePid, 0, 0, 0, 0, 1), S_OK);
  EXPECT_EQ(object->GetVisibleArea(kSubtitlePid, nullptr), E_POINTER);
  ASSERT_EQ(object->GetVisibleArea(kSubtitlePid, &area), S_OK);
  EXPECT_TRUE(area.right <= area.left) << "a fresh canvas shows nothing";
  EXPECT_EQ(object->GetVisibleArea(kSubtitlePid + 1, &area), E_FAIL);

  std::vector<VelmoraRect> areas;
  for (;;) {
    // Reset on each pass: E_FAIL with this value untouched ends the loop, while a failure that
    // names a PID is skipped.
    uint32_t pid = 0xFFFFFFFF;
    int64_t ms = 0, pts = 0, clock = 0;
    uint8_t timeout = 0;
    uint8_t* canvas = nullptr;
    int32_t width = 0, height = 0, progress = 0;
    const HRESULT r = object->GetNextSubtitle(&pid, 0, 0, &ms, &pts, &clock, &timeout, &canvas,
                                              &width, &height, &progress);
    if (r == E_VELMORA_TIMEOUT) continue;
    if (r == E_FAIL && pid == 0xFFFFFFFF) break;
    // The sign is tested before the flag, because the bits of a failure code could match the flag
    // by chance.
    if (r < 0 || !(r & VELMORA_END_OF_DISPLAY_SET)) continue;
    ASSERT_EQ(object->GetVisibleArea(pid, &area), S_OK);
    areas.push_back(area);
  }
  ASSERT_EQ(areas.size(), 2u);
  // Right and bottom are exclusive: 100 + 20 = 120 and 50 + 4 = 54.
  EXPECT_EQ(areas[0].left, 100);
  EXPECT_EQ(areas[0].top, 50);
  EXPECT_EQ(areas[0].right, 120);
  EXPECT_EQ(areas[0].bottom, 54);
  EXPECT_TRUE(areas[1].right <= areas[1].left && areas[1].bottom <= areas[1].top)
      << "the cleared page shows nothing";
}

}  // namespace
}  // namespace velmora::testing
