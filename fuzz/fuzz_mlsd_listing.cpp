// MLSD listings: any bytes, fed whole or in pieces, give the same entries, and every entry
// keeps its shape (see listing_checks.h).
#include "listing_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pellux::fuzz::fuzzListing(data, size, pellux::ListingFormat::Mlsd);
  return 0;
}
