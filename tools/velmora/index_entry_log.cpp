/*
 * Packs index entries into length-prefixed binary records and reads them back in order. push_back
 * adds a record to tail_, and Spill moves the whole tail to a temporary file once enough bytes
 * have gathered, so the log is the file's first fileBytes_ bytes followed by tail_. An Iterator
 * treats the two as one run of bytes: Load decodes one record and calls Fill when its buffer holds
 * too little. An Iterator keeps a pointer to its log, which must stay in place and unchanged
 * during a pass.
 */
#include "index_entry_log.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

namespace velmora::cli {

namespace {

// Entries wait in memory until this many bytes are due, then go to the file
// in one write.
constexpr size_t kSpillBytes = 64 * 1024;

// A log's file has one position: a seek and the read or write after it go
// together, whichever pass (each index file is written on a thread of its
// own) asks.
std::mutex fileAccess;

void PutBytes(std::vector<char>& out, const void* data, size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  out.insert(out.end(), bytes, bytes + size);
}

// Values keep the machine's own byte order and width, which is enough for a file read back by the
// process that wrote it. T comes from the argument, so a field whose type changes needs the same
// change in Deserialise.
template <typename T>
void Put(std::vector<char>& out, T value) {
  PutBytes(out, &value, sizeof value);
}

// A 32-bit length, then the bytes without a terminator: "abc" takes 7 bytes.
void PutText(std::vector<char>& out, const std::string& text) {
  Put(out, static_cast<uint32_t>(text.size()));
  PutBytes(out, text.data(), text.size());
}

// Reads what Put wrote; the record's length was checked before.
class Reader {
 public:
  explicit Reader(const char* data) : data_(data) {}
  template <typename T>
  T Get() {
    T value;
    // Records have no padding, so a value may lie at an unaligned address; memcpy can read it
    // there.
    std::memcpy(&value, data_, sizeof value);
    data_ += sizeof value;
    return value;
  }
  std::string Text() {
    const auto size = Get<uint32_t>();
    std::string text(data_, size);
    data_ += size;
    return text;
  }

