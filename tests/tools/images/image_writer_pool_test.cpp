// The writer pool writes every image it is given under the name it was given,
// with the bytes the encoder gives on the caller's thread, however many
// workers and however small the queue; a failure is reported, the first in
// submission order.
#include "image_writer_pool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "png_writer.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;
using cli::ImageWriterPool;
using cli::SubtitleImage;

// Makes an empty folder of the test's own under the system's temporary directory. The engine is
// seeded once per process and the suffix keeps runs side by side apart; remove_all clears a folder
// of the same name left by an earlier run.
fs::path Folder(const std::string& name) {
  static std::mt19937_64 random{std::random_device{}()};
  const fs::path folder = fs::temp_directory_path() /
                          ("velmora-pool-" + name + "-" + std::to_string(random() % 1000000));
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// A file that cannot be opened gives an empty vector, so a missing image shows up as a mismatch
// with the encoder's bytes.
std::vector<uint8_t> Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Image n differs from every other in size and content.
SubtitleImage Image(int n) {
  SubtitleImage image{n, n, 10 + n % 50, 3 + n % 7, 720, 576, {}};
  image.bgra.resize(static_cast<size_t>(image.width) * image.height * 4);
  // Each value covers 12 bytes, three pixels, and wraps at 256: for n = 1 the first three pixels
  // are all 29 and the next three all 58.
  for (size_t i = 0; i < image.bgra.size(); ++i) image.bgra[i] = uint8_t((i / 12 + n) * 29);
  return image;
}

std::string Name(int n) { return std::to_string(n) + ".png"; }

// With workers at 0 the caller's thread does the writing; the two limits bound the queue by images
// and by bytes.
struct PoolCase {
  std::string description;
  int workers;
  size_t maxQueued;
  size_t maxQueuedBytes;
};

class ImageWriterPoolTest : public ::testing::TestWithParam<PoolCase> {};

TEST_P(ImageWriterPoolTest, WritesEveryImageUnderItsName) {
  const PoolCase& c = GetParam();
  const fs::path folder = Folder(c.description);
  constexpr int kImages = 120;
  std::string error;
  {
    // The block ends the pool's life before the files are read back, and Finish comes first
    // because it is what reports a write that failed.
    ImageWriterPool pool(c.workers, c.maxQueued, c.maxQueuedBytes);
    for (int n = 0; n < kImages; ++n) {
      ASSERT_TRUE(pool.Submit((folder / Name(n)).string(), Image(n)));
    }
    ASSERT_TRUE(pool.Finish(error)) << error;
  }
  cli::PngEncoder encoder;
  std::vector<uint8_t> expected;
  for (int n = 0; n < kImages; ++n) {
    // Image(n) gives the same pixels on each call, so the reference is built anew here instead of
    // keeping a copy of what was submitted.
    ASSERT_TRUE(encoder.Encode(Image(n), expected, error)) << error;
    EXPECT_TRUE(Read(folder / Name(n)) == expected) << Name(n);
  }
  // The count catches extra files, such as a temporary one left behind, which the comparison name
  // by name would miss.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), kImages);
  fs::remove_all(folder);
}

// The largest image is 59 x 9 pixels, 2,124 bytes as BGRA, so sixteen stay far below 1 << 20 and
// the image count is the limit that bites. The smallest is 10 x 3, 120 bytes, so with a limit of
// 100 each image alone is over it and must still be accepted.
INSTANTIATE_TEST_SUITE_P(Pools, ImageWriterPoolTest,
                         ::testing::Values(PoolCase{"OnTheCallersThread", 0, 16, 1 << 20},
                                           PoolCase{"OneWorker", 1, 16, 1 << 20},
                                           PoolCase{"ThreeWorkers", 3, 16, 1 << 20},
                                           PoolCase{"QueueOfOne", 3, 1, 1 << 20},
                                           PoolCase{"ByteLimitBelowOneImage", 2, 16, 100}),
                         [](const auto& row) { return row.param.description; });

// Side tasks prepare in parallel and commit in submission order, each with
// its own image's result.
TEST(ImageWriterPoolTest, SideTasksCommitInSubmissionOrder) {
  for (int workers : {0, 1, 3}) {
    const fs::path folder = Folder("side" + std::to_string(workers));
    std::vector<std::string> committed;  // touched only by commits, one at a time
    std::string error;
    {
      ImageWriterPool pool(workers, 2, 1 << 20);
      for (int n = 0; n < 60; ++n) {
        cli::ImageSideTask side;
        // n is captured by value because a worker may run this after the loop has moved on.
        side.prepare = [n](const SubtitleImage& image, const cli::PaletteView*) {
          // Uneven work, so that later images often finish first.
          std::string text = std::to_string(n) + ":" + std::to_string(image.width);
          // Task 4 spins 80,000 times and task 5 not at all, so 5 can be ready first and must then
          // wait for 4 to commit.
          for (int spin = 0; spin < (n % 5) * 20000; ++spin) text[0] = text[0];
          return text;
        };
        // The reference stays valid because committed is declared outside the pool's block and
        // outlives the pool.
        side.commit = [&committed](const std::string& prepared, std::string&) {
          committed.push_back(prepared);
          return true;
        };
        ASSERT_TRUE(pool.Submit((folder / Name(n)).string(), Image(n), std::move(side)));
      }
      ASSERT_TRUE(pool.Finish(error)) << error;
    }
    ASSERT_EQ(committed.size(), 60u);
    for (int n = 0; n < 60; ++n) {
      EXPECT_EQ(committed[n], std::to_string(n) + ":" + std::to_string(Image(n).width))
          << workers << " workers";
    }
    fs::remove_all(folder);
  }
}

TEST(ImageWriterPoolTest, AFailedCommitIsReported) {
  const fs::path folder = Folder("commitfailure");
  std::string error;
  ImageWriterPool pool(3, 4, 1 << 20);
  for (int n = 0; n < 10; ++n) {
    cli::ImageSideTask side;
    side.prepare = [](const SubtitleImage&, const cli::PaletteView*) { return std::string(); };
    // Each commit sets a text, even one that succeeds, so the exact match below shows that the
    // text kept is that of the commit that returned false.
    side.commit = [n](const std::string&, std::string& why) {
      why = "commit " + std::to_string(n) + " failed";
      return n != 4;
    };
    // The result is not checked, since a Submit after commit 4 has failed may already be refused.
    pool.Submit((folder / Name(n)).string(), Image(n), std::move(side));
  }
  EXPECT_FALSE(pool.Finish(error));
  EXPECT_EQ(error, "commit 4 failed");
  fs::remove_all(folder);
}

// Images 7 and 9 both go to a folder that is never created, so both are bound to fail if tried;
// the error must name 7 even if a worker reaches 9 first.
TEST(ImageWriterPoolTest, ReportsTheFirstFailureInSubmissionOrder) {
  for (int workers : {0, 3}) {
    const fs::path folder = Folder("failure" + std::to_string(workers));
    const fs::path missing = folder / "missing";
    std::string error;
    ImageWriterPool pool(workers, 4, 1 << 20);
    bool accepted = true;
    for (int n = 0; n < 40; ++n) {
      const fs::path path = (n == 7 || n == 9) ? missing / Name(n) : folder / Name(n);
      // Submit stands to the left of && so that it still runs once accepted is false; the other
      // way round, the first refusal would end all later submissions.
      accepted = pool.Submit(path.string(), Image(n)) && accepted;
    }
    // 32 images follow number 7 and the queue holds four, so submitting has to wait for the
    // workers and some later Submit must learn of the failure.
    EXPECT_FALSE(accepted);
    EXPECT_FALSE(pool.Finish(error));
    EXPECT_NE(error.find((missing / Name(7)).string()), std::string::npos) << error;
    // Images before the failure are written.
    for (int n = 0; n < 7; ++n) EXPECT_TRUE(fs::exists(folder / Name(n))) << Name(n);
    fs::remove_all(folder);
  }
}

// The extract loop crops each image into a buffer an earlier image left:
// every image is still written as given, and the pool keeps at most four
// buffers for reuse.
TEST(ImageWriterPoolTest, HandsBackBuffersOfImagesWritten) {
  const fs::path folder = Folder("spare");
  constexpr int kImages = 120;
  std::string error;
  int reused = 0;
  {
    ImageWriterPool pool(3, 4, 1 << 20);
    for (int n = 0; n < kImages; ++n) {
      SubtitleImage image = Image(n);
      std::vector<uint8_t> buffer = pool.SpareBuffer();
      // A capacity of 0 means the pool had no buffer to give; a used one keeps its storage.
      if (buffer.capacity() > 0) ++reused;
      // assign replaces both size and content, so nothing of the earlier, perhaps larger, image
      // remains in this one.
      buffer.assign(image.bgra.begin(), image.bgra.end());
      image.bgra = std::move(buffer);
      ASSERT_TRUE(pool.Submit((folder / Name(n)).string(), std::move(image)));
    }
    ASSERT_TRUE(pool.Finish(error)) << error;
    // After Finish no image is still under way, so emptying the pool counts the buffers it kept.
    // The loop ends because each call takes a buffer out.
    int spare = 0;
    while (pool.SpareBuffer().capacity() > 0) ++spare;
    EXPECT_GE(spare, 1);
    EXPECT_LE(spare, 4);
  }
  EXPECT_GT(reused, 0);
  cli::PngEncoder encoder;
  std::vector<uint8_t> expected;
  for (int n = 0; n < kImages; ++n) {
    ASSERT_TRUE(encoder.Encode(Image(n), expected, error)) << error;
    EXPECT_TRUE(Read(folder / Name(n)) == expected) << Name(n);
  }
  fs::remove_all(folder);
}

}  // namespace
}  // namespace velmora::testing
