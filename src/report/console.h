#pragma once
// The two console forms: a block message with a line break before and after, and a progress
// line that ends in "... ", is flushed, and is completed by an outcome word.
#include <string>
#include <string_view>

namespace pellux::console {

/// Writes the text (buffered). Every control character but the line break is shown as \xNN,
/// as in every form here: see report/printable.h.
void write(std::string_view text);
/// Writes our own redraw, its backspaces as they are (buffered): the status display and the
/// sleep countdown, texts that hold nothing from a server.
void redraw(std::string_view text);
/// Writes the text and flushes: progress lines and status redraws.
void progress(std::string_view text);
/// Writes the text and a line break, and flushes.
void line(std::string_view text = {});
/// A line break, the text and a line break, flushed.
void block(std::string_view text);
void flush();

/// While one lives, nothing is written: for exchanges the user did not ask for, whose outcome
/// the caller tells in a line of its own.
class Silence {
 public:
  Silence();
  ~Silence();
  Silence(const Silence&) = delete;
  Silence& operator=(const Silence&) = delete;
};

/// From now on what the calling thread writes is kept in `target`, as the console would show
/// it, instead of being written (nullptr: written again); returns the target before. Silence
/// holds per thread too. See report/output_capture.h.
std::string* captureInto(std::string* target);

/// Writes what a capture kept, as it is, and flushes; a capture of this thread is passed by.
void writeCaptured(std::string_view shown);

}  // namespace pellux::console
