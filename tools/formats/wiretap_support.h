// What the tool needs of libwiretap (Wireshark's capture file library) in one place: its
// headers, its one-time initialisation and its error messages.
#pragma once

#include <wiretap/wtap.h>
#include <wiretap/wtap_opttypes.h>
#include <wsutil/buffer.h>

#include <string>

namespace wexlor_cli {

// Initialises libwiretap once per process (file type and option registries).
void initialiseWiretap();

// libwiretap's message for `err`, with its detail if it gave one; frees `errInfo`.
std::string wiretapMessage(int err, gchar* errInfo);

// True when the block carries at least one option (a comment, flags, a hash, a verdict ...).
bool blockHasOptions(wtap_block_t block);

// The data bytes of a record other than a packet, as its header states them.
uint32_t recordDataLength(const wtap_rec& rec);

}  // namespace wexlor_cli
