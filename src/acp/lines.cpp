#include "acp/lines.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>
#include <utility>

namespace brisel::acp {

namespace {

/// How much one read asks for: more than a pipe holds.
constexpr size_t kReadBytes = size_t{256} << 10;

/// A line begun is judged once this much of it has come without its end.
constexpr size_t kJudgeBegunBytes = size_t{64} << 10;

/// From this size on, lines read are handed on in the block they were read
/// into rather than copied; below it the block is kept for the next read.
constexpr size_t kHandOnBytes = size_t{1} << 20;

}  // namespace

Block::Block(Block&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

Block& Block::operator=(Block&& other) noexcept {
  if (this != &other) {
    std::free(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

Block::~Block() { std::free(data_); }

Block Block::copyOf(std::string_view bytes) {
  Block block;
  if (!bytes.empty() && block.reserveMore(bytes.size())) {
    std::memcpy(block.data_, bytes.data(), bytes.size());
    block.size_ = bytes.size();
  }
  return block;
}

bool Block::reserveMore(size_t more) {
  if (capacity_ - size_ >= more) return true;
  // Half as much again: a long line costs few copies (realloc moves pages
  // where it can) and little unused room.
  const size_t capacity = std::max(size_ + more, capacity_ + capacity_ / 2);
  char* grown = static_cast<char*>(std::realloc(data_, capacity));
  if (!grown) return false;
  data_ = grown;
  capacity_ = capacity;
  return true;
}

void Block::dropFront(size_t count) {
  count = std::min(count, size_);
  std::memmove(data_, data_ + count, size_ - count);
  size_ -= count;
}

void Outbox::push(Block block, size_t start, size_t end) {
  if (broken_ || end <= start) return;
  midLine_ = block.data()[end - 1] != '\n';
  bytes_ += end - start;
  pieces_.push_back({std::move(block), start, end});
  while (!midLine_ && !own_.empty()) {
    std::string line = std::move(own_.front());
    own_.pop_front();
    pushOwn(std::move(line));
  }
}

void Outbox::pushOwn(std::string line) {
  if (broken_ || line.empty()) return;
  if (midLine_) {
    own_.push_back(std::move(line));
    return;
  }
  bytes_ += line.size();
  pieces_.push_back({Block::copyOf(line), 0, line.size()});
}

bool Outbox::flush() {
  while (!broken_ && !pieces_.empty()) {
    iovec parts[64];
    int count = 0;
    for (auto it = pieces_.begin(); it != pieces_.end() && count < 64; ++it, ++count) {
      parts[count] = {it->block.data() + it->start, it->end - it->start};
    }
    const ssize_t written = ::writev(fd_, parts, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
      shut();
      return false;
    }
    size_t left = static_cast<size_t>(written);
    bytes_ -= left;
    while (left > 0) {
      Piece& piece = pieces_.front();
      const size_t taken = std::min(left, piece.end - piece.start);
      piece.start += taken;
      left -= taken;
      if (piece.start == piece.end) pieces_.pop_front();
    }
  }
  return !broken_;
}

void Outbox::drain() {
  while (flush() && !empty()) {
    pollfd ready{fd_, POLLOUT, 0};
    ::poll(&ready, 1, -1);
  }
}

bool Inbox::fill() {
  if (!block_.reserveMore(kReadBytes)) return false;
  for (;;) {
    const ssize_t got = ::read(fd_, block_.data() + block_.size(), kReadBytes);
    if (got > 0) {
      block_.grow(static_cast<size_t>(got));
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

void Inbox::cut(Outbox& out, LineJudge& judge, bool ended) {
  const size_t size = block_.size();
  size_t lineStart = 0;  // the line being looked at
  size_t runStart = 0;   // the lines passed since the last one dropped
  held_ = false;
  if (passing_) {  // the rest of a line passed whole, up to its line feed
    const void* feed = std::memchr(block_.data(), '\n', size);
    lineStart = scanned_ = feed ? static_cast<size_t>(static_cast<const char*>(feed) - block_.data()) + 1 : size;
    passing_ = feed == nullptr && !ended;
  }
  while (lineStart < size) {
    const void* feed = std::memchr(block_.data() + scanned_, '\n', size - scanned_);
    size_t lineEnd = size;
    if (feed) {
      lineEnd = static_cast<size_t>(static_cast<const char*>(feed) - block_.data()) + 1;
    } else if (!ended) {
      scanned_ = size;
      break;
    }
    const LineFate fate = judge.judge(std::string_view(block_.data() + lineStart, lineEnd - lineStart));
    if (fate == LineFate::Hold) {
      held_ = true;
      scanned_ = lineStart;
      break;
    }
    if (fate == LineFate::Drop) {
      out.push(std::string_view(block_.data() + runStart, lineStart - runStart));
      runStart = lineEnd;
    }
    lineStart = scanned_ = lineEnd;
  }
  // A long line begun that will pass whatever follows goes on now.
  if (!held_ && !ended && size - lineStart >= kJudgeBegunBytes &&
      judge.passesWhole(std::string_view(block_.data() + lineStart, size - lineStart))) {
    passing_ = true;
    lineStart = scanned_ = size;
  }
  if (lineStart == 0) return;
  // A long run passed goes on in this block when it is the larger part;
  // the rest, a line begun, starts a block of its own.
  const size_t rest = size - lineStart;
  if (lineStart - runStart >= kHandOnBytes && lineStart - runStart >= rest) {
    Block begun = Block::copyOf(std::string_view(block_.data() + lineStart, rest));
    out.push(std::move(block_), runStart, lineStart);
    block_ = std::move(begun);
  } else {
    out.push(std::string_view(block_.data() + runStart, lineStart - runStart));
    block_.dropFront(lineStart);
  }
  scanned_ -= lineStart;
}

}  // namespace brisel::acp
