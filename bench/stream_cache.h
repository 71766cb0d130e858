// The stream of the benchmark that is running, made on first use. Benchmarks run in the order
// they were registered and all cases of one stream are registered together, so one stream in
// memory at a time is enough; the full-size streams take some 780 MB each.
#pragma once

#include "record_stream.h"

namespace wexlor::bench {

const RecordStream& cachedStream(const StreamSpec& shape);

}  // namespace wexlor::bench
