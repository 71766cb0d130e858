/*
 * Turns the argument vector into a checked Options, or into an exit code that ends the program.
 * CLI11 writes the flags and the two paths straight into the caller's Options, while mode,
 * watermarks, formats and summary style first land as text in an OptionTexts. Once parsing has
 * succeeded, a second step converts those texts and refuses combinations that do not fit together.
 * Mistakes found in either step go to stderr in the same form and end in kExitUsage. Options may
 * be partly filled by then, so a caller should use it only when no exit code came back.
 */
#include "program/command_line.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <limits>
#include <map>

#include "common/tool_error.h"
#include "wexlor/wexlor.h"

namespace wexlor_cli {
namespace {

// What a mode name stands for. Two names may share a library mode number and differ only in ipv6,
// as ip-fragments and ipv4-fragments do, so the number alone does not identify the choice; main
// adds the IPv6 flag to the number when it creates the session.
struct ModeName {
    uint32_t mode;
    bool ipv6;  // collates over IPv6 as well (WEXLOR_COLLATE_IPV6)
};

// The keys are what the user may type and also what ends up in options.modeName for the summary.
// parseMode looks its number forms up here too, so a key renamed here has to be renamed in kNames
// as well.
const std::map<std::string, ModeName> kModeNames = {
    {"someip-tp", {WEXLOR_MODE_SOMEIP_TP, true}},
    {"order", {WEXLOR_MODE_TIME_ORDER, false}},
    {"ip-fragments", {WEXLOR_MODE_IPV4_FRAGMENTS, true}},
    {"ipv4-fragments", {WEXLOR_MODE_IPV4_FRAGMENTS, false}},
};

// A mode by name, or by number 1 to 4 (4 orders only, like 2; 3 is ipv4-fragments).
bool parseMode(const std::string& text, Options& options) {
    // No key is a single digit, so a name and a number can never be mistaken for each other.
    const auto named = kModeNames.find(text);
    if (named != kModeNames.end()) {
        options.mode = named->second.mode;
        options.ipv6 = named->second.ipv6;
        options.modeName = named->first;
        return true;
    }
    // Exactly one character is accepted, so "04", "12" and "+3" are unknown modes. The range check
    // also keeps the index into kNames between 0 and 3.
    if (text.size() == 1 && text[0] >= '1' && text[0] <= '4') {
        // Indexed by the number minus one. For "4" the index is 3, which gives the name order
        // again, while options.mode stays 4 and is passed on as 4.
        static const char* const kNames[] = {"someip-tp", "order", "ipv4-fragments", "order"};
        options.mode = static_cast<uint32_t>(text[0] - '0');
        options.modeName = kNames[options.mode - 1];
        // at() throws for a key the map lacks, so every entry of kNames must exist there. "1"
        // becomes someip-tp with ipv6 true, "3" becomes ipv4-fragments with ipv6 false.
        options.ipv6 = kModeNames.at(options.modeName).ipv6;
        return true;
    }
    // Nothing in options has been changed at this point.
    return false;
}

// The mode numbers, sizes and exit codes in this help text are plain words that no constant feeds,
// so a change to any of them in the code has to be repeated here.
const char* const kFooter = R"(Modes:
  order            (2) order frames by timestamp only; 4 is accepted as the same
  ip-fragments     (3) order, and keep the fragments of each IPv4 or IPv6 UDP datagram
                       together, in offset order, at the time of its first fragment
  ipv4-fragments   (3) the same for IPv4 datagrams alone; 3 is accepted as the same
  someip-tp        (1) order, and keep the segments of each SOME/IP-TP message over IPv4 or
                       IPv6 UDP together; --ipv4-only keeps either collating mode to IPv4
  The library gives every frame out, each with its verdict: released (alone, or in a group),
  or not collated: an earlier copy of a repeated piece, a piece of a group given up (for a
  newer group under the same key, or as expired) or still incomplete at the end, and in
  someip-tp mode a UDP frame without a SOME/IP message. Those are written at their own time;
  --drop-incomplete leaves them out, and --annotate names the verdict in a packet comment.
  The summary counts each verdict.

Order:
  A file comes out in time order, a group at the time of its first piece, frames of equal
  times in the order they became known. Frames that come out of the library later than --low
  allows are put in their place by a second pass over the file. A pipe gets every frame as
  the library gives it out; released frames out of time order there are counted and warned
  about, with the --low that would have placed them.

Watermarks:
  The library keeps back the --low records with the latest timestamps until the end, so a
  frame stamped earlier than frames before it comes out in its place if it comes at most
  that many frames late. It holds at most --high records; a group whose newest piece is more
  than --high records old is given up. The defaults suit real captures; 40000 full-size
  frames are about 60 MB.

Formats:
  capture  every capture format Wireshark reads (pcap, pcapng, compressed, ...), through
           libwiretap. Ethernet frames go to the library as they are; Linux cooked (SLL,
           SLL2) and raw IP frames get a synthetic Ethernet header; frames of other link
           types are wrapped under EtherType 0x88B5 (ordered, never collated). Each frame
           is written back exactly as it was captured.
  pcap     pcap (nanoseconds unless the input has only microseconds); one link type
  pcapng   pcapng with the input's section header, interfaces and comments, each frame
           on its own interface. Default: pcapng for pcapng input, pcap otherwise.
  records  the library's record stream: 48-byte little-endian headers, each followed by
           its frame bytes, back to back; written with the library's continuation flag and
           verdict in recordFlags (bits 4 and 8-11; a record stream's other bits kept) and a
           closing end-of-stream record. From a capture, reserved44 holds the wire length.
  INPUT or OUTPUT '-' is standard input or standard output.

Output is written to a temporary file beside OUTPUT and renamed to OUTPUT when complete; a
failed run leaves no OUTPUT behind (standard output, pipes and devices are written
directly). A file replaced keeps its permissions (and owner where allowed); a symbolic link
keeps pointing at the new file.

Exit codes: 0 done (also when the reader of standard output goes away); 2 wrong command
line; 3 input missing, unreadable or not a capture; 4 input truncated or damaged (what came
before it was processed and written); 5 output cannot be written; 6 the library failed;
128 + N stopped by signal N (130 after Ctrl-C), its temporary files removed.

The wexlor program links libwiretap and is distributed under GPL-2.0-or-later.)";

// A watermark: a whole number from 1 to the largest 64-bit value, digits only (no sign).
std::optional<uint64_t> parseWatermark(const std::string& text) {
    // The largest 64-bit value, 18446744073709551615, has 20 digits, so longer text is refused at
    // once, even when the extra digits are leading zeros.
    if (text.empty() || text.size() > 20) return std::nullopt;
    uint64_t value = 0;
    for (const char c : text) {
        // Signs, spaces, decimal points and hexadecimal prefixes are all refused here.
        if (c < '0' || c > '9') return std::nullopt;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tests for overflow before multiplying, because unsigned arithmetic would wrap silently.
        // With value 1844674407370955161 a further digit 5 gives exactly the maximum and passes;
        // with 6 the bound drops to 1844674407370955160 and the text is refused.
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    // Catches zero in any spelling, such as "000".
    if (value == 0) return std::nullopt;
    return value;
}

// CLI11's own texts, said in the tool's words for the mistakes people make: an option given
// twice, an option without its value.
std::string usageText(const CLI::ParseError& error) {
    // The matching rests on CLI11's wording, an option name, a colon and an explanation. If that
    // wording changes, the cases below no longer match and the user gets CLI11's own text instead.
    const std::string text = error.what();
    const std::size_t colon = text.find(": ");
    const std::string option = colon == std::string::npos ? "" : text.substr(0, colon);
    // The leading dash limits the rewording to named options; messages about INPUT or OUTPUT, or
    // without a colon, pass through unchanged.
    if (!option.empty() && option[0] == '-') {
        if (text.find("At Most") != std::string::npos) {
            return option + " is given more than once; give it once";
        }
        if (text.find("required") != std::string::npos &&
            text.find("missing") != std::string::npos) {
            // Only the two watermarks have a numeric range to name; other options get the short
            // sentence.
            return option + " needs a value" +
                   (option == "--low" || option == "--high"
                        ? ": a whole number from 1 to " +
                              std::to_string(std::numeric_limits<uint64_t>::max())
                        : std::string());
        }
    }
    return text;
}

// The options given as text, checked once the command line is parsed.
struct OptionTexts {
    // The defaults take the same path as typed values, so each must be a text that applyTexts
    // accepts.
    std::string mode = "order";
    std::string inputFormat = "capture";
    std::string outputFormat = "auto";
    std::string stats = "text";
    // The watermark texts start empty, which parseWatermark refuses, so parseCommandLine has to
    // fill them from Options before they are used.
    std::string low;
    std::string high;
};

// CLI11 keeps references to the variables bound here and writes to them while parsing, so options
// and texts must outlive the parse. An option that is not given leaves its variable alone, which
// is how the defaults survive. capture_default_str() reads the variable at the moment it is
// called, so the defaults must already be in place.
void defineOptions(CLI::App& app, Options& options, OptionTexts& texts) {
    app.add_option("-m,--mode", texts.mode,
                   "order, ip-fragments, ipv4-fragments or someip-tp, or 1 to 4")
        ->capture_default_str();
    app.add_flag("--ipv4-only", options.ipv4Only,
                 "collate over IPv4 alone, in mode ip-fragments or someip-tp");
    // Both watermarks are bound as strings, so parseWatermark and not CLI11's number conversion
    // decides what counts as a valid number.
    app.add_option("--low", texts.low, "records kept back until the end: how late a frame may come")
        ->capture_default_str();
    app.add_option(
           "--high", texts.high,
           "records held at most, more than --low: bounds memory; a group whose newest piece is "
           "this many records old is given up")
        ->capture_default_str();
    app.add_flag("--fcs", options.framesHaveFcs,
                 "Ethernet frames end with their 4-byte FCS (capture input; pcapng interfaces "
                 "that say so are read so without it)");
    app.add_option("--input-format", texts.inputFormat, "capture or records")
        ->check(CLI::IsMember({"capture", "records"}))
        ->capture_default_str();
    app.add_option("--output-format", texts.outputFormat,
                   "pcap, pcapng or records; auto: pcapng for pcapng input, pcap otherwise")
        ->check(CLI::IsMember({"auto", "pcap", "pcapng", "records"}))
        ->capture_default_str();
    app.add_flag("--drop-incomplete", options.dropIncomplete,
                 "leave out the frames of a verdict other than released: pieces of groups given "
                 "up or incomplete at the end, replaced repeats, UDP frames without SOME/IP");
    app.add_flag("--annotate", options.annotate,
                 "pcapng output: a packet comment naming the verdict on each of those frames");
    app.add_flag("--restamp", options.restamp,
                 "make output timestamps non-decreasing: a frame stamped earlier than the one "
                 "before it gets that one's time");
    app.add_option("--stats", texts.stats, "the summary on stderr: text or json")
        ->check(CLI::IsMember({"text", "json"}))
        ->capture_default_str();
    app.add_flag("-q,--quiet", options.quiet,
                 "no progress line or text summary (frames given up are still reported)");
    // Names without a dash make positional arguments, filled in the order they are defined: INPUT
    // has to stay before OUTPUT.
    app.add_option("INPUT", options.input, "capture or record stream to read, '-' for stdin")
        ->required();
    app.add_option("OUTPUT", options.output, "file to write, '-' for stdout")->required();
}

// Always returns a value, so a check can report its mistake and stop in one return statement. The
// message should carry no full stop, as the pointer to --help follows it.
std::optional<int> usageError(const std::string& message) {
    std::fprintf(stderr, "wexlor: %s (see wexlor --help)\n", message.c_str());
    return kExitUsage;
}

// Applies the options given as text; a usage error's exit code when one is wrong.
std::optional<int> applyTexts(const OptionTexts& texts, Options& options) {
    // The checks run in a fixed order and stop at the first mistake, so a user sees one message at
    // a time.
    if (!parseMode(texts.mode, options)) {
        return usageError("unknown mode '" + texts.mode +
                          "'; use order, ip-fragments, ipv4-fragments, someip-tp or 1 to 4");
    }
    // Must come after parseMode, which sets ipv6 from the mode table and would undo this. "-m
    // ip-fragments --ipv4-only" ends with ipv6 false while modeName still says ip-fragments; in
    // mode order the flag changes nothing.
    if (options.ipv4Only) options.ipv6 = false;
    const std::optional<uint64_t> low = parseWatermark(texts.low);
    const std::optional<uint64_t> high = parseWatermark(texts.high);
    const std::string range =
        " must be a whole number from 1 to " + std::to_string(std::numeric_limits<uint64_t>::max());
    if (!low) return usageError("--low '" + texts.low + "'" + range);
    if (!high) return usageError("--high '" + texts.high + "'" + range);
    options.lowWatermark = *low;
    options.highWatermark = *high;
    // Equal values are refused too. "--low 40000" alone fails against the default --high of 40000,
    // so raising --low that far means giving --high as well.
    if (options.highWatermark <= options.lowWatermark) {
        return usageError("--high (" + std::to_string(options.highWatermark) +
                          ") must be greater than --low (" + std::to_string(options.lowWatermark) +
                          ")");
    }
    // The IsMember checks have already limited these texts to known words, so the last branch of
    // each conversion stands for the one word left: capture, auto and text.
    options.inputFormat =
        texts.inputFormat == "records" ? InputFormat::kRecords : InputFormat::kCapture;
    options.outputFormat = texts.outputFormat == "records"  ? OutputFormat::kRecords
                           : texts.outputFormat == "pcap"   ? OutputFormat::kPcap
                           : texts.outputFormat == "pcapng" ? OutputFormat::kPcapng
                                                            : OutputFormat::kAuto;
    options.stats = texts.stats == "json" ? StatsFormat::kJson : StatsFormat::kText;
    // Only an explicit request for records is refused; auto passes, as by the help text it settles
    // on pcap or pcapng.
    if (options.restamp && options.outputFormat == OutputFormat::kRecords) {
        return usageError(
            "--restamp applies to pcap and pcapng output; a record stream keeps the timestamps "
            "that order it");
    }
    // Auto is let through because whether the output becomes pcapng depends on the input, which
    // has not been opened yet.
    if (options.annotate && (options.outputFormat == OutputFormat::kPcap ||
                             options.outputFormat == OutputFormat::kRecords)) {
        return usageError("--annotate writes packet comments, which only pcapng output keeps");
    }
    if (options.framesHaveFcs && options.inputFormat == InputFormat::kRecords) {
        return usageError("--fcs applies to capture input; records state frameKind themselves");
    }
    return std::nullopt;
}

}  // namespace

// Defines the options, parses, then hands over to applyTexts. The defaults come from the Options
// passed in, so the caller should pass a freshly constructed one.
std::optional<int> parseCommandLine(int argc, char** argv, Options& options) {
    CLI::App app{
        "Orders the frames of a capture by timestamp through the Wexlor library,\n"
        "keeping fragmented IPv4 datagrams or SOME/IP-TP messages together.",
        "wexlor"};
    app.footer(kFooter);
    app.set_version_flag("--version", std::string("wexlor ") + WEXLOR_VERSION_STRING);

    OptionTexts texts;
    // Has to happen before defineOptions, which copies these texts into the help as the defaults.
    texts.low = std::to_string(options.lowWatermark);
    texts.high = std::to_string(options.highWatermark);
    defineOptions(app, options, texts);

    // CLI11 reports help and version requests as exceptions derived from ParseError, so their
    // handlers must stand before the general one; otherwise --help would end as a usage error.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        // Requested help goes to stdout, where it can be piped, while mistakes go to stderr.
        std::fputs(app.help().c_str(), stdout);
        return kExitSuccess;
    } catch (const CLI::CallForVersion&) {
        std::puts(app.version().c_str());
        return kExitSuccess;
    } catch (const CLI::ParseError& error) {
        std::fprintf(stderr, "wexlor: %s (see wexlor --help)\n", usageText(error).c_str());
        return kExitUsage;
    }

    return applyTexts(texts, options);
}

}  // namespace wexlor_cli
