/*
 * Turns the description of a run and its counters into what is printed at the end: a report for
 * people, a fuller set of figures as one JSON object, and two warnings that come back empty when
 * there is nothing to warn about. The functions only read their two arguments and return a new
 * string, so they share no state and can be called in any order. The helpers in the unnamed
 * namespace build the phrases and derived figures that the public functions have in common, so
 * that the report and the warnings agree. Two flags steer much of the wording: unreleasedWritten
 * and latePlaced.
 */
#include "run_summary.h"

#include <cstdio>
#include <sstream>
#include <vector>

namespace wexlor_cli {
namespace {

// The rate counts frames read, not frames written. A run too short to measure gives 0, since a
// division by zero would print as inf or nan, which JSON cannot hold.
double framesPerSecond(const RunDescription& run, const RunCounts& counts) {
    return run.seconds > 0 ? static_cast<double>(counts.framesIn) / run.seconds : 0.0;
}

// Rounds to a set number of decimals: fixed(1.5, 3) gives "1.500". The decimal mark follows the C
// locale in force, and the JSON form needs it to be a point.
std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Returns the text with its surrounding quotes. Bytes from 0x80 up pass through unchanged, so the
// result is valid UTF-8 only if the text was.
std::string jsonString(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        // Where char is signed, a byte such as 0xC3 is negative and would pass the test for
        // control characters below; the unsigned copy prevents that.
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

// What became of the frames the library did not give out.
const char* unreleasedFate(const RunCounts& counts) {
    return counts.unreleasedWritten ? "written at their own time" : "not written";
}

// Frames the library accepted and never gave out are known only at the end: an output that
// cannot be read back gets them after the last frame.
const char* heldFate(const RunCounts& counts) {
    // This test comes first because latePlaced says nothing about frames that were not written at
    // all.
    if (!counts.unreleasedWritten) return "not written";
    return counts.latePlaced ? "written at their own time" : "written after the last frame";
}

// The hint that explains why groups stayed incomplete, when the held frames suggest one.
std::string heldHint(const RunCounts& counts) {
    // The hint brings its own leading "; ", so callers append it without a separator and an empty
    // one leaves no trace.
    if (counts.heldCapturedShort == 0) return "";
    return "; " + std::to_string(counts.heldCapturedShort) +
           " of them were captured shorter than their wire length (snapshot length too small)";
}

// What the frames the library accepted and did not give out are. The tool reads no frame, so
// it does not tell these kinds apart; the library gives each reason its own rule.
std::string heldKinds(uint32_t mode) {
    // Every mode other than 1 is described in terms of datagrams.
    const std::string group = mode == 1 ? "message" : "datagram";
    return "pieces of " + group + "s that the library gave up as expired or for a newer " + group +
           " under the same key, or that were incomplete at the end, and earlier copies of "
           "repeated pieces";
}

// The --low that would have placed the late frames in one pass.
uint64_t sufficientLow(const RunDescription& run, const RunCounts& counts) {
    // With --low 100 and a largest lateness of 30, the answer is 130.
    const uint64_t low = run.lowWatermark + counts.largestLateness;
    // An unsigned sum that wrapped is smaller than either operand, so this catches the overflow
    // and gives the largest value instead.
    return low < run.lowWatermark ? UINT64_MAX : low;
}

std::string lowAdvice(const RunDescription& run, const RunCounts& counts) {
    const uint64_t low = sufficientLow(run, counts);
    // The advised value can reach the high watermark of this run: with watermarks 100/120 and a
    // lateness of 30, 130 is past 120, so the reader is told to raise --high too.
    return "--low " + std::to_string(low) +
           (low >= run.highWatermark ? " (with --high above it)" : "") +
           " would have placed them in one pass";
}

std::string lateLine(const RunDescription& run, const RunCounts& counts) {
    std::string line = std::to_string(counts.lateFrames);
    // Without late frames the line is a bare "0": there is no lateness to state and no advice to
    // give.
    if (counts.lateFrames == 0) return line;
    line += " (as many as " + std::to_string(counts.largestLateness) +
            " frames stamped later came out before one of them; ";
    line += counts.latePlaced ? "put in their place by a second pass"
                              : "written where they came: the output is not in time order";
    return line + "; " + lowAdvice(run, counts) + ")";
}

}  // namespace

// The main counts are printed even when 0, with their explanations only when there is something to
// explain. The damage to the input, the reason for stopping and optionsNotKept are not mentioned
// here, only in the JSON form.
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
    text << "  records refused    " << counts.refusedWithoutSomeIp;
    if (counts.refusedWithoutSomeIp != 0) {
        text << " (UDP datagrams without a SOME/IP message; " << unreleasedFate(counts) << ")";
    }
    text << "\n";
    text << "  not given out      " << counts.framesHeld;
    if (counts.framesHeld != 0) {
        text << " frames: " << heldKinds(run.mode) << "; " << heldFate(counts) << heldHint(counts);
    }
    text << "\n";
    if (counts.notWritable != 0) {
        text << "  left out          " << counts.notWritable
             << " (records the output format cannot hold)\n";
    }
    text << "  time               " << fixed(run.seconds, 3) << " s, "
         << fixed(framesPerSecond(run, counts), 0) << " frames/s\n";
    return text.str();
}

std::string formatSummaryJson(const RunDescription& run, const RunCounts& counts) {
    std::ostringstream json;
    // Every key is present in every run, with null for what does not apply, so a consumer need not
    // test for missing keys. sufficientLow is null without late frames, as it would merely repeat
    // the low watermark. inputComplete needs both a finished read and no damage: inputRead alone
    // is also true for an input read up to its damage.
    json << "{\"input\":" << jsonString(run.input) << ",\"output\":" << jsonString(run.output)
         << ",\"mode\":" << jsonString(run.modeName) << ",\"modeNumber\":" << run.mode
         << ",\"lowWatermark\":" << run.lowWatermark << ",\"highWatermark\":" << run.highWatermark
         << ",\"framesIn\":" << counts.framesIn << ",\"outOfOrder\":" << counts.outOfOrder
         << ",\"framesOut\":" << counts.framesOut << ",\"framesReleased\":" << counts.framesReleased
         << ",\"restamped\":" << counts.restamped << ",\"groupsCollated\":" << counts.groupsCollated
         << ",\"framesInGroups\":" << counts.framesInGroups
         << ",\"collatedFrames\":" << counts.collatedFrames
         << ",\"recordsRefused\":" << counts.refusedWithoutSomeIp
         << ",\"refusedReasons\":{\"udpWithoutSomeIp\":" << counts.refusedWithoutSomeIp << "}"
         << ",\"framesHeld\":" << counts.framesHeld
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

// Each kind that occurred adds a clause; the clauses are joined by " and " and share one ending
// that says what became of the frames. All clauses must therefore read well before "were written"
// or "were not written".
std::string formatLossWarning(const RunDescription& run, const RunCounts& counts) {
    std::vector<std::string> clauses;
    if (counts.framesHeld != 0) {
        clauses.push_back(std::to_string(counts.framesHeld) +
                          " frames the library did not give out (" + heldKinds(run.mode) +
                          heldHint(counts) + ")");
    }
    if (counts.refusedWithoutSomeIp != 0) {
        clauses.push_back(
            std::to_string(counts.refusedWithoutSomeIp) +
            " UDP frames too short for a SOME/IP message (ordinary UDP traffic, which "
            "the library refuses in someip-tp mode)");
    }
    if (clauses.empty()) return "";
    std::string text = "wexlor: warning: ";
    for (std::size_t i = 0; i < clauses.size(); ++i) {
        if (i != 0) text += " and ";
        text += clauses[i];
    }
    if (!counts.unreleasedWritten) return text + " were not written\n";
    // With no held frames only refused ones are left, and those go out at their own time even
    // where the output cannot be read back.
    if (counts.latePlaced || counts.framesHeld == 0)
        return text + " were written at their own time\n";
    // Here held frames exist and were not placed by a second pass, so the parenthesis sets them
    // apart from any refused ones in the same sentence.
    return text + " were written (those not given out after the last frame)\n";
}

std::string formatLateWarning(const RunDescription& run, const RunCounts& counts) {
    // Late frames that were put in their place leave the output in order, so they call for no
    // warning; the report still counts them.
    if (counts.latePlaced || counts.lateFrames == 0) return "";
    return "wexlor: warning: " + std::to_string(counts.lateFrames) + " frames were written to " +
           run.output + " out of time order, after as many as " +
           std::to_string(counts.largestLateness) +
           " frames stamped later (an output that cannot be read back gets them where they "
           "come); " +
           lowAdvice(run, counts) + "\n";
}

}  // namespace wexlor_cli
