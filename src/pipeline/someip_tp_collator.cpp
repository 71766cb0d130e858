#include "api/preprocessing_context.h"
#include "pipeline/collation_step.h"

namespace wexlor {

CollationOutcome offerSomeIpSegment(PreprocessingContext&, std::unique_ptr<EthernetContainer>&) {
    return CollationOutcome::kPassed;
}

}  // namespace wexlor
