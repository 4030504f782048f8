// The index entries of one subtitle stream, kept on disk instead of in
// memory: each entry is appended to an unnamed temporary file as it comes,
// and read back in order whenever subtitles.json, bdn.xml or index.html is
// written. A stream of any length then costs the same memory; only the
// first and the last entries (the BDN's head names their times) and the
// count stay in memory. The file has no name, so a killed run leaves
// nothing of it behind.
#ifndef VELMORA_TOOLS_INDEX_ENTRY_LOG_H
#define VELMORA_TOOLS_INDEX_ENTRY_LOG_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ocr_reader.h"

namespace velmora::cli {

struct IndexEntry {
  int32_t number = 0;  // 1-based within the stream
  std::string file;    // PNG file name, relative to the stream folder
  int64_t startMs = 0;
  int64_t endMs = 0;
  int64_t pts = 0;
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t canvasWidth = 0;
  int32_t canvasHeight = 0;
  uint8_t pageTimeout = 0;
  int32_t flags = 0;
  std::string endReason;
  // The image for the BDN when the canvas is not the video's size: scaled to
  // the video, in the stream folder's bdn/ (empty: the BDN uses file).
  std::string bdnFile;
  int32_t bdnX = 0;
  int32_t bdnY = 0;
  int32_t bdnWidth = 0;
  int32_t bdnHeight = 0;
  bool read = false;           // OCR ran on the image
  std::vector<OcrLine> lines;  // what it read, top to bottom
  int32_t confidence = 0;      // of the whole image, 0 to 100
};

class IndexEntryLog {
 public:
  class Iterator;

  IndexEntryLog() = default;
  IndexEntryLog(IndexEntryLog&& other) noexcept;
  IndexEntryLog& operator=(IndexEntryLog&& other) noexcept;
  // A copy reads the entries into a file of its own.
  IndexEntryLog(const IndexEntryLog& other);
  IndexEntryLog& operator=(const IndexEntryLog&) = delete;
  ~IndexEntryLog();

  // Appends entry. Where no temporary file can be made, or one fails, the
  // entries stay in memory: slower to grow, never lost.
  void push_back(const IndexEntry& entry);
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  const IndexEntry& front() const { return first_; }
  const IndexEntry& back() const { return last_; }

  // The entries in order, read back from the file. Passes may run at once,
  // on different threads; no push_back while one runs.
  Iterator begin() const;
  Iterator end() const;

  class Iterator {
   public:
    const IndexEntry& operator*() const { return entry_; }
    const IndexEntry* operator->() const { return &entry_; }
    Iterator& operator++();
    bool operator==(const Iterator& other) const { return index_ == other.index_; }
    bool operator!=(const Iterator& other) const { return index_ != other.index_; }

   private:
    friend class IndexEntryLog;
    Iterator(const IndexEntryLog* log, size_t index);
    void Load();
    bool Fill(size_t bytes);

    const IndexEntryLog* log_ = nullptr;
    size_t index_ = 0;
    uint64_t fileOffset_ = 0;  // of the next bytes to read into buffer_
    std::vector<char> buffer_;
    size_t at_ = 0;  // next unread byte of buffer_
    IndexEntry entry_;
  };

 private:
  void Spill();

  std::FILE* file_ = nullptr;
  bool fileFailed_ = false;
  uint64_t fileBytes_ = 0;  // entries already in the file
  std::vector<char> tail_;  // entries not yet in the file, after its bytes
  size_t count_ = 0;
  IndexEntry first_;
  IndexEntry last_;
};

}  // namespace velmora::cli

#endif
