// scripted_ftp_server --root DIR [--port N] [--port-file F] [--address A] [--transcript T]
// Serves DIR with the default dialogue of ScriptedFtpServer on 127.0.0.1 (or on A, e.g.
// ::1), and writes every command line received to T when it stops.
// Prints the port on stdout (and writes it to F) once listening, then serves
// until SIGTERM or SIGINT, or until stdin reaches its end when stdin is a
// pipe or a terminal (so a parent that dies takes the server with it, while
// a background job with stdin from /dev/null keeps running).

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "support/scripted_ftp_server.h"

namespace {

volatile sig_atomic_t stopRequested = 0;

void onSignal(int) { stopRequested = 1; }

struct Arguments {
  std::string root;
  std::uint16_t port = 0;
  std::string portFile;
  std::string address = "127.0.0.1";
  std::string transcript;
};

bool parseArguments(int argc, char** argv, Arguments& arguments) {
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    if (i + 1 >= argc) return false;
    std::string value = argv[++i];
    if (name == "--root") {
      arguments.root = value;
    } else if (name == "--port-file") {
      arguments.portFile = value;
    } else if (name == "--address") {
      arguments.address = value;
    } else if (name == "--transcript") {
      arguments.transcript = value;
    } else if (name == "--port") {
      auto [end, error] =
          std::from_chars(value.data(), value.data() + value.size(), arguments.port);
      if (error != std::errc() || end != value.data() + value.size()) return false;
    } else {
      return false;
    }
  }
  return !arguments.root.empty();
}

bool stdinCanEnd() {
  struct stat status {};
  if (::fstat(0, &status) != 0) return false;
  return S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode) || ::isatty(0);
}

void serveUntilStopped() {
  bool watchStdin = stdinCanEnd();
  while (!stopRequested) {
    pollfd entry{0, POLLIN, 0};
    if (!watchStdin) {
      ::poll(nullptr, 0, 100);
      continue;
    }
    if (::poll(&entry, 1, 100) > 0) {
      char buffer[256];
      if (::read(0, buffer, sizeof buffer) <= 0) return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  Arguments arguments;
  if (!parseArguments(argc, argv, arguments)) {
    std::cerr << "usage: scripted_ftp_server --root DIR [--port N] [--port-file F] [--address A]"
                 " [--transcript T]\n";
    return 1;
  }
  struct sigaction action {};
  action.sa_handler = onSignal;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  pellux::test::ScriptedFtpServer server({.startListening = true,
                                          .rootDirectory = arguments.root,
                                          .port = arguments.port,
                                          .address = arguments.address});
  if (server.port() == 0) {
    std::cerr << "scripted_ftp_server: cannot listen on " << arguments.address << ":"
              << arguments.port << "\n";
    return 1;
  }
  if (!arguments.portFile.empty()) {
    // Written whole under another name first, so a reader never sees half a number.
    std::string temporary = arguments.portFile + ".tmp";
    std::ofstream(temporary) << server.port() << "\n";
    std::rename(temporary.c_str(), arguments.portFile.c_str());
  }
  std::cout << server.port() << std::endl;
  serveUntilStopped();
  server.stop();
  if (!arguments.transcript.empty()) {
    std::ofstream out(arguments.transcript);
    for (const auto& line : server.transcript()) out << line << "\n";
  }
  return 0;
}
