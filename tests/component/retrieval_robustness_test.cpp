// Retrieval when things go against it: a source so slow that the time limit
// of one call passes, an allocation of SelectSubtitleStream fails, and
// threads call into the library at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "com_helpers.h"
#include "component/allocation_faults.h"
#include "session_fixture.h"
#include "stream_builder.h"

namespace velmora::testing {
namespace {

constexpr uint16_t kPmtPid = 0x100;
constexpr uint16_t kPcrPid = 0x101;
constexpr uint16_t kSubtitlePid = 0x200;
constexpr uint16_t kPageId = 1;
constexpr int64_t kOrigin = 1000000;

// count display sets a second apart, each drawing a 4x2 region of its own
// CLUT entry 1 (the 2-bit default CLUT: white).
Bytes SubtitleFile(int count) {
  StreamBuilder stream;
  stream.Pat({{1, kPmtPid}})
      .Pmt(kPmtPid, 1, kPcrPid,
           {{0x06, kSubtitlePid, SubtitlingDescriptor({{"eng", 0x10, kPageId, kPageId}})}});
  for (int k = 0; k < count; ++k) {
    RegionComposition region;
    region.width = 4;
    region.height = 2;
    region.depth = 1;
    region.clutId = 9;
    region.objects = {{1, 0, 0, 0, 0}};
    stream.Pcr(kPcrPid, kOrigin + k * 90000)
        .SubtitlePes(
            kSubtitlePid, kOrigin + k * 90000 + 4500,
            PesDataField({PageCompositionSegment(kPageId, 5, k & 15, 2, {{0, 10, 20}}),
                          RegionCompositionSegment(kPageId, region),
                          ObjectDataFromPixels(kPageId, 1, 2, {{1, 1, 1, 1}, {1, 1, 1, 1}}),
                          EndOfDisplaySetSegment(kPageId)}));
  }
  return stream.PadTo(190000).bytes();
}

struct Pull {
  HRESULT result = 0;
  uint32_t pid = 0;
  int64_t time = 0, pts = 0;
  int visible = 0;
  bool operator==(const Pull&) const = default;
};

// Pulls to the end of the file, time-outs skipped; counts the visible pixels
// of each canvas unless another thread may be drawing on it.
std::vector<Pull> PullAll(IVelmora* object, bool lookAtCanvas = true) {
  std::vector<Pull> all;
  for (int calls = 0; calls < 100000; ++calls) {
    Pull p;
    int64_t clock = 0;
    uint8_t timeout = 0;
    uint8_t* canvas = nullptr;
    int32_t width = 0, height = 0, progress = -2;
    p.result = object->GetNextSubtitle(&p.pid, 0, 0, &p.time, &p.pts, &clock, &timeout, &canvas,
                                       &width, &height, &progress);
    if (p.result == E_FAIL && progress == -2) break;
    if (p.result == E_VELMORA_TIMEOUT) continue;
    if (lookAtCanvas && p.result >= 0 && canvas != nullptr) {
      for (int32_t i = 0; i < width * height; ++i) p.visible += canvas[i * 4 + 3] != 0;
    }
    all.push_back(p);
  }
  return all;
}

class RetrievalRobustness : public ::testing::Test {
 protected:
  void SetUp() override { file_ = std::make_unique<TempFile>("robustness.ts", SubtitleFile(6)); }
  void TearDown() override { component::FailAllocationAfter(-1); }
  HRESULT Open(ComPtr<IVelmora>& object) {
    const HRESULT created = CreateVelmora(object);
    if (created != S_OK) return created;
    const HRESULT opened = object->OpenFile(Wide(Utf16(file_->path())));
    if (opened != S_OK) return opened;
    return object->Analyze();
  }
  // What one thread alone gets from the file.
  std::vector<Pull> Reference() {
    ComPtr<IVelmora> object;
    EXPECT_EQ(Open(object), S_OK);
    EXPECT_EQ(object->SelectSubtitleStream(kSubtitlePid, 0, 0, 0, 0, 1), S_OK);
    return PullAll(object.get());
  }
  std::unique_ptr<TempFile> file_;
};

// A source that reads like a slow disk: packets from `slowFrom` on take
// `delayMs` each, `slowCount` of them; it counts the packets it gave.
class SlowSource final : public component::IPacketSource {
 public:
  SlowSource(Bytes bytes, int slowFrom, int slowCount, int delayMs)
      : inner_(std::move(bytes), 7 * 188),
        slowFrom_(slowFrom),
        slowCount_(slowCount),
        delayMs_(delayMs) {}
  HRESULT Analyze(ts::CTsParser& parser) override { return inner_.Analyze(parser); }
  component::PacketStatus NextPacket(const uint8_t** packet, uint32_t waitMs) override {
    if (given_ >= slowFrom_ && given_ < slowFrom_ + slowCount_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_));
    }
    const component::PacketStatus status = inner_.NextPacket(packet, waitMs);
    if (status == component::PacketStatus::kPacket) ++given_;
    return status;
  }
  void Rewind() override {
    inner_.Rewind();
    given_ = 0;
  }
  int32_t Progress() const override { return given_; }
  bool IsLive() const override { return false; }

