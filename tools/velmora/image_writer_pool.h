// Encodes and writes subtitle PNGs on a few worker threads while the caller
// goes on decoding. The caller names every file when it submits it, so file
// names and the indexes built from them do not depend on which thread
// finishes first. The queue is bounded in images and in bytes: a slow disk
// holds the decoder back instead of filling memory.
#ifndef VELMORA_TOOLS_IMAGE_WRITER_POOL_H
#define VELMORA_TOOLS_IMAGE_WRITER_POOL_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "png_writer.h"
#include "subtitle_image.h"

namespace velmora::cli {

// More work on an image beside its PNG, on a worker: copy, when set, makes a
// second image from it (the BDN's copy scaled to the video), written as a
// PNG to copyPath; prepare runs in parallel with other images, on the copy
// when there is one, with the exact palette its PNG was written with (null
// when it had none); commit takes prepare's result in submission order (for
// one file that all images append to); read, when set, reads the image's
// text (OCR) on the worker, from the image as shown.
struct ImageSideTask {
  std::function<void(const SubtitleImage&)> read;
  std::function<SubtitleImage(const SubtitleImage&)> copy;
  std::string copyPath;
  std::function<std::string(const SubtitleImage&, const PaletteView*)> prepare;
  std::function<bool(const std::string&, std::string& error)> commit;
};

class ImageWriterPool {
 public:
  // workers 0 writes each image inside Submit. An image larger than
  // maxQueuedBytes is still queued, alone. startWorker, when set, runs on
  // each worker as it starts, before its first image (with workers 0, in
  // the constructor): readers made there are ready when the images come.
  ImageWriterPool(int workers, size_t maxQueued, size_t maxQueuedBytes,
                  std::function<void()> startWorker = {});
  // Waits for the images already submitted.
  ~ImageWriterPool();
  ImageWriterPool(const ImageWriterPool&) = delete;
  ImageWriterPool& operator=(const ImageWriterPool&) = delete;

  // Worker threads for this machine: one fewer than its cores, at most 5.
  // With the canvas indexed and the pixel data decoded faster the workers
  // set the pace on the dense stream: 3 took 0.84 x ffprobe -show_frames, 5
  // took 0.56 x, 7 0.60 x (bench/README.md); more only wait on each other
  // and the output folder. Workers that read text hold OCR engines of tens
  // of MB each: at most 3 of them, as before.
  static int DefaultWorkers(bool reading);

  // Queues image for path (written whole: WriteWholeFile), waiting
  // while the queue is full. Answers false
  // once any image has failed; the images queued still get written.
  bool Submit(std::string path, SubtitleImage image, ImageSideTask side = {});
  // Waits until every submitted image is written. Answers false with the
  // reason of the first failed image in submission order.
  bool Finish(std::string& error);
  // The pixel buffer of an image already written, for the next image to
  // be cropped into (empty when none is spare): memory whose pages are
  // mapped already, where a new buffer of some 100 KB would take a page fault
  // for each page and go back to the system when freed on a worker.
  std::vector<uint8_t> SpareBuffer();

 private:
  struct Job {
    uint64_t sequence = 0;
    std::string path;
    SubtitleImage image;
    ImageSideTask side;
  };

  void Work(const std::function<void()>& startWorker);
  void Write(Job& job, PngEncoder& encoder);
  using CommitStep = std::function<bool(const std::string&, std::string& error)>;
  void Commit(uint64_t sequence, CommitStep commit, std::string prepared);
  void Fail(uint64_t sequence, const std::string& error);

  const size_t maxQueued_;
  const size_t maxQueuedBytes_;
  std::mutex mutex_;
  std::condition_variable workAvailable_;
  std::condition_variable spaceAvailable_;
  std::deque<Job> queue_;
  size_t queuedBytes_ = 0;
  size_t busy_ = 0;  // jobs taken by workers, not yet finished
  uint64_t nextSequence_ = 0;
  // Side results waiting for the ones before them, by sequence; at most one
  // thread commits at a time.
  struct Ready {
    CommitStep commit;
    std::string prepared;
  };
  std::map<uint64_t, Ready> ready_;
  // Buffers of images written, for SpareBuffer; at most kSpareBuffers, of
  // at most maxQueuedBytes_ together.
  static constexpr size_t kSpareBuffers = 4;
  std::vector<std::vector<uint8_t>> spare_;
  size_t spareBytes_ = 0;
  bool committing_ = false;
  uint64_t committed_ = 0;  // jobs whose side task committed, in order
  bool stopping_ = false;
  bool failed_ = false;
  uint64_t failedSequence_ = 0;
  std::string failure_;
  PngEncoder inlineEncoder_;  // for workers == 0
  std::vector<std::thread> threads_;
};

}  // namespace velmora::cli

#endif
