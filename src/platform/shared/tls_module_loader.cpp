// Finds and loads the TLS module (Linux). The module is a shared library beside the program
// or in the library folder of its installation; plain sessions never load it.
#include <dlfcn.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/tls.h"
#include "platform/tls_abi.h"

namespace pellux::platform {
namespace {

constexpr const char* kTlsModuleName = "pellux_tls.so";

std::string programDirectory() {
  char self[4096] = {};
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return {};
  const std::string_view path(self, static_cast<std::size_t>(length));
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

/// Next to the program (the build tree), then the library folder beside its bin folder (any
/// install prefix, a package included), then the folder it was configured to install into.
std::vector<std::string> tlsModuleCandidates() {
  std::vector<std::string> candidates;
  const std::string directory = programDirectory();
  if (!directory.empty()) {
    candidates.push_back(directory + "/" + kTlsModuleName);
    candidates.push_back(directory + "/" PELLUX_TLS_MODULE_RELATIVE_DIR "/" + kTlsModuleName);
  }
  candidates.push_back(std::string(PELLUX_TLS_MODULE_INSTALL_DIR "/") + kTlsModuleName);
  return candidates;
}

const pellux_tls_api* openTlsModule(std::string& error) {
  error = std::string("The TLS module ") + kTlsModuleName + " was not found.";
  for (const std::string& path : tlsModuleCandidates()) {
    if (::access(path.c_str(), R_OK) != 0) continue;
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      const char* why = ::dlerror();
      error = "Cannot load " + path + (why != nullptr ? std::string(": ") + why : "") + ".";
      continue;
    }
    const auto entry =
        reinterpret_cast<pellux_tls_entry_function>(::dlsym(module, kPelluxTlsEntryName));
    const pellux_tls_api* api = entry != nullptr ? entry(kPelluxTlsAbiVersion) : nullptr;
    if (api != nullptr) return api;
    error = "Not a TLS module of this version: " + path + ".";
    ::dlclose(module);
  }
  return nullptr;
}

}  // namespace

const pellux_tls_api* loadTlsModule(std::string& error) {
  // Loaded once and kept for the life of the process.
  static std::string failure;
  static const pellux_tls_api* const api = openTlsModule(failure);
  if (api == nullptr) error = failure;
  return api;
}

}  // namespace pellux::platform