 private:
  FakePacketSource inner_;
  int slowFrom_, slowCount_, delayMs_;
  int given_ = 0;
};

// A call that has read for more than its time limit (3 s) gives the host
// back control with E_VELMORA_TIMEOUT and the progress, and writes nothing
// else; the next call goes on where it stopped, so that nothing is lost.
TEST(RetrievalTimeLimit, ASlowSourceEndsTheCallInTimeAndLosesNothing) {
  StreamBuilder stream;
  stream.Pat({{1, kPmtPid}})
      .Pmt(kPmtPid, 1, kPcrPid,
           {{0x06, kSubtitlePid, SubtitlingDescriptor({{"eng", 0x10, kPageId, kPageId}})}});
  RegionComposition region;
  region.width = 4;
  region.height = 2;
  region.depth = 1;
  region.clutId = 9;
  region.objects = {{1, 0, 0, 0, 0}};
  const Bytes drawn =
      PesDataField({PageCompositionSegment(kPageId, 5, 0, 2, {{0, 10, 20}}),
                    RegionCompositionSegment(kPageId, region),
                    ObjectDataFromPixels(kPageId, 1, 2, {{1, 1, 1, 1}, {1, 1, 1, 1}}),
                    EndOfDisplaySetSegment(kPageId)});
  // The second display set spans about 90 packets: a stuffing segment of
  // another page ahead of the same segments.
  Bytes longField = PesDataField({Segment(0xFF, 7, Bytes(16000, 0x00))});
  longField.resize(longField.size() - 1);
  longField.insert(longField.end(), drawn.begin() + 2, drawn.end());
  stream.Pcr(kPcrPid, kOrigin)
      .SubtitlePes(kSubtitlePid, kOrigin + 4500, drawn)
      .Pcr(kPcrPid, kOrigin + 90000)
      .SubtitlePes(kSubtitlePid, kOrigin + 94500, longField)
      .Pcr(kPcrPid, kOrigin + 180000);
  const Bytes bytes = stream.bytes();

  // Reference: the same bytes read at full speed.
  ComPtr<IVelmora> fast;
  ASSERT_EQ(CreateWithFakeSource(fast, bytes, 7 * 188), S_OK);
  ASSERT_EQ(fast->Analyze(), S_OK);
  ASSERT_EQ(fast->SelectSubtitleStream(kSubtitlePid, 0, 0, 0, 0, 1), S_OK);
  const std::vector<Pull> reference = PullAll(fast.get());
  ASSERT_EQ(reference.size(), 2u);
  ASSERT_EQ(reference[1].visible, 8);

  // From the fifth packet on, right after the first display set, 70 packets
  // take 60 ms each: more than 3 s have passed when the next call has read
  // 64 of them, inside the second display set.
  ComPtr<IVelmora> slow;
  ASSERT_EQ(component::CVelmoraObj::Create(IID_IVelmora, slow.out()), S_OK);
  auto* inner = static_cast<component::CVelmoraObj*>(slow.get());
  ASSERT_EQ(inner->UseSource(std::make_unique<SlowSource>(bytes, 4, 70, 60)), S_OK);
  ASSERT_EQ(slow->Analyze(), S_OK);
  ASSERT_EQ(slow->SelectSubtitleStream(kSubtitlePid, 0, 0, 0, 0, 1), S_OK);
  Pull first;
  int64_t clock = 0;
  uint8_t timeout = 0;
  uint8_t* canvas = nullptr;
  int32_t width = 0, height = 0, progress = -7;
  first.result = slow->GetNextSubtitle(&first.pid, 0, 0, &first.time, &first.pts, &clock, &timeout,
                                       &canvas, &width, &height, &progress);
  ASSERT_GE(first.result, 0);
  ASSERT_EQ(first.pts, reference[0].pts);
  // The call that meets the slow packets.
  Pull late;
  late.pid = 0xDEADBEEF;
  late.pts = 0x5A5A;
  progress = -7;
  const auto before = std::chrono::steady_clock::now();
  late.result = slow->GetNextSubtitle(&late.pid, 0, 0, &late.time, &late.pts, &clock, &timeout,
                                      &canvas, &width, &height, &progress);
  const auto took = std::chrono::steady_clock::now() - before;
  EXPECT_EQ(late.result, E_VELMORA_TIMEOUT);
  EXPECT_GT(progress, 20);  // the packets read so far
  EXPECT_EQ(late.pid, 0xDEADBEEFu);
  EXPECT_EQ(late.pts, 0x5A5A);
  EXPECT_LT(took, std::chrono::seconds(5)) << "the call ran on past its limit";
  // The rest comes out as at full speed.
  const std::vector<Pull> rest = PullAll(slow.get());
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0], reference[1]);
}

