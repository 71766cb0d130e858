#include "formats/wiretap_support.h"

#include <glib.h>
#include <wsutil/wslog.h>

namespace wexlor_cli {

void initialiseWiretap() {
    static const bool initialised = [] {
        // libwiretap's own log goes to stderr; only what is critical belongs there.
        ws_log_init("wexlor", nullptr);
        ws_log_set_level(LOG_LEVEL_CRITICAL);
        wtap_init(FALSE);
        return true;
    }();
    static_cast<void>(initialised);
}

std::string wiretapMessage(int err, gchar* errInfo) {
    std::string message = wtap_strerror(err);
    if (errInfo != nullptr) {
        message += std::string(" (") + errInfo + ")";
        g_free(errInfo);
    }
    return message;
}

bool blockHasOptions(wtap_block_t block) {
    if (block == nullptr) return false;
    bool found = false;
    wtap_block_foreach_option(
        block,
        [](wtap_block_t, guint, wtap_opttype_e, wtap_optval_t*, void* found) -> gboolean {
            *static_cast<bool*>(found) = true;
            return FALSE;  // one is enough
        },
        &found);
    return found;
}

uint32_t recordDataLength(const wtap_rec& rec) {
    switch (rec.rec_type) {
        case REC_TYPE_PACKET:
            return rec.rec_header.packet_header.caplen;
        case REC_TYPE_FT_SPECIFIC_EVENT:
        case REC_TYPE_FT_SPECIFIC_REPORT:
            return rec.rec_header.ft_specific_header.record_len;
        case REC_TYPE_SYSCALL:
            return rec.rec_header.syscall_header.event_filelen;
        case REC_TYPE_SYSTEMD_JOURNAL_EXPORT:
            return rec.rec_header.systemd_journal_export_header.record_len;
        case REC_TYPE_CUSTOM_BLOCK:
            return rec.rec_header.custom_block_header.length;
        default:
            return 0;
    }
}

}  // namespace wexlor_cli
