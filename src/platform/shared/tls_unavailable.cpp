// The builds without a TLS module (Windows, OS/2) refuse secure sessions.
#include <string>

#include "platform/tls.h"

namespace pellux::platform {

const pellux_tls_api* loadTlsModule(std::string& error) {
  error = "TLS is not available in this build.";
  return nullptr;
}

}  // namespace pellux::platform
