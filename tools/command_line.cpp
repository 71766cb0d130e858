/*
 * Turns the program's arguments into a filled Options, or into an exit code when the run should
 * end at once. CLI11 stores plain values straight into the options, while the mode and the format
 * choices land in local strings that are translated after parsing. Checks that CLI11 is not given,
 * such as how the two watermarks relate, follow the parse. Help and version text go to stdout, and
 * usage errors go to stderr as one line.
 */
#include "command_line.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <map>

#include "tool_error.h"
#include "wexlor/wexlor.h"

namespace wexlor_cli {
namespace {

const std::map<std::string, uint32_t> kModeNames = {
    {"someip-tp", kModeSomeIpTp},
    {"order", kModeTimeOrder},
    {"ipv4-fragments", kModeIpv4Fragments},
};

// A mode by name, or by number 1 to 4 (4 orders only, like 2).
bool parseMode(const std::string& text, Options& options) {
    // Names must match exactly. A digit is no key of the map and falls through to the test below;
    // text that fails both leaves the options untouched.
    const auto named = kModeNames.find(text);
    if (named != kModeNames.end()) {
        options.mode = named->second;
        options.modeName = named->first;
        return true;
    }
    // The size test comes first, so empty text is refused before its first character is read, and
    // "12" is refused as a whole.
    if (text.size() == 1 && text[0] >= '1' && text[0] <= '4') {
        options.mode = static_cast<uint32_t>(text[0] - '0');
        // This default stays when no name has the number: "3" finds ipv4-fragments in the loop,
        // while "4" finds nothing and keeps "order", with the mode itself still 4.
        options.modeName = "order";
        for (const auto& [name, number] : kModeNames) {
            if (number == options.mode) options.modeName = name;
        }
        return true;
    }
    return false;
}

// Printed as it stands after the option list in the help, line breaks and indentation included.
// The mode numbers and exit codes are written out by hand, so a change to kModeNames or ExitCode
// has to be repeated here.
const char* const kFooter = R"(Modes:
  order            (2) order frames by timestamp only; 4 is accepted as the same
  ipv4-fragments   (3) order, and keep the fragments of each IPv4 UDP datagram together,
                       in offset order, at the time of its first fragment
  someip-tp        (1) order, and keep the segments of each SOME/IP-TP message together;
                       the library refuses UDP frames that carry no SOME/IP message
  Groups still incomplete at the end are not written; the summary counts their frames.

Watermarks:
  The library keeps back the --low records with the latest timestamps until the end, so a
  frame stamped earlier than frames before it still takes its place if it comes at most that
  many frames late (a datagram or message counts from its first piece). It holds at most
  --high records. The defaults suit real captures; 40000 full-size frames are about 60 MB.

Formats:
  capture  pcap or pcapng with Ethernet link type; timestamps are read in nanoseconds
  pcap     pcap with nanosecond timestamps, Ethernet link type, frames byte for byte
  records  the library's record stream: 48-byte little-endian headers, each followed by
           its frame bytes, back to back; written with kContinuationFlag and a closing
           end-of-stream record. From a capture, reserved44 holds each frame's wire length.
  INPUT or OUTPUT '-' is standard input or standard output.

Output is written to a temporary file beside OUTPUT and renamed to OUTPUT when complete; a
failed run leaves no OUTPUT behind (standard output and devices are written directly).

Exit codes: 0 done; 2 wrong command line; 3 input missing, unreadable, not a capture or not
Ethernet; 4 input truncated or damaged (what came before it was processed and written);
5 output cannot be written; 6 the library failed.)";

}  // namespace

