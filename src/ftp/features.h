#pragma once
// What a server says it offers in its FEAT reply: the one reader every feature question goes
// through. Pure: it reads reply lines, it never talks to a server.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ftp/ftp_reply.h"
#include "ftp/hash_reply.h"

namespace pellux {

/// One entry of a feature's ";"-separated list ("size*" in MLST): the name
/// without its mark, and whether the mark "*" said it is the current one.
struct FeatureListEntry {
  std::string name;
  bool current = false;
  bool operator==(const FeatureListEntry&) const = default;
};

/// One feature line: its name (upper case; feature names are case-blind) and the text after
/// the first blank, as sent.
struct FeatureLine {
  std::string name;
  std::string arguments;
  bool operator==(const FeatureLine&) const = default;
};

struct Features {
  /// The server answered FEAT with 211; false for a refusal (500, 502) or no reply, when
  /// nothing is known to be offered.
  bool answered = false;
  std::vector<FeatureLine> lines;
  /// MLST: the facts offered, names in lower case (fact names are case-blind), "*" on those
  /// the server sends now.
  bool mlst = false;
  std::vector<FeatureListEntry> mlstFacts;
  /// HASH with its algorithms and its current one, and the X commands (XSHA256, ...).
  HashOffers hashes;
  bool rangStream = false;  ///< RANG STREAM
  bool restStream = false;  ///< REST STREAM
  bool mfmt = false;
  bool mdtm = false;
  bool size = false;
  bool utf8 = false;
  bool epsv = false;
  bool eprt = false;

  /// True when a feature line of this name (case-blind) was sent.
  bool offers(std::string_view feature) const;
  /// The MLST fact (case-blind) is offered / is sent now.
  bool offersFact(std::string_view fact) const;
  bool currentFact(std::string_view fact) const;
  bool operator==(const Features&) const = default;
};

/// Reads a FEAT reply: its code and its lines as the reply reader keeps them (without CR LF).
/// The first and the last line of a multi-line reply are the frame ("211-Features:",
/// "211 End"); every line between them is a feature, with or without its leading blank, and
/// with the reply code in front when a server repeats it there. A code other than 211 answers
/// nothing.
Features readFeatures(std::uint16_t code, const std::vector<std::string>& lines);
/// The same for a reply as the client read it (an invalid reply answers nothing).
Features readFeatures(const FtpReply& reply);

/// A ";"-separated list with "*" marks ("type*;size*;modify;UNIX.mode;"); empty entries (a
/// trailing ";") are left out.
std::vector<FeatureListEntry> readFeatureList(std::string_view text);

}  // namespace pellux
