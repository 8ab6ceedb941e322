#pragma once
// The atomic switch: a get or put writes under the temporary name of its target and renames it
// onto the real name only once the file is complete (and verified), so that the real name never
// shows a half file. This room moves the finished file onto its name and tells the user where
// the data are when it cannot.
#include <optional>
#include <string>

#include "exec/session.h"

namespace pellux {

/// The temporary a transfer writes under: with the switch on, for a whole-file transfer whose
/// target has a temporary form; std::nullopt otherwise (appends are never atomic).
std::optional<std::string> atomicTemporary(const Session& session, bool append,
                                           const std::string& target);

/// Before anything is sent: whether the temporary of the remote name could not go on its
/// command lines. Says so and records it as the failure when it could not.
bool refusesRemoteTemporary(Session& session, const std::string& remote);

/// RNFR/RNTO of the uploaded temporary onto the real name; when RNTO is refused and the
/// target exists, DELE and RNTO again. False (said, and recorded) when the data stay in the
/// temporary.
bool moveUploadIntoPlace(Session& session, const std::string& temporary, const std::string& real);

/// The downloaded temporary onto the real local name in one step, replacing the old file.
bool moveDownloadIntoPlace(Session& session, const std::string& temporary, const std::string& real);

/// After a failed atomic transfer: the line that names where its data so far are kept.
void nameKeptTemporary(Session& session, const std::string& temporary);

}  // namespace pellux
