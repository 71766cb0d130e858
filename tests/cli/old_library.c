/* Preloaded into wexlor by the end-to-end tests: Wexlor_CreateHandle as a library older than
 * the header answers a creation option it does not know, with status 2. */
#include <stdint.h>

#include "wexlor/wexlor.h"

WexlorStatus Wexlor_CreateHandle(WexlorHandle** handleOut, uint64_t lowWatermark,
                                 uint64_t highWatermark, uint32_t mode) {
    (void)lowWatermark;
    (void)highWatermark;
    (void)mode;
    *handleOut = 0;
    return WEXLOR_INVALID_MODE;
}
