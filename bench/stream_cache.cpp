#include "stream_cache.h"

#include <memory>
#include <string>

namespace wexlor::bench {

const RecordStream& cachedStream(const StreamSpec& shape) {
    static std::string name;
    static std::unique_ptr<RecordStream> stream;
    const std::string wanted = streamName(shape);
    if (stream == nullptr || name != wanted) {
        stream.reset();  // release the old one before making the next
        stream = std::make_unique<RecordStream>(makeStream(shape));
        name = wanted;
    }
    return *stream;
}

}  // namespace wexlor::bench
