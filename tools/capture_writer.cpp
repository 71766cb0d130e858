/*
 * Streams records out as a little-endian pcap capture. Construction writes the 24-byte file
 * header, so it comes before any packet; each write call then adds a 16-byte packet header and the
 * frame's bytes. The writer keeps a reference to the output and does not close it, so the output
 * must outlive the writer.
 */
#include "capture_writer.h"

#include <array>
#include <limits>
#include <string>

#include "record_format.h"
#include "tool_error.h"

namespace wexlor_cli {
namespace {

// The pcap file header and packet header, little-endian. The magic number 0xA1B23C4D marks
// nanosecond timestamps.
constexpr uint32_t kNanosecondPcapMagic = 0xA1B23C4D;
constexpr uint32_t kLinkTypeEthernet = 1;
constexpr uint64_t kNanosecondsPerSecond = 1000000000;

}  // namespace

CaptureWriter::CaptureWriter(OutputFile& output, uint32_t snapshotLength,
                             bool wireLengthInReserved44)
    : output_(output), wireLengthInReserved44_(wireLengthInReserved44) {
    // Bytes left at zero are the header's time zone and timestamp accuracy fields.
    std::array<uint8_t, 24> header{};
    storeLittleEndian32(header.data(), kNanosecondPcapMagic);
    header[4] = 2;  // version 2.4
    header[6] = 4;
    storeLittleEndian32(header.data() + 16, snapshotLength);
    storeLittleEndian32(header.data() + 20, kLinkTypeEthernet);
    output_.write(header.data(), header.size());
}

void CaptureWriter::write(const uint8_t* record, const WexlorRecordHeader& header) {
    // The closing record carries no frame, and pcap has no counterpart for it.
    if (isEndOfStream(header)) return;
    const uint64_t seconds = header.timestamp / kNanosecondsPerSecond;
    // The seconds field has 32 bits, so the cast below would wrap past 4294967295. Testing before
    // any write leaves no partial packet behind.
    if (seconds > std::numeric_limits<uint32_t>::max()) {
        throw ToolError(kExitOutput, "cannot write output '" + output_.name() + "': timestamp " +
                                         std::to_string(header.timestamp) +
                                         " ns lies beyond what a pcap file can state");
    }
    std::array<uint8_t, 16> packet{};
    storeLittleEndian32(packet.data(), static_cast<uint32_t>(seconds));
    // A timestamp of 1500000000 ns becomes 1 second and 500000000 here.
    storeLittleEndian32(packet.data() + 4,
                        static_cast<uint32_t>(header.timestamp % kNanosecondsPerSecond));
    storeLittleEndian32(packet.data() + 8, header.dataLength);
    storeLittleEndian32(packet.data() + 12,
                        wireLengthInReserved44_ ? header.reserved44 : header.dataLength);
    output_.write(packet.data(), packet.size());
    output_.write(record + kRecordHeaderSize, header.dataLength);
}

}  // namespace wexlor_cli
