/*
 * Decodes a record's header once and passes it, with the frame bytes standing right behind it, to
 * the factory chosen by the kind number.
 */
#include "support/reference/make_container.h"

#include "support/reference/ethernet_container.h"
#include "support/reference/someip_container.h"

namespace wexlor {

std::unique_ptr<BaseContainer> makeContainer(const uint8_t* record, uint8_t kind, bool ownsCopy) {
    const FrameRecordHeader header = FrameRecordHeader::readFrom(record);
    const uint8_t* frameBytes = record + WEXLOR_RECORD_HEADER_SIZE;
    switch (kind) {
        case kBaseContainerKind:
            return BaseContainer::create(header, frameBytes, ownsCopy);
        case kEthernetContainerKind:
            // Tested before create, which would take dataLength as the frame's length;
            // createEndOfStream stores a null frame pointer and length 0 instead.
            if (header.isEndOfStream()) return EthernetContainer::createEndOfStream(header);
            return EthernetContainer::create(header, frameBytes, ownsCopy);
        case kSomeIpContainerKind:
            return SOMEIPContainer::create(header, frameBytes, ownsCopy);
        default:
            return nullptr;
    }
}

}  // namespace wexlor
