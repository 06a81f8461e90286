// The one walk over an archive: its entry headers, with the search for the
// next believable header after damage, and the extended records behind the
// end marker, with the comment whose turn it is. It prints nothing and
// decides nothing: it yields what it meets, in the order it meets it, and
// the stub (which prints and expands) and the tool (which lists and tests)
// act on the same events.
//
// It reads through a Source, a file position and four operations:
//
//   dos::Result read(void* into, uint16_t count);  // bytes read, or a DOS error code
//   dos::Result read_text(uint16_t count);         // the same into the comment buffer
//   void seek(uint32_t position);                  // from the start; never tested
//   uint32_t size();                               // the file's length
//
// File positions are unsigned 32-bit, as on DOS.
#pragma once

#include <cstdint>

#include "format/archive.h"
#include "platform/dos.h"

// What a walk over the entry headers meets.
enum class WalkEvent : uint8_t {
  Entry,      // a header was accepted: `header`, whose first byte is at header_position()
  End,        // the end marker: the extended records begin at records_position()
  BadHeader,  // where a header belongs stand bytes that are none; a search byte by byte follows
  Skipped,    // the search found a header `skipped` bytes from the bad one's first byte; Entry or End follows
  CutShort,   // the file ended before a header was found: the walk is over
  ReadError,  // a read failed with the DOS error code `error`: the walk is over
  TooFar,     // the next header would lie past 4 GB: the walk is over
};

template <class Source>
class HeaderWalk {
 public:
  HeaderWalk(Source& source, uint32_t first) : source_(source), next_(first) {}

  // The next thing met. After the walk is over, the same ending again.
  WalkEvent next() {
    switch (state_) {
      case State::Expect: {
        source_.seek(next_);
        resync_position_ = next_ + 1;
        if (!read_header(0, ENTRY_HEADER_SIZE)) return over(WalkEvent::ReadError);
        if (entry_header_passes(header)) return accept();
        skip_start_ = resync_position_;
        state_ = State::Search;
        return WalkEvent::BadHeader;
      }
      case State::Search:
        return search();
      case State::Found:
        return accept();
      case State::Over:
        break;
    }
    return ending_;
  }

  // Where the extended records are read: behind the end marker after End;
  // after any other ending, behind the first byte of the last header tried.
  uint32_t records_position() const { return resync_position_ + 1; }
  uint32_t header_position() const { return resync_position_ - 1; }

  EntryHeader header;     // the one last read
  uint32_t skipped = 0;   // with Skipped
  uint16_t error = 0;     // with ReadError

 private:
  enum class State : uint8_t { Expect, Search, Found, Over };

  // Bytes from..to of the header, the rest of it cleared: a short read
  // leaves the top byte of expanded_size at 0xFF, which fails the test.
  bool read_header(uint16_t from, uint16_t to) {
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&header);
    bytes[0] = from == 0 ? 0 : ENTRY_MARKER;
    for (uint16_t i = 1; i < ENTRY_HEADER_SIZE; ++i) bytes[i] = 0xFF;
    const dos::Result r = source_.read(bytes + from, static_cast<uint16_t>(to - from));
    if (!r.ok) error = r.value;
    return r.ok;
  }

  // One byte per read from the byte behind the bad header's first byte, and
  // back to the byte behind each rejected candidate's marker: every 0x1A is
  // tried, also one inside a rejected candidate's 28 bytes.
  WalkEvent search() {
    source_.seek(resync_position_);
    uint32_t at = resync_position_;
    for (;;) {
      uint8_t byte = 0;
      const dos::Result r = source_.read(&byte, 1);
      if (!r.ok) {
        error = r.value;
        return over(WalkEvent::ReadError);
      }
      if (r.value == 0) return over(WalkEvent::CutShort);
      ++at;
      if (byte != ENTRY_MARKER) continue;
      resync_position_ = at;
      if (!read_header(1, ENTRY_HEADER_SIZE)) return over(WalkEvent::ReadError);
      if (entry_header_passes(header)) {
        skipped = resync_position_ - skip_start_;
        state_ = State::Found;
        return WalkEvent::Skipped;
      }
      source_.seek(resync_position_);
    }
  }

  // The next header is expected right behind this member's data.
  WalkEvent accept() {
    if (header.method == END_OF_ARCHIVE_METHOD) return over(WalkEvent::End);
    const uint32_t first = header_position();
    next_ = first + ENTRY_HEADER_SIZE + get_u32(header.compressed_size);
    state_ = next_ <= first ? State::Over : State::Expect;
    ending_ = WalkEvent::TooFar;
    return WalkEvent::Entry;
  }

  WalkEvent over(WalkEvent ending) {
    state_ = State::Over;
    ending_ = ending;
    return ending;
  }

  Source& source_;
  uint32_t next_;                 // where the next header is expected
  uint32_t resync_position_ = 0;  // one byte behind the first byte of the header being read
  uint32_t skip_start_ = 0;       // resync_position_ of the bad header
  State state_ = State::Expect;
  WalkEvent ending_ = WalkEvent::CutShort;
};

