#include "report/console.h"

#include <iostream>

#include "report/printable.h"

namespace pellux::console {
namespace {

// Remote names and server texts reach the console inside our own lines; only the line breaks
// and the backspaces of the status display and the sleep countdown are written as they are.
constexpr std::string_view kKept = "\n\b";

std::string shown(std::string_view text) { return printableKeeping(text, kKept); }

int silenced = 0;

}  // namespace

void write(std::string_view text) {
  if (silenced == 0) std::cout << shown(text);
}

void progress(std::string_view text) {
  if (silenced == 0) std::cout << shown(text) << std::flush;
}

// Whole lines are flushed too: the abort handler ends the process without flushing, and a
// console redirected to a file must still hold every line written before the signal.
void line(std::string_view text) {
  if (silenced == 0) std::cout << shown(text) << '\n' << std::flush;
}

void block(std::string_view text) {
  if (silenced == 0) std::cout << '\n' << shown(text) << '\n' << std::flush;
}

void flush() { std::cout.flush(); }

Silence::Silence() { ++silenced; }
Silence::~Silence() { --silenced; }

}  // namespace pellux::console
