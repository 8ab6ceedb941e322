#include "report/console.h"

#include <iostream>

namespace pellux::console {

void write(std::string_view text) { std::cout << text; }

void progress(std::string_view text) { std::cout << text << std::flush; }

// Whole lines are flushed too: the abort handler ends the process without flushing, and a
// console redirected to a file must still hold every line written before the signal.
void line(std::string_view text) { std::cout << text << '\n' << std::flush; }

void block(std::string_view text) { std::cout << '\n' << text << '\n' << std::flush; }

void flush() { std::cout.flush(); }

}  // namespace pellux::console
