// Owners of libwiretap's resources, so that every way out of a function releases them.
#pragma once

#include <memory>
#include <string>

#include "formats/wiretap_support.h"

namespace wexlor_cli {

// A wtap_rec and the Buffer its data is read into.
class WiretapRecord {
public:
    WiretapRecord() {
        wtap_rec_init(&rec);
        ws_buffer_init(&buffer, 65536);
    }
    ~WiretapRecord() {
        wtap_rec_cleanup(&rec);
        ws_buffer_free(&buffer);
    }
    WiretapRecord(const WiretapRecord&) = delete;
    WiretapRecord& operator=(const WiretapRecord&) = delete;

    const uint8_t* data() { return ws_buffer_start_ptr(&buffer); }

    wtap_rec rec{};
    Buffer buffer{};
};

// A wtap_rec without a buffer, for writing.
class WiretapRecordHeader {
public:
    WiretapRecordHeader() { wtap_rec_init(&rec); }
    ~WiretapRecordHeader() { wtap_rec_cleanup(&rec); }
    WiretapRecordHeader(const WiretapRecordHeader&) = delete;
    WiretapRecordHeader& operator=(const WiretapRecordHeader&) = delete;

    wtap_rec rec{};
};

// The parameters of a dump.
class WiretapDumpParams {
public:
    WiretapDumpParams() = default;
    ~WiretapDumpParams() { wtap_dump_params_cleanup(&params); }
    WiretapDumpParams(const WiretapDumpParams&) = delete;
    WiretapDumpParams& operator=(const WiretapDumpParams&) = delete;

    wtap_dump_params params = WTAP_DUMP_PARAMS_INIT;
};

// A dumper, closed (its errors ignored) when it goes without having been closed on purpose.
struct WiretapDumperCloser {
    void operator()(wtap_dumper* dumper) const {
        int err = 0;
        gchar* errInfo = nullptr;
        wtap_dump_close(dumper, nullptr, &err, &errInfo);
        g_free(errInfo);
    }
};
using WiretapDumper = std::unique_ptr<wtap_dumper, WiretapDumperCloser>;

// A capture opened for reading with wtap_open_offline, closed when this goes.
class WiretapReader {
public:
    // randomAccess: records can be read again with readAt (a file, not a pipe).
    explicit WiretapReader(const std::string& path, bool randomAccess = false) {
        initialiseWiretap();
        int err = 0;
        gchar* errInfo = nullptr;
        capture_ = wtap_open_offline(path.c_str(), WTAP_TYPE_AUTO, &err, &errInfo,
                                     randomAccess ? TRUE : FALSE);
        if (capture_ == nullptr) {
            openError_ = err;
            error_ = wiretapMessage(err, errInfo);
        }
    }
    ~WiretapReader() {
        if (capture_ != nullptr) wtap_close(capture_);
    }
    WiretapReader(const WiretapReader&) = delete;
    WiretapReader& operator=(const WiretapReader&) = delete;

    bool opened() const { return capture_ != nullptr; }
    wtap* get() const { return capture_; }
    // libwiretap's error code of a failed open (0 when it opened).
    int openError() const { return openError_; }
    // The message of a failed open or read; empty when there was none.
    const std::string& error() const { return error_; }

    // Reads the next record after resetting `into`; false at the end or on an error (error()).
    bool read(WiretapRecord& into) {
        wtap_rec_reset(&into.rec);
        int err = 0;
        gchar* errInfo = nullptr;
        if (wtap_read(capture_, &into.rec, &into.buffer, &err, &errInfo, &offset_)) return true;
        if (err != 0) {
            readError_ = err;
            error_ = wiretapMessage(err, errInfo);
        }
        return false;
    }
    int readError() const { return readError_; }
    // Where the record read last lies, for readAt.
    int64_t offset() const { return offset_; }
    // Reads the record at `offset` again; false on an error (error()).
    bool readAt(int64_t offset, WiretapRecord& into) {
        wtap_rec_reset(&into.rec);
        int err = 0;
        gchar* errInfo = nullptr;
        if (wtap_seek_read(capture_, offset, &into.rec, &into.buffer, &err, &errInfo)) return true;
        error_ = wiretapMessage(err, errInfo);
        return false;
    }

private:
    wtap* capture_ = nullptr;
    int openError_ = 0;
    int readError_ = 0;
    gint64 offset_ = 0;
    std::string error_;
};

}  // namespace wexlor_cli
