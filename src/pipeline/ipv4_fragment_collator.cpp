#include "api/preprocessing_context.h"
#include "pipeline/collation_step.h"

namespace wexlor {

CollationOutcome offerIpv4Fragment(PreprocessingContext&, std::unique_ptr<EthernetContainer>&) {
    return CollationOutcome::kPassed;
}

}  // namespace wexlor
