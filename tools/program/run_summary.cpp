/*
 * Turns the counts and description of a run into text: a readable summary, a JSON object on one
 * line, and warnings about frames given up or written late. The functions only build strings and
 * main prints them on stderr; an empty string means there is nothing to warn about. Counts by
 * verdict sit in one array whose index is the verdict number, from 0 for released to 5 for UDP
 * frames without SOME/IP. The text summary and the warnings share the same helpers, so both word a
 * loss in the same way.
 */
#include "program/run_summary.h"

#include <cstdio>
#include <sstream>
#include <utility>
#include <vector>

#include "wexlor/wexlor.h"

namespace wexlor_cli {
namespace {

// seconds can be zero when no time was measured, and the rate is then given as 0 rather than as
// infinity, which JSON cannot hold.
double framesPerSecond(const RunDescription& run, const RunCounts& counts) {
    return run.seconds > 0 ? static_cast<double>(counts.framesIn) / run.seconds : 0.0;
}

// Rounds to the given number of decimals, so fixed(2.34567, 3) gives "2.346". Text beyond 63
// characters would be cut, not overrun the buffer.
std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string jsonString(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the test for
        // control characters below; as unsigned values they are copied through unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            quoted += escape;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

// What became of the frames of a verdict other than released.
const char* fate(const RunCounts& counts) {
    return counts.unreleasedWritten ? "written at their own time" : "not written";
}

// The hint that explains why groups stayed incomplete, when the frames given up suggest one.
std::string capturedShortHint(const RunCounts& counts) {
    if (counts.heldCapturedShort == 0) return "";
    return "; " + std::to_string(counts.heldCapturedShort) +
           " of them were captured shorter than their wire length (snapshot length too small)";
}

// The frames given up, by verdict: "3 expired, 2 incomplete at the end".
std::string givenUpKinds(uint32_t mode, const RunCounts& counts) {
    const std::string group = mode == 1 ? "message" : "datagram";
    // The numbers are indices into counts.verdicts. Verdicts 0 and 5 are left out because the
    // callers report them separately or not at all.
    const std::pair<std::size_t, std::string> kinds[] = {
        {1, "earlier copies of a repeated piece"},
        {2, "given up for a newer " + group + " under the same key"},
        {3, "expired"},
        {4, "incomplete at the end"},
    };
    std::string text;
    for (const auto& [verdict, name] : kinds) {
        if (counts.verdicts[verdict] == 0) continue;
        if (!text.empty()) text += ", ";
        text += std::to_string(counts.verdicts[verdict]) + " " + name;
    }
    return text;
}

// The --low that would have placed the late frames in one pass.
uint64_t sufficientLow(const RunDescription& run, const RunCounts& counts) {
    // A frame that came out after 2500 frames stamped later, under --low 10000, would have needed
    // 12500. If the sum wraps it is smaller than the old watermark, and the largest value is
    // returned instead.
    const uint64_t low = run.lowWatermark + counts.largestLateness;
    return low < run.lowWatermark ? UINT64_MAX : low;
}

// The command line insists on --high above --low, so the advice mentions --high once the suggested
// value reaches it. With 10000/40000 and a lateness of 35000 it suggests 45000 and adds the hint.
std::string lowAdvice(const RunDescription& run, const RunCounts& counts) {
    const uint64_t low = sufficientLow(run, counts);
    return "--low " + std::to_string(low) +
           (low >= run.highWatermark ? " (with --high above it)" : "") +
           " would have placed them in one pass";
}

// Gives a bare "0" when no frame was late; otherwise the count, the greatest lateness, what was
// done about it and the advice, all within one pair of parentheses.
std::string lateLine(const RunDescription& run, const RunCounts& counts) {
    std::string line = std::to_string(counts.lateFrames);
    if (counts.lateFrames == 0) return line;
    line += " (as many as " + std::to_string(counts.largestLateness) +
            " frames stamped later came out before one of them; ";
    line += counts.latePlaced ? "put in their place by a second pass"
                              : "written where they came: the output is not in time order";
    return line + "; " + lowAdvice(run, counts) + ")";
}

}  // namespace

// Lines that would say nothing are left out, while the main counts are printed even when they are
// zero.
std::string formatSummaryText(const RunDescription& run, const RunCounts& counts) {
    std::ostringstream text;
    text << "wexlor: " << run.input << " -> " << run.output << ", mode " << run.modeName << " ("
         << run.mode << "), watermarks " << run.lowWatermark << "/" << run.highWatermark << "\n";
    text << "  frames in          " << counts.framesIn << " (" << counts.outOfOrder
         << " out of order)\n";
    text << "  frames out         " << counts.framesOut;
    if (counts.restamped != 0) text << " (" << counts.restamped << " restamped)";
    text << "\n";
    text << "  groups collated    " << counts.groupsCollated << " (" << counts.framesInGroups
         << " frames)\n";
    text << "  late frames        " << lateLine(run, counts) << "\n";
    text << "  given up           " << counts.givenUp();
    if (counts.givenUp() != 0) {
        text << " frames (" << givenUpKinds(run.mode, counts) << "); " << fate(counts)
             << capturedShortHint(counts);
    }
    text << "\n";
    // In someip-tp mode this line appears even at zero; in other modes only if such frames were
    // counted.
    if (run.mode == 1 || counts.verdicts[5] != 0) {
        text << "  without SOME/IP    " << counts.verdicts[5];
        if (counts.verdicts[5] != 0) text << " UDP frames (not collated); " << fate(counts);
        text << "\n";
    }
    if (counts.notWritable != 0) {
        text << "  left out           " << counts.notWritable
             << " (records the output format cannot hold)\n";
    }
    text << "  time               " << fixed(run.seconds, 3) << " s, "
         << fixed(framesPerSecond(run, counts), 0) << " frames/s\n";
    return text.str();
}

// Every key is written on every run, with null where there is no value, so a reader of the object
// need not test for missing keys. The count of verdict 5 appears under three keys, noSomeIp,
// recordsRefused and udpWithoutSomeIp, which must stay equal. inputComplete is true only if the
// input was read to its end and no damage was found.
std::string formatSummaryJson(const RunDescription& run, const RunCounts& counts) {
    std::ostringstream json;
    json << "{\"input\":" << jsonString(run.input) << ",\"output\":" << jsonString(run.output)
         << ",\"mode\":" << jsonString(run.modeName) << ",\"modeNumber\":" << run.mode
         << ",\"lowWatermark\":" << run.lowWatermark << ",\"highWatermark\":" << run.highWatermark
         << ",\"framesIn\":" << counts.framesIn << ",\"outOfOrder\":" << counts.outOfOrder
         << ",\"framesOut\":" << counts.framesOut << ",\"framesReleased\":" << counts.verdicts[0]
         << ",\"restamped\":" << counts.restamped << ",\"groupsCollated\":" << counts.groupsCollated
         << ",\"framesInGroups\":" << counts.framesInGroups
         << ",\"collatedFrames\":" << counts.collatedFrames
         << ",\"verdicts\":{\"released\":" << counts.verdicts[0]
         << ",\"replacedRepeat\":" << counts.verdicts[1] << ",\"displaced\":" << counts.verdicts[2]
         << ",\"expired\":" << counts.verdicts[3] << ",\"openAtEnd\":" << counts.verdicts[4]
         << ",\"noSomeIp\":" << counts.verdicts[5] << "},\"recordsRefused\":" << counts.verdicts[5]
         << ",\"refusedReasons\":{\"udpWithoutSomeIp\":" << counts.verdicts[5] << "}"
         << ",\"framesHeld\":" << counts.givenUp()
         << ",\"heldCapturedShort\":" << counts.heldCapturedShort
         << ",\"lateFrames\":" << counts.lateFrames
         << ",\"largestLateness\":" << counts.largestLateness << ",\"sufficientLow\":"
         << (counts.lateFrames != 0 ? std::to_string(sufficientLow(run, counts)) : "null")
         << ",\"latePlaced\":" << (counts.latePlaced ? "true" : "false")
         << ",\"unreleasedWritten\":" << (counts.unreleasedWritten ? "true" : "false")
         << ",\"notWritable\":" << counts.notWritable
         << ",\"optionsNotKept\":" << counts.optionsNotKept
         << ",\"seconds\":" << fixed(run.seconds, 6)
         << ",\"framesPerSecond\":" << fixed(framesPerSecond(run, counts), 1)
         << ",\"inputComplete\":" << (run.inputRead && !run.inputDamage ? "true" : "false")
         << ",\"inputDamage\":" << (run.inputDamage ? jsonString(*run.inputDamage) : "null")
         << ",\"stopped\":" << (run.stopped ? jsonString(*run.stopped) : "null") << "}\n";
    return json.str();
}

// main prints this in place of the text summary when --quiet is given, so losses are still
// reported.
std::string formatLossWarning(const RunDescription& run, const RunCounts& counts) {
    std::vector<std::string> clauses;
    if (counts.givenUp() != 0) {
        clauses.push_back(std::to_string(counts.givenUp()) + " frames the library gave up (" +
                          givenUpKinds(run.mode, counts) + capturedShortHint(counts) + ")");
    }
    if (counts.verdicts[5] != 0) {
        clauses.push_back(std::to_string(counts.verdicts[5]) +
                          " UDP frames without a SOME/IP message (ordinary UDP traffic, which "
                          "someip-tp mode does not collate)");
    }
    if (clauses.empty()) return "";
    std::string text = "wexlor: warning: ";
    for (std::size_t i = 0; i < clauses.size(); ++i) {
        if (i != 0) text += " and ";
        text += clauses[i];
    }
    // One ending serves both clauses, since unreleasedWritten applies to the run as a whole.
    return text +
           (counts.unreleasedWritten ? " were written at their own time\n" : " were not written\n");
}

std::string formatLateWarning(const RunDescription& run, const RunCounts& counts) {
    // Late frames that a second pass put in place need no warning, as the output is then in order.
    if (counts.latePlaced || counts.lateFrames == 0) return "";
    return "wexlor: warning: " + std::to_string(counts.lateFrames) + " frames were written to " +
           run.output + " out of time order, after as many as " +
           std::to_string(counts.largestLateness) +
           " frames stamped later (an output that cannot be read back gets them where they "
           "come); " +
           lowAdvice(run, counts) + "\n";
}

}  // namespace wexlor_cli
