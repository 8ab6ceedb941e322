#include "report/console.h"

#include <cstdio>
#include <string>
#include <utility>

#include "report/printable.h"

namespace pellux::console {
namespace {

// Remote names and server texts reach the console inside our own lines; only the line breaks
// are written as they are, and the backspaces of redraw(), which carries none of them.
constexpr std::string_view kKept = "\n";
constexpr std::string_view kKeptInRedraws = "\n\b";

// C stdio rather than iostreams: linking iostreams costs the process its static locale set-up,
// close to a mebibyte of peak memory, for no byte of difference on the console.
// Both per thread: the threads of a parallel list run capture their entries' lines.
thread_local int silenced = 0;
thread_local std::string* captured = nullptr;

void putOut(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void put(std::string_view text) {
  if (captured != nullptr) {
    captured->append(text);
  } else {
    putOut(text);
  }
}

void putShown(std::string_view text) { put(printableKeeping(text, kKept)); }

}  // namespace

void write(std::string_view text) {
  if (silenced == 0) putShown(text);
}

void redraw(std::string_view text) {
  if (silenced == 0) put(printableKeeping(text, kKeptInRedraws));
}

void progress(std::string_view text) {
  if (silenced != 0) return;
  putShown(text);
  flush();
}

// Whole lines are flushed too: the abort handler ends the process without flushing, and a
// console redirected to a file must still hold every line written before the signal.
void line(std::string_view text) {
  if (silenced != 0) return;
  putShown(text);
  put("\n");
  flush();
}

void block(std::string_view text) {
  if (silenced != 0) return;
  put("\n");
  putShown(text);
  put("\n");
  flush();
}

void flush() {
  if (captured == nullptr) std::fflush(stdout);
}

Silence::Silence() { ++silenced; }
Silence::~Silence() { --silenced; }

std::string* captureInto(std::string* target) { return std::exchange(captured, target); }

void writeCaptured(std::string_view shown) {
  putOut(shown);
  std::fflush(stdout);
}

}  // namespace pellux::console
