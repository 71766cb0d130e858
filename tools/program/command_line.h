// The command line: what to read, what to write and how to run the library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "formats/output_writer.h"

namespace wexlor_cli {

// Defaults that suit real captures: the library keeps back the 10,000 latest records, so a
// frame may arrive up to 10,000 frames late (a datagram's last fragment as much after its
// first) and still take its place; at most 40,000 records are held (about 60 MB of
// full-sized frames).
constexpr uint64_t kDefaultLowWatermark = 10000;
constexpr uint64_t kDefaultHighWatermark = 40000;

enum class InputFormat { kCapture, kRecords };
enum class StatsFormat { kText, kJson };

struct Options {
    std::string input;
    std::string output;
    uint32_t mode = 2;
    std::string modeName = "order";
    // The collating mode collates over IPv6 as well (WEXLOR_COLLATE_IPV6): ip-fragments and
    // someip-tp, unless --ipv4-only.
    bool ipv6 = false;
    bool ipv4Only = false;
    uint64_t lowWatermark = kDefaultLowWatermark;
    uint64_t highWatermark = kDefaultHighWatermark;
    bool framesHaveFcs = false;
    InputFormat inputFormat = InputFormat::kCapture;
    OutputFormat outputFormat = OutputFormat::kAuto;
    StatsFormat stats = StatsFormat::kText;
    bool quiet = false;
    // Leave out the frames the library gives out with a verdict other than released, rather
    // than writing them at their own time.
    bool dropIncomplete = false;
    // pcapng: a packet comment naming the verdict on each such frame.
    bool annotate = false;
    // Make the output's timestamps non-decreasing.
    bool restamp = false;
};

// Parses the command line into `options`. Returns an exit code when the program is to stop
// here (after --help or --version: 0; after a usage error, reported on stderr: 2), or nothing
// when it is to run.
std::optional<int> parseCommandLine(int argc, char** argv, Options& options);

}  // namespace wexlor_cli
