#include "image_writer_pool.h"

#include <algorithm>
#include <utility>

#include "output_files.h"

namespace velmora::cli {

ImageWriterPool::ImageWriterPool(int workers, size_t maxQueued, size_t maxQueuedBytes,
                                 std::function<void()> startWorker)
    : maxQueued_(std::max<size_t>(maxQueued, 1)), maxQueuedBytes_(maxQueuedBytes) {
  if (workers <= 0 && startWorker) startWorker();
  for (int i = 0; i < workers; ++i) {
    threads_.emplace_back([this, startWorker] { Work(startWorker); });
  }
}

ImageWriterPool::~ImageWriterPool() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stopping_ = true;
  }
  workAvailable_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

int ImageWriterPool::DefaultWorkers(bool reading) {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores <= 1 ? 0 : static_cast<int>(std::min(cores - 1, reading ? 3u : 5u));
}

bool ImageWriterPool::Submit(std::string path, SubtitleImage image, ImageSideTask side) {
  Job job;
  job.path = std::move(path);
  job.image = std::move(image);
  job.side = std::move(side);
  const size_t bytes = job.image.PixelBytes();
  std::unique_lock<std::mutex> hold(mutex_);
  job.sequence = nextSequence_++;
  if (threads_.empty()) {
    hold.unlock();
    Write(job, inlineEncoder_);
    hold.lock();
    return !failed_;
  }
  spaceAvailable_.wait(hold, [&] {
    return queue_.empty() ||
           (queue_.size() < maxQueued_ && queuedBytes_ + bytes <= maxQueuedBytes_);
  });
  queue_.push_back(std::move(job));
  queuedBytes_ += bytes;
  const bool ok = !failed_;
  // A worker at work takes the image when it is done: another is woken only
  // when none works or images wait behind this one. Waking an idle worker
  // for every image cost the decoding thread a system call each.
  const bool wake = busy_ == 0 || queue_.size() > 1;
  hold.unlock();
  if (wake) workAvailable_.notify_one();
  return ok;
}

bool ImageWriterPool::Finish(std::string& error) {
  std::unique_lock<std::mutex> hold(mutex_);
  spaceAvailable_.wait(hold, [&] { return queue_.empty() && busy_ == 0; });
  if (!failed_) return true;
  error = failure_;
  return false;
}

std::vector<uint8_t> ImageWriterPool::SpareBuffer() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (spare_.empty()) return {};
  std::vector<uint8_t> buffer = std::move(spare_.back());
  spare_.pop_back();
  spareBytes_ -= buffer.capacity();
  return buffer;
}

void ImageWriterPool::Work(const std::function<void()>& startWorker) {
  if (startWorker) startWorker();
  PngEncoder encoder;
  std::unique_lock<std::mutex> hold(mutex_);
  for (;;) {
    workAvailable_.wait(hold, [&] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and nothing left to write
    Job job = std::move(queue_.front());
    queue_.pop_front();
    queuedBytes_ -= job.image.PixelBytes();
    ++busy_;
    hold.unlock();
    spaceAvailable_.notify_all();
    Write(job, encoder);
    std::vector<uint8_t> pixels = std::move(job.image.Pixels());
    job = Job{};  // the rest of the job's memory goes back before the next wait
    hold.lock();
    if (spare_.size() < kSpareBuffers && spareBytes_ + pixels.capacity() <= maxQueuedBytes_) {
      spareBytes_ += pixels.capacity();
      spare_.push_back(std::move(pixels));
    }
    --busy_;
    if (queue_.empty() && busy_ == 0) spaceAvailable_.notify_all();
  }
}

void ImageWriterPool::Write(Job& job, PngEncoder& encoder) {
  std::string error;
  // Whole or not at all: an interrupted run or a full disk leaves no image
  // that looks finished.
  const auto writePng = [&](const std::string& path, const SubtitleImage& image) {
    if (!encoder.Write(path, image, error)) Fail(job.sequence, error);
  };
  writePng(job.path, job.image);
  // The reader takes the image in BGRA, as the canvas showed it.
  if (job.side.read) job.side.read(job.image.Indexed() ? InBgra(job.image) : job.image);
  SubtitleImage copy;
  if (job.side.copy) {
    copy = job.side.copy(job.image);
    writePng(job.side.copyPath, copy);
  }
  std::string prepared;
  // The encoder's last image is the one prepared (the copy when there is one).
  if (job.side.prepare) {
    prepared = job.side.prepare(job.side.copy ? copy : job.image, encoder.LastPalette());
  }
  Commit(job.sequence, std::move(job.side.commit), std::move(prepared));
}

void ImageWriterPool::Commit(uint64_t sequence, CommitStep commit, std::string prepared) {
  // A worker whose job is not next leaves its result and goes on to the next
  // image; whoever holds the commits takes every result that is due, in
  // submission order.
  std::unique_lock<std::mutex> hold(mutex_);
  ready_.emplace(sequence, Ready{std::move(commit), std::move(prepared)});
  if (committing_) return;
  committing_ = true;
  while (!ready_.empty() && ready_.begin()->first == committed_) {
    Ready next = std::move(ready_.begin()->second);
    const uint64_t due = ready_.begin()->first;
    ready_.erase(ready_.begin());
    if (next.commit && !failed_) {
      hold.unlock();
      std::string error;
      if (!next.commit(next.prepared, error)) Fail(due, error);
      hold.lock();
    }
    ++committed_;
  }
  committing_ = false;
}

void ImageWriterPool::Fail(uint64_t sequence, const std::string& error) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!failed_ || sequence < failedSequence_) {
    failed_ = true;
    failedSequence_ = sequence;
    failure_ = error;
  }
}

}  // namespace velmora::cli
