/*
 * Looks for a shared library in a short list of folders and keeps the first one whose entry symbol
 * the caller accepts. The folders come from the running program's own path, with one fixed at
 * build time as the last resort. A candidate that fails to load or is refused overwrites the error
 * text, so the caller gets the latest reason.
 */
#include "platform/shared/module_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <vector>

namespace pellux::platform {
namespace {

// readlink adds no terminating zero, so the returned length bounds the text. /opt/x/bin/app gives
// /opt/x/bin; a failure gives an empty string, which drops both candidates built on it.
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
std::vector<std::string> moduleCandidates(std::string_view fileName) {
  std::vector<std::string> candidates;
  const std::string directory = programDirectory();
  const std::string name(fileName);
  if (!directory.empty()) {
    candidates.push_back(directory + "/" + name);
    candidates.push_back(directory + "/" PELLUX_MODULE_RELATIVE_DIR "/" + name);
  }
  candidates.push_back(PELLUX_MODULE_INSTALL_DIR "/" + name);
  return candidates;
}

}  // namespace

bool loadModule(std::string_view fileName, const char* entryName, std::string_view what,
                const std::function<bool(void* entry)>& accept, std::string& error) {
  error = "The " + std::string(what) + " module " + std::string(fileName) + " was not found.";
  for (const std::string& path : moduleCandidates(fileName)) {
    if (::access(path.c_str(), R_OK) != 0) continue;
    // RTLD_NOW makes an unresolved function fail here, not at a later call.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      const char* why = ::dlerror();
      error = "Cannot load " + path + (why != nullptr ? std::string(": ") + why : "") + ".";
      continue;
    }
    void* entry = ::dlsym(module, entryName);
    if (entry != nullptr && accept(entry)) return true;
    error = "Not a " + std::string(what) + " module of this version: " + path + ".";
    ::dlclose(module);
  }
  return false;
}

}  // namespace pellux::platform
