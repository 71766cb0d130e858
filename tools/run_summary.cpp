#include "run_summary.h"

#include <cstdio>
#include <sstream>
#include <vector>

namespace wexlor_cli {
namespace {

double framesPerSecond(const RunDescription& run, const RunCounts& counts) {
    return run.seconds > 0 ? static_cast<double>(counts.framesIn) / run.seconds : 0.0;
}

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string jsonString(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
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

// The hint that explains why groups stayed incomplete, when the held frames suggest one.
std::string heldHint(const RunCounts& counts) {
    std::string hint;
    if (counts.heldCapturedShort != 0) {
        hint += "; " + std::to_string(counts.heldCapturedShort) +
                " of them were captured shorter than their wire length (snapshot length too "
                "small)";
    }
    if (counts.heldFcsSuspect != 0) {
        hint += "; " + std::to_string(counts.heldFcsSuspect) +
                (counts.heldFcsSuspectWithFcs
                     ? " of them leave no room for the FCS that --fcs says they end with (try "
                       "without --fcs)"
                     : " of them end 4 bytes after their IPv4 datagram, as frames with an FCS "
                       "do (try --fcs)");
    }
    return hint;
}

}  // namespace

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
    text << "  records refused    " << counts.refusedWithoutSomeIp;
    if (counts.refusedWithoutSomeIp != 0) {
        text << " (UDP datagrams without a SOME/IP message; " << unreleasedFate(counts) << ")";
    }
    text << "\n";
    text << "  incomplete groups  " << counts.framesHeld;
    if (counts.framesHeld != 0) {
        text << " frames (pieces of groups still incomplete at the end; " << unreleasedFate(counts)
             << heldHint(counts) << ")";
    }
    text << "\n";
    text << "  replaced repeats   " << counts.framesReplaced;
    if (counts.framesReplaced != 0) {
        text << " frames (earlier copies of a piece that came again; " << unreleasedFate(counts)
             << ")";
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
         << ",\"framesReplaced\":" << counts.framesReplaced
         << ",\"heldCapturedShort\":" << counts.heldCapturedShort
         << ",\"heldFcsSuspect\":" << counts.heldFcsSuspect
         << ",\"unreleasedWritten\":" << (counts.unreleasedWritten ? "true" : "false")
         << ",\"notWritable\":" << counts.notWritable
         << ",\"optionsNotKept\":" << counts.optionsNotKept
         << ",\"seconds\":" << fixed(run.seconds, 6)
         << ",\"framesPerSecond\":" << fixed(framesPerSecond(run, counts), 1)
         << ",\"inputComplete\":" << (run.inputDamage ? "false" : "true")
         << ",\"inputDamage\":" << (run.inputDamage ? jsonString(*run.inputDamage) : "null")
         << "}\n";
    return json.str();
}

std::string formatLossWarning(const RunCounts& counts) {
    std::vector<std::string> clauses;
    if (counts.framesHeld != 0) {
        clauses.push_back(std::to_string(counts.framesHeld) +
                          " frames of groups still incomplete at the end" + heldHint(counts));
    }
    if (counts.framesReplaced != 0) {
        clauses.push_back(std::to_string(counts.framesReplaced) +
                          " earlier copies of repeated pieces");
    }
    if (counts.refusedWithoutSomeIp != 0) {
        clauses.push_back(std::to_string(counts.refusedWithoutSomeIp) + " records refused");
    }
    if (clauses.empty()) return "";
    std::string text = "wexlor: warning: ";
    for (std::size_t i = 0; i < clauses.size(); ++i) {
        if (i != 0) text += i + 1 == clauses.size() ? " and " : ", ";
        text += clauses[i];
    }
    return text + (counts.unreleasedWritten ? " were written uncollated, at their own time\n"
                                            : " were not written\n");
}

}  // namespace wexlor_cli
