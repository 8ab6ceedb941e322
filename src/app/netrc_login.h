#pragma once
#include "exec/session.h"

namespace pellux {

/// The login from the netrc file the settings name, for a URL without password: its login,
/// password and account (the account unless acct gave one) go into the URL. A file missing,
/// unreadable or without an entry for the host is said and changes nothing. A file that group
/// or others may read while its entry holds a password (POSIX), or an entry holding a line
/// break, ends the run with exit code 1 before anything is connected.
void takeNetrcLogin(Session& session);

}  // namespace pellux