// An empty result means go on with the run. A caller must test whether there is a value, not
// whether it is non-zero, since --help returns a present 0. When a code is returned, the options
// may be only partly filled.
std::optional<int> parseCommandLine(int argc, char** argv, Options& options) {
    CLI::App app{"Orders the frames of a capture by timestamp through the Wexlor library,\n"
                 "keeping fragmented IPv4 datagrams or SOME/IP-TP messages together.",
                 "wexlor"};
    app.footer(kFooter);
    app.set_version_flag("--version", "wexlor " + std::to_string(WEXLOR_VERSION_MAJOR) + "." +
                                          std::to_string(WEXLOR_VERSION_MINOR) + "." +
                                          std::to_string(WEXLOR_VERSION_PATCH));

    // These defaults must be set before the options are added, because capture_default_str reads
    // the variable at that moment for the help text. CLI11 writes to them by reference during
    // parse.
    std::string modeText = "order";
    std::string inputFormat = "capture";
    std::string outputFormat = "pcap";
    std::string stats = "text";
    // No IsMember check here, as both names and digits are accepted; parseMode decides after the
    // parse.
    app.add_option("-m,--mode", modeText, "order, ipv4-fragments or someip-tp, or 1 to 4")
        ->capture_default_str();
    app.add_option("--low", options.lowWatermark,
                   "records kept back until the end: how late a frame may come")
        ->capture_default_str();
    app.add_option("--high", options.highWatermark,
                   "records held at most, more than --low: bounds memory")
        ->capture_default_str();
    app.add_flag("--fcs", options.framesHaveFcs,
                 "captured frames end with their 4-byte FCS (capture input)");
    app.add_option("--input-format", inputFormat, "capture or records")
        ->check(CLI::IsMember({"capture", "records"}))
        ->capture_default_str();
    app.add_option("--output-format", outputFormat, "pcap or records")
        ->check(CLI::IsMember({"pcap", "records"}))
        ->capture_default_str();
    app.add_option("--stats", stats, "the summary on stderr: text or json")
        ->check(CLI::IsMember({"text", "json"}))
        ->capture_default_str();
    app.add_flag("-q,--quiet", options.quiet,
                 "no progress line or text summary (lost frames are still reported)");
    app.add_option("INPUT", options.input, "capture or record stream to read, '-' for stdin")
        ->required();
    app.add_option("OUTPUT", options.output, "file to write, '-' for stdout")->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return kExitSuccess;
    } catch (const CLI::CallForVersion&) {
        std::puts(app.version().c_str());
        return kExitSuccess;
    } catch (const CLI::ParseError& error) {
        std::fprintf(stderr, "wexlor: %s (see wexlor --help)\n", error.what());
        return kExitUsage;
    }

    auto usageError = [](const std::string& message) {
        std::fprintf(stderr, "wexlor: %s (see wexlor --help)\n", message.c_str());
        return kExitUsage;
    };
    if (!parseMode(modeText, options)) {
        return usageError("unknown mode '" + modeText +
                          "'; use order, ipv4-fragments, someip-tp or 1 to 4");
    }
    if (options.lowWatermark == 0) return usageError("--low must be at least 1");
    // Equal values are refused too: --low 1 needs --high 2 or more. Raising --low alone to the
    // default of --high or beyond also ends here.
    if (options.highWatermark <= options.lowWatermark) {
        return usageError("--high (" + std::to_string(options.highWatermark) +
                          ") must be greater than --low (" +
                          std::to_string(options.lowWatermark) + ")");
    }
    // IsMember has already limited each string to two values, so whatever is not the tested word
    // is the other one. A third format would need a change both there and here.
    options.inputFormat = inputFormat == "records" ? InputFormat::kRecords : InputFormat::kCapture;
    options.outputFormat = outputFormat == "records" ? OutputFormat::kRecords : OutputFormat::kPcap;
    options.stats = stats == "json" ? StatsFormat::kJson : StatsFormat::kText;
    // Stands after the translation above because it reads the final input format.
    if (options.framesHaveFcs && options.inputFormat == InputFormat::kRecords) {
        return usageError("--fcs applies to capture input; records state frameKind themselves");
    }
    return std::nullopt;
}

}  // namespace wexlor_cli
