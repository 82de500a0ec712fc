// The relay's byte queues: what one descriptor has given, cut into whole
// lines, and what another still has to take. A long line is read into one
// block and handed on in it, not copied; bytes are never cleared first.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace brisel::acp {

/// A growable block of bytes.
class Block {
 public:
  Block() = default;
  Block(Block&& other) noexcept;
  Block& operator=(Block&& other) noexcept;
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  ~Block();

  /// A block holding a copy of `bytes`.
  static Block copyOf(std::string_view bytes);

  char* data() { return data_; }
  const char* data() const { return data_; }
  size_t size() const { return size_; }
  /// Room for at least `more` bytes after the end; false when there is no
  /// memory for them.
  bool reserveMore(size_t more);
  void grow(size_t by) { size_ += by; }
  /// Drops the first `count` bytes.
  void dropFront(size_t count);

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

/// Whole lines waiting for one descriptor, in order.
class Outbox {
 public:
  explicit Outbox(int fd) : fd_(fd) {}

  /// Queues bytes [start, end) of `block`, which the outbox then owns.
  void push(Block block, size_t start, size_t end);
  /// Queues a copy of `line`.
  void push(std::string_view line) { push(Block::copyOf(line), 0, line.size()); }
  /// Queues a whole line of the relay's own (line feed included) where a
  /// line ends: at once between lines, else once the line in passing has
  /// come to its end, so that it never lands inside another.
  void pushOwn(std::string line);

  /// Writes what the descriptor takes now. False once it takes no more
  /// (its reader has gone): what was queued is dropped, and so is all that
  /// comes later.
  bool flush();
  /// Writes everything, waiting as long as the reader takes bytes.
  void drain();
  /// Drops what is queued and all that comes later: the descriptor was
  /// closed, and its number may soon name another.
  void shut() {
    broken_ = true;
    pieces_.clear();
    own_.clear();
    bytes_ = 0;
  }

  size_t bytes() const { return bytes_; }
  bool empty() const { return bytes_ == 0; }
  bool broken() const { return broken_; }
  int fd() const { return fd_; }

 private:
  struct Piece {
    Block block;
    size_t start;
    size_t end;
  };
  int fd_;
  std::deque<Piece> pieces_;
  size_t bytes_ = 0;
  bool broken_ = false;
  bool midLine_ = false;         ///< What was queued last ends inside a line.
  std::deque<std::string> own_;  ///< The relay's lines, waiting for its end.
};

/// What the relay makes of one whole line.
enum class LineFate {
  Pass,  ///< On to the other side.
  Drop,  ///< Not passed on.
  Hold,  ///< Not yet: it and all after it wait in the inbox until judged again.
};

/// What the relay makes of the lines of one side.
class LineJudge {
 public:
  virtual ~LineJudge() = default;
  /// What becomes of a whole line, line feed included.
  virtual LineFate judge(std::string_view line) = 0;
  /// The start of a long line still being read: true when it already shows
  /// that the line passes on whatever follows, so that it need not be held.
  virtual bool passesWhole(std::string_view begun) = 0;
};

/// Bytes read from one descriptor, cut into lines.
class Inbox {
 public:
  explicit Inbox(int fd) : fd_(fd) {}

  /// Reads what the descriptor has. False at its end (or an error).
  bool fill();

  /// Hands every whole line read so far to `judge`, line feed included,
  /// and queues those it passes in `out`; a long line that the judge passes
  /// whole goes on as it is read. At the end of input (`ended`), a last
  /// line without a line feed counts too. A line the judge holds stops the
  /// cut there: it and what follows wait for the next cut, and held()
  /// says so until then.
  void cut(Outbox& out, LineJudge& judge, bool ended);

  /// A line was held by the last cut.
  bool held() const { return held_; }
  /// Bytes read and not yet handed on.
  size_t bytes() const { return block_.size(); }
  int fd() const { return fd_; }

 private:
  int fd_;
  Block block_;
  size_t scanned_ = 0;  ///< Bytes of `block_` known to hold no line feed.
  bool passing_ = false;  ///< The line begun passes on as it is read.
  bool held_ = false;
};

}  // namespace brisel::acp
