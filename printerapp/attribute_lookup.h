// Attribute look-ups that many threads may make in one message at once.
//
// libcups keeps the cursor of ippFindAttribute and ippFindNextAttribute in
// the message itself. PAPPL 1.3.1 validates every job request against the
// printer's shared driver attributes on the client's own thread, under a
// read lock that lets other validations in, so two jobs validated at the
// same moment could move each other's cursor: one of them then found no
// "media-size-supported" and was answered "Ignoring unsupported media-col
// collection value", printing on the default sheet. The executable stands
// in front of the two look-ups (exported, so that libpappl's calls reach
// them) and lets one thread search at a time. A search takes microseconds
// and calls nothing that waits, so the lock cannot deadlock.
#ifndef RASTEROUT_PRINTERAPP_ATTRIBUTE_LOOKUP_H
#define RASTEROUT_PRINTERAPP_ATTRIBUTE_LOOKUP_H

#include <string>

namespace rasterout::app {

// True when libpappl's look-ups reach the executable's (the link exported
// them); otherwise false with the reason, and the server must not start.
bool AttributeLookupReady(std::string& error);

}  // namespace rasterout::app

#endif  // RASTEROUT_PRINTERAPP_ATTRIBUTE_LOOKUP_H
