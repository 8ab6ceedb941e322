// Finds and loads the TLS module (Linux); plain sessions never load it.
#include <string>

#include "platform/shared/module_loader.h"
#include "platform/tls.h"
#include "platform/tls_abi.h"

namespace pellux::platform {

const pellux_tls_api* loadTlsModule(std::string& error) {
  return moduleTable<pellux_tls_api>("pellux_tls.so", kPelluxTlsEntryName, "TLS",
                                     kPelluxTlsAbiVersion, error);
}

}  // namespace pellux::platform