// Each allocation SelectSubtitleStream makes, failed in turn: the call
// answers E_OUTOFMEMORY and leaves no half-made selection behind; once memory
// is there again, selecting works as on a fresh object.
class SelectAllocationFailure : public RetrievalRobustness,
                                public ::testing::WithParamInterface<int> {};

TEST_P(SelectAllocationFailure, AnswersOutOfMemoryAndLeavesNothingBehind) {
  const std::vector<Pull> reference = Reference();
  ASSERT_EQ(reference.size(), 6u);
  ComPtr<IVelmora> object;
  ASSERT_EQ(Open(object), S_OK);
  component::FailAllocationAfter(GetParam());
  EXPECT_EQ(object->SelectSubtitleStream(kSubtitlePid, 0, 0, 0, 0, 1), E_OUTOFMEMORY);
  component::FailAllocationAfter(-1);
  EXPECT_TRUE(PullAll(object.get()).empty()) << "a failed selection yields subtitles";
  ASSERT_EQ(object->Rewind(), S_OK);
  ASSERT_EQ(object->SelectSubtitleStream(kSubtitlePid, 0, 0, 0, 0, 1), S_OK);
  EXPECT_EQ(PullAll(object.get()), reference);
}

INSTANTIATE_TEST_SUITE_P(EachAllocation, SelectAllocationFailure, ::testing::Values(0, 1),
                         [](const auto& row) { return "Allocation" + std::to_string(row.param); });

// A host may pull on two threads while a third asks about the stream: every
// call is served whole, so each display set goes to exactly one puller, in
// order, and the two together get what one thread alone gets.
TEST_F(RetrievalRobustness, ThreadsSharingAnObjectEachGetWholeAnswers) {
  std::vector<Pull> reference = Reference();
  ASSERT_EQ(reference.size(), 6u);
  // The canvas is the object's and the other puller may draw on it before
  // this one looks: only the answers are compared.
  for (Pull& p : reference) p.visible = 0;
  for (int pass = 0; pass < 20; ++pass) {
    SCOPED_TRACE("pass " + std::to_string(pass));
    ComPtr<IVelmora> object;
    ASSERT_EQ(Open(object), S_OK);
    ASSERT_EQ(object->SelectSubtitleStream(kSubtitlePid, 0, 0, 0, 0, 1), S_OK);
    std::atomic<bool> done{false};
    std::atomic<int> badAnswers{0};
    std::thread asker([&] {
      while (!done.load()) {
        int64_t clock = 0;
        VelmoraStreamInfo info{};
        uint32_t programs = 0;
        if (object->GetProgramClock(0, &clock) != S_OK) ++badAnswers;
        if (object->GetProgramCount(&programs) != S_OK || programs != 1) ++badAnswers;
        if (object->GetStreamInfo(0, 0, &info) != S_OK || info.pid != kSubtitlePid) ++badAnswers;
        std::this_thread::yield();
      }
    });
    std::vector<Pull> pulled[2];
    std::thread first([&] { pulled[0] = PullAll(object.get(), false); });
    std::thread second([&] { pulled[1] = PullAll(object.get(), false); });
    first.join();
    second.join();
    done = true;
    asker.join();
    std::vector<Pull> together;
    for (const auto& one : pulled) {
      for (size_t i = 1; i < one.size(); ++i) EXPECT_LT(one[i - 1].pts, one[i].pts);
      together.insert(together.end(), one.begin(), one.end());
    }
    std::sort(together.begin(), together.end(),
              [](const Pull& a, const Pull& b) { return a.pts < b.pts; });
    EXPECT_EQ(together, reference);
    EXPECT_EQ(badAnswers.load(), 0);
    if (HasFailure()) break;
  }
}

// Objects share nothing a host can see: two threads, each with its own
// object on the same file, get what one thread alone gets.
TEST_F(RetrievalRobustness, TwoObjectsInTwoThreadsGetWhatOneGetsAlone) {
  const std::vector<Pull> reference = Reference();
  ASSERT_EQ(reference.size(), 6u);
  std::vector<Pull> results[2];
  HRESULT opened[2] = {E_FAIL, E_FAIL};
  auto run = [&](int k) {
    ComPtr<IVelmora> object;
    opened[k] = Open(object);
    if (opened[k] != S_OK) return;
    for (int pass = 0; pass < 20; ++pass) {
      object->Rewind();
      object->SelectSubtitleStream(kSubtitlePid, 0, 0, 0, 0, 1);
      results[k] = PullAll(object.get());
      if (results[k] != reference) return;
    }
  };
  std::thread first(run, 0), second(run, 1);
  first.join();
  second.join();
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(opened[k], S_OK);
    EXPECT_EQ(results[k], reference) << "thread " << k;
  }
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

}  // namespace
}  // namespace velmora::testing