 private:
  const char* data_;
};

// Nothing in a record names its fields, so their order must match Deserialise exactly. An entry
// with empty texts and no lines takes 98 bytes; each line adds 13 and the bytes of its two texts.
void Serialise(const IndexEntry& entry, std::vector<char>& out) {
  const size_t start = out.size();
  Put(out, uint32_t{0});  // the record's length, set below
  Put(out, entry.number);
  PutText(out, entry.file);
  Put(out, entry.startMs);
  Put(out, entry.endMs);
  Put(out, entry.pts);
  Put(out, entry.x);
  Put(out, entry.y);
  Put(out, entry.width);
  Put(out, entry.height);
  Put(out, entry.canvasWidth);
  Put(out, entry.canvasHeight);
  Put(out, entry.pageTimeout);
  Put(out, entry.flags);
  PutText(out, entry.endReason);
  PutText(out, entry.bdnFile);
  Put(out, entry.bdnX);
  Put(out, entry.bdnY);
  Put(out, entry.bdnWidth);
  Put(out, entry.bdnHeight);
  Put(out, static_cast<uint8_t>(entry.read));
  Put(out, static_cast<uint32_t>(entry.lines.size()));
  for (const OcrLine& line : entry.lines) {
    PutText(out, line.text);
    Put(out, static_cast<int32_t>(line.confidence));
    Put(out, static_cast<uint8_t>(line.italic));
    PutText(out, line.colour);
  }
  Put(out, entry.confidence);
  // The length counts its own four bytes, so a record's start plus its length is the start of the
  // next.
  const auto length = static_cast<uint32_t>(out.size() - start);
  std::memcpy(out.data() + start, &length, sizeof length);
}

// entry may still hold the record before: each of its fields is assigned, and lines is resized to
// the new count.
void Deserialise(const char* record, IndexEntry& entry) {
  Reader in(record + sizeof(uint32_t));
  entry.number = in.Get<int32_t>();
  entry.file = in.Text();
  entry.startMs = in.Get<int64_t>();
  entry.endMs = in.Get<int64_t>();
  entry.pts = in.Get<int64_t>();
  entry.x = in.Get<int32_t>();
  entry.y = in.Get<int32_t>();
  entry.width = in.Get<int32_t>();
  entry.height = in.Get<int32_t>();
  entry.canvasWidth = in.Get<int32_t>();
  entry.canvasHeight = in.Get<int32_t>();
  entry.pageTimeout = in.Get<uint8_t>();
  entry.flags = in.Get<int32_t>();
  entry.endReason = in.Text();
  entry.bdnFile = in.Text();
  entry.bdnX = in.Get<int32_t>();
  entry.bdnY = in.Get<int32_t>();
  entry.bdnWidth = in.Get<int32_t>();
  entry.bdnHeight = in.Get<int32_t>();
  entry.read = in.Get<uint8_t>() != 0;
  entry.lines.resize(in.Get<uint32_t>());
  for (OcrLine& line : entry.lines) {
    line.text = in.Text();
    line.confidence = in.Get<int32_t>();
    line.italic = in.Get<uint8_t>() != 0;
    line.colour = in.Text();
  }
  entry.confidence = in.Get<int32_t>();
}

}  // namespace

// The source keeps no file and a count of 0, so it cannot close the file it gave away and a pass
// over it ends at once.
IndexEntryLog::IndexEntryLog(IndexEntryLog&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      fileFailed_(other.fileFailed_),
      fileBytes_(std::exchange(other.fileBytes_, 0)),
      tail_(std::move(other.tail_)),
      count_(std::exchange(other.count_, 0)),
      first_(std::move(other.first_)),
      last_(std::move(other.last_)) {}

IndexEntryLog& IndexEntryLog::operator=(IndexEntryLog&& other) noexcept {
  if (this == &other) return *this;
  // The entries held until now are dropped, and closing their temporary file deletes it.
  if (file_ != nullptr) std::fclose(file_);
  file_ = std::exchange(other.file_, nullptr);
  fileFailed_ = other.fileFailed_;
  fileBytes_ = std::exchange(other.fileBytes_, 0);
  tail_ = std::move(other.tail_);
  count_ = std::exchange(other.count_, 0);
  first_ = std::move(other.first_);
  last_ = std::move(other.last_);
  return *this;
}

// Fill lets go of fileAccess before it returns, so the Spill inside push_back can take the same
// mutex while other is being read.
IndexEntryLog::IndexEntryLog(const IndexEntryLog& other) {
  for (const IndexEntry& entry : other) push_back(entry);
}

IndexEntryLog::~IndexEntryLog() {
  if (file_ != nullptr) std::fclose(file_);  // an unnamed file goes with it
}

void IndexEntryLog::push_back(const IndexEntry& entry) {
  Serialise(entry, tail_);
  if (count_ == 0) first_ = entry;
  last_ = entry;
  ++count_;
  // Checked after a whole record is added: the tail may pass the threshold, but no record is split
  // between the file and the tail.
  if (tail_.size() >= kSpillBytes) Spill();
}

void IndexEntryLog::Spill() {
  if (fileFailed_) return;
  if (file_ == nullptr) {
    // Removed by the system as soon as it is made: nothing to clean up,
    // whatever ends the run.
    file_ = std::tmpfile();
    if (file_ == nullptr) {
      fileFailed_ = true;
      return;
    }
    // The log buffers its own writes; reads go straight to its buffer.
    std::setvbuf(file_, nullptr, _IONBF, 0);
  }
  std::lock_guard<std::mutex> hold(fileAccess);
  // Passes move the file's position too, so each write first seeks to the end of the counted
  // bytes. C also asks for a seek when a stream turns from reading to writing.
  if (std::fseek(file_, static_cast<long>(fileBytes_), SEEK_SET) != 0 ||
      std::fwrite(tail_.data(), 1, tail_.size(), file_) != tail_.size()) {
    fileFailed_ = true;  // what did not reach the file stays in memory
    return;
  }
  // The bytes count as filed only after a full write. When one fails, fileBytes_ stays as it was,
  // so passes skip the partly written piece and find its entries in tail_.
  fileBytes_ += tail_.size();
  tail_.clear();
}

IndexEntryLog::Iterator IndexEntryLog::begin() const { return Iterator(this, 0); }

IndexEntryLog::Iterator IndexEntryLog::end() const {
  Iterator it(this, count_);
  return it;
}

// end() passes count_ as the index and so reads nothing. Any other start than 0 would still load
// the first record, since reading begins at offset 0.
IndexEntryLog::Iterator::Iterator(const IndexEntryLog* log, size_t index)
    : log_(log), index_(index) {
  if (index_ < log_->count_) Load();
}

IndexEntryLog::Iterator& IndexEntryLog::Iterator::operator++() {
  ++index_;
  if (index_ < log_->count_) Load();
  return *this;
}

// Brings the unread part of buffer_ up to at least this many bytes, or answers false. Bytes
// already used are dropped first and at_ becomes 0, so a position taken before the call no longer
// holds.
bool IndexEntryLog::Iterator::Fill(size_t bytes) {
  if (at_ > 0) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(at_));
    at_ = 0;
  }
  while (buffer_.size() < bytes) {
    const size_t have = buffer_.size();
    const size_t want = std::max(bytes - have, kSpillBytes);
    if (fileOffset_ < log_->fileBytes_) {
      // With fileBytes_ 70000 and fileOffset_ 65536, at most 4464 bytes come from the file; the
      // next turn of the loop goes on at byte 0 of tail_.
      const size_t take =
          static_cast<size_t>(std::min<uint64_t>(want, log_->fileBytes_ - fileOffset_));
      buffer_.resize(have + take);
      std::unique_lock<std::mutex> hold(fileAccess);
      if (std::fseek(log_->file_, static_cast<long>(fileOffset_), SEEK_SET) != 0 ||
          std::fread(buffer_.data() + have, 1, take, log_->file_) != take) {
        hold.unlock();
        // Takes back the room made for the failed read, so buffer_ holds no bytes that were never
        // read.
        buffer_.resize(have);
        return false;
      }
      fileOffset_ += take;
    } else {
      const size_t from = static_cast<size_t>(fileOffset_ - log_->fileBytes_);
      if (from >= log_->tail_.size()) return false;
      const size_t take = std::min(want, log_->tail_.size() - from);
      buffer_.insert(buffer_.end(), log_->tail_.begin() + static_cast<std::ptrdiff_t>(from),
                     log_->tail_.begin() + static_cast<std::ptrdiff_t>(from + take));
      fileOffset_ += take;
    }
  }
  return true;
}

void IndexEntryLog::Iterator::Load() {
  uint32_t length = 0;
  if (buffer_.size() - at_ < sizeof length && !Fill(sizeof length)) {
    entry_ = IndexEntry{};  // the file was lost under us: an empty entry, not a crash
    return;
  }
  std::memcpy(&length, buffer_.data() + at_, sizeof length);
  // A length below four cannot cover its own field, so it is refused before Deserialise trusts it.
  // A record longer than what is buffered is completed by Fill, whose count includes the four
  // length bytes already there.
  if (length < sizeof length || (buffer_.size() - at_ < length && !Fill(length))) {
    entry_ = IndexEntry{};
    return;
  }
  Deserialise(buffer_.data() + at_, entry_);
  at_ += length;
}

}  // namespace velmora::cli
