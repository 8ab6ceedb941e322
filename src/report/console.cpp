#include "report/console.h"

#include <iostream>

namespace pellux::console {

void write(std::string_view text) { std::cout << text; }

void progress(std::string_view text) { std::cout << text << std::flush; }

void line(std::string_view text) { std::cout << text << '\n'; }

void block(std::string_view text) { std::cout << '\n' << text << '\n'; }

void flush() { std::cout.flush(); }

}  // namespace pellux::console
