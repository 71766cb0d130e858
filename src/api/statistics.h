// The counters of a handle as Wexlor_GetStatistics reports them.
#pragma once

#include "api/preprocessing_context.h"
#include "wexlor/wexlor.h"

namespace wexlor {

WexlorStatistics readStatistics(const PreprocessingContext& context) noexcept;

}  // namespace wexlor
