#include "run_summary.h"

#include <cstdio>
#include <sstream>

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

}  // namespace

std::string formatSummaryText(const RunDescription& run, const RunCounts& counts) {
    std::ostringstream text;
    text << "wexlor: " << run.input << " -> " << run.output << ", mode " << run.modeName << " ("
         << run.mode << "), watermarks " << run.lowWatermark << "/" << run.highWatermark << "\n";
    text << "  frames in         " << counts.framesIn << "\n";
    text << "  frames out        " << counts.framesOut << "\n";
    text << "  groups collated   " << counts.groupsCollated << " (" << counts.framesInGroups
         << " frames)\n";
    text << "  records refused   " << counts.refusedWithoutSomeIp;
    if (counts.refusedWithoutSomeIp != 0) text << " (UDP datagrams without a SOME/IP message)";
    text << "\n";
    text << "  held, not written " << counts.framesHeld;
    if (counts.framesHeld != 0) text << " (frames of groups still incomplete at the end)";
    text << "\n";
    text << "  time              " << fixed(run.seconds, 3) << " s, "
         << fixed(framesPerSecond(run, counts), 0) << " frames/s\n";
    return text.str();
}

std::string formatSummaryJson(const RunDescription& run, const RunCounts& counts) {
    std::ostringstream json;
    json << "{\"input\":" << jsonString(run.input) << ",\"output\":" << jsonString(run.output)
         << ",\"mode\":" << jsonString(run.modeName) << ",\"modeNumber\":" << run.mode
         << ",\"lowWatermark\":" << run.lowWatermark << ",\"highWatermark\":" << run.highWatermark
         << ",\"framesIn\":" << counts.framesIn << ",\"framesOut\":" << counts.framesOut
         << ",\"groupsCollated\":" << counts.groupsCollated
         << ",\"framesInGroups\":" << counts.framesInGroups
         << ",\"collatedFrames\":" << counts.collatedFrames
         << ",\"recordsRefused\":" << counts.refusedWithoutSomeIp
         << ",\"refusedReasons\":{\"udpWithoutSomeIp\":" << counts.refusedWithoutSomeIp << "}"
         << ",\"framesHeld\":" << counts.framesHeld << ",\"seconds\":" << fixed(run.seconds, 6)
         << ",\"framesPerSecond\":" << fixed(framesPerSecond(run, counts), 1)
         << ",\"inputComplete\":" << (run.inputDamage ? "false" : "true")
         << ",\"inputDamage\":" << (run.inputDamage ? jsonString(*run.inputDamage) : "null")
         << "}\n";
    return json.str();
}

std::string formatLossWarning(const RunCounts& counts) {
    if (counts.framesHeld == 0 && counts.refusedWithoutSomeIp == 0) return "";
    return "wexlor: warning: " + std::to_string(counts.framesHeld) +
           " frames held in incomplete groups and " + std::to_string(counts.refusedWithoutSomeIp) +
           " records refused were not written\n";
}

}  // namespace wexlor_cli
