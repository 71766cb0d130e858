/*
 * Tracks each record from the moment the library refuses or collates it until it comes out or the
 * stream ends. Copies wait by arrival number, and a second map leads from a piece's identity to
 * its latest copy, so that a repeat can mark the earlier one. A release drops the copy; finish
 * counts and returns what is left, so it must come after the last release.
 */
#include "unreleased_frames.h"

#include <algorithm>

#include "capture_tags.h"
#include "piece_facts.h"
#include "record_format.h"

namespace wexlor_cli {

void UnreleasedFrames::noteRefused(const uint8_t* record, uint64_t span) {
    const WexlorRecordHeader header = decodeRecordHeader(record);
    refused_.push_back(
        {header.timestamp, header.reserved24, std::vector<uint8_t>(record, record + span)});
}

void UnreleasedFrames::noteCollated(const uint8_t* record, uint64_t span) {
    const WexlorRecordHeader header = decodeRecordHeader(record);
    const uint64_t arrival = header.reserved24;
    // Grows by half the old size beyond what is needed, so that rising arrivals seldom reallocate:
    // arrival 1000 with 1000 entries gives 1501.
    if (collated_.size() <= arrival) collated_.resize(arrival + 1 + collated_.size() / 2);
    collated_[arrival] = true;
    Pending pending;
    pending.record.assign(record, record + span);
    const std::optional<std::string> identity =
        pieceIdentity(mode_, record + WEXLOR_RECORD_HEADER_SIZE, header.dataLength);
    if (identity) {
        // A piece seen again while the earlier copy still waits: the library keeps the later
        // one, and the earlier never comes out.
        const auto earlier = latestByIdentity_.find(*identity);
        if (earlier != latestByIdentity_.end()) {
            const auto waiting = pending_.find(earlier->second);
            if (waiting != pending_.end()) waiting->second.replaced = true;
        }
        latestByIdentity_[*identity] = arrival;
        pending.identity = *identity;
    }
    pending_[arrival] = std::move(pending);
}

bool UnreleasedFrames::noteReleased(uint64_t arrival) {
    // The mark in collated_ outlives the waiting copy; the bounds test covers arrivals beyond the
    // last one marked.
    if (arrival >= collated_.size() || !collated_[arrival]) return false;
    const auto found = pending_.find(arrival);
    if (found != pending_.end()) {
        if (!found->second.identity.empty()) {
            const auto latest = latestByIdentity_.find(found->second.identity);
            // A repeat may have taken over this identity. Erasing its entry would stop a further
            // repeat from marking that later copy as replaced.
            if (latest != latestByIdentity_.end() && latest->second == arrival) {
                latestByIdentity_.erase(latest);
            }
        }
        pending_.erase(found);
    }
    return true;
}

std::vector<UnreleasedFrame> UnreleasedFrames::finish(RunCounts& counts) {
    std::vector<UnreleasedFrame> frames = std::move(refused_);
    refused_.clear();
    for (auto& [arrival, pending] : pending_) {
        const WexlorRecordHeader header = decodeRecordHeader(pending.record.data());
        if (pending.replaced) {
            ++counts.framesReplaced;
        } else {
            ++counts.framesHeld;
            // Only records from a capture carry the link tag in reserved12; in a record stream the
            // field holds the stream's own value.
            if (fromCapture_ && decodeLinkTag(header.reserved12).capturedShort)
                ++counts.heldCapturedShort;
            const bool withFcs = header.frameKind != WEXLOR_FRAME_KIND_WITHOUT_FCS;
            if (fcsLooksWrong(pending.record.data() + WEXLOR_RECORD_HEADER_SIZE, header.dataLength,
                              withFcs)) {
                ++counts.heldFcsSuspect;
                counts.heldFcsSuspectWithFcs = withFcs;
            }
        }
        frames.push_back({header.timestamp, arrival, std::move(pending.record)});
    }
    pending_.clear();
    latestByIdentity_.clear();
    // The map yields its entries in no particular order and refused frames come first, so the sort
    // sets the order promised to the caller.
    std::sort(frames.begin(), frames.end(), [](const UnreleasedFrame& a, const UnreleasedFrame& b) {
        return a.timestamp != b.timestamp ? a.timestamp < b.timestamp : a.arrival < b.arrival;
    });
    return frames;
}

}  // namespace wexlor_cli
