#pragma once
// Finds and loads the program's own modules (Linux): shared libraries beside the program or in
// the library folder of its installation, each opened only when a session first needs it.
#include <functional>
#include <string>
#include <string_view>

namespace pellux::platform {

/// Opens `fileName` from the first place it is found and hands its `entryName` symbol to
/// `accept`, which says whether it is a module of this version; a module refused is closed and
/// the next place tried. An accepted module stays loaded for the life of the process. False with
/// the reason in `error` (`what` names the module in it: "The TLS module ... was not found.").
bool loadModule(std::string_view fileName, const char* entryName, std::string_view what,
                const std::function<bool(void* entry)>& accept, std::string& error);

/// The entry table of a module whose entry function takes the table version it is asked for
/// (`const Api* entry(unsigned version)`, nullptr for another version), loaded on the first
/// call and kept for the life of the process; nullptr with the reason in `error`.
template <typename Api>
const Api* moduleTable(std::string_view fileName, const char* entryName, std::string_view what,
                       unsigned version, std::string& error) {
  using Entry = const Api* (*)(unsigned);
  static std::string failure;
  static const Api* const api = [&] {
    const Api* table = nullptr;
    loadModule(
        fileName, entryName, what,
        [&table, version](void* entry) {
          table = reinterpret_cast<Entry>(entry)(version);
          return table != nullptr;
        },
        failure);
    return table;
  }();
  if (api == nullptr) error = failure;
  return api;
}

}  // namespace pellux::platform