// What the extended records give the comment list.
enum class RecordEvent : uint8_t {
  Comment,    // a comment record: `entry_number`, `data_length`; its text is next in the source
  BadRecord,  // a record without its marker; nothing behind it is taken
  ListEnd,    // the list has ended: a record of type 0, the end of the file, or a bad record searched past
  ReadError,  // a read failed with the DOS error code `error`; the list is not read any further
};

// The comments the stub shows, one pending at a time: a comment for entry N
// waits until the Nth entry's turn, and only then is the list read further.
// Turn 0 is the archive's own comment, before the first member.
template <class Source>
class CommentList {
 public:
  // The list begins at first, right behind the end marker; entry 0's turn
  // comes first.
  void start(Source& source, uint32_t first) {
    source_ = &source;
    position_ = first;
    entry_counter = 0;
    pending_ = searching_ = done_ = false;
  }

  // Reads records until a comment is pending or the list has ended; reports
  // what ended the reading (Comment while one is pending).
  RecordEvent read_next() {
    pending_ = false;
    if (searching_) return search();
    for (;;) {
      resync_position_ = position_ + 1;
      source_->seek(position_);
      const dos::Result r = source_->read(&record_, sizeof record_);
      if (!r.ok) return stop(r.value);
      if (r.value < sizeof record_) return RecordEvent::ListEnd;
      position_ += sizeof record_;
      if (record_.marker != RECORD_MARKER) {
        bad_record = resync_position_ - 1;
        searching_ = true;
        return RecordEvent::BadRecord;
      }
      if (record_.record_type == RECORD_END) return RecordEvent::ListEnd;
      const uint32_t length = get_u32(record_.data_length);
      if (record_.record_type == RECORD_COMMENT) {
        pending_ = true;
        entry_number = get_u16(record_.entry_number);
        data_length = length;
        return RecordEvent::Comment;
      }
      // Another kind of record: skipped by its length, forward only and
      // never past the end of the file.
      const uint32_t next = position_ + length;
      if (next < position_ || next > source_->size()) return RecordEvent::ListEnd;
      position_ = next;
    }
  }

  // Takes the next entry's turn: true when the pending comment is this
  // entry's, whose text is then read with read_text.
  bool turn() {
    const uint16_t taken = entry_counter++;
    return pending_ && taken == entry_number;
  }

  // The next piece of the pending comment's text, at most `most` bytes:
  // the bytes read (0 once the file has ended), or a DOS error code.
  dos::Result read_text(uint16_t most) {
    const uint16_t count = data_length < most ? static_cast<uint16_t>(data_length) : most;
    source_->seek(position_);
    const dos::Result r = source_->read_text(count);
    if (!r.ok) {
      error = r.value;
      pending_ = false;
      done_ = true;
      return r;
    }
    position_ += r.value;
    data_length -= r.value;
    return r;
  }

  // Passes over the rest of the pending comment's text, unshown.
  void skip_text() {
    position_ += data_length;
    data_length = 0;
  }

  // After a read error nothing more is read.
  bool over() const { return done_; }

  uint16_t entry_number;   // of the pending comment
  uint32_t data_length;    // its text bytes still to be read
  uint16_t entry_counter;  // the entry whose turn comes next
  uint16_t error;          // with ReadError
  uint32_t bad_record;     // where the record without a marker began

 private:
  // After a bad record: the search for the next marker runs to the end of
  // the file but takes no record found, so no later comment is shown.
  RecordEvent search() {
    source_->seek(resync_position_);
    uint32_t at = resync_position_;
    for (;;) {
      uint8_t byte = 0;
      dos::Result r = source_->read(&byte, 1);
      if (!r.ok) return stop(r.value);
      if (r.value == 0) return finish();
      ++at;
      if (byte != RECORD_MARKER) continue;
      r = source_->read(&record_.record_type, EXTENDED_RECORD_SIZE - 1);
      if (!r.ok) return stop(r.value);
      if (r.value < EXTENDED_RECORD_SIZE - 1) return finish();
      source_->seek(at);
    }
  }

  RecordEvent finish() {
    searching_ = false;
    done_ = true;
    return RecordEvent::ListEnd;
  }

  RecordEvent stop(uint16_t code) {
    error = code;
    done_ = true;
    return RecordEvent::ReadError;
  }

  Source* source_;
  uint32_t position_;         // of the next record or the pending text
  uint32_t resync_position_;  // one byte behind the first byte of the record last read
  ExtendedRecord record_;
  bool pending_;
  bool searching_;
  bool done_;
};
