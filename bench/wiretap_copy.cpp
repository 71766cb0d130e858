// wexlor_wiretap_copy INPUT [OUTPUT]: reads every record of a capture with wtap_read and writes
// it as it was read with wtap_dump, in the input's file type, with the input's section header
// and interfaces; without OUTPUT it only reads. It does nothing else (no ordering, no library),
// so its time is the least that any host reading and writing captures through libwiretap
// spends; scripts/compare-reordercap.sh and scripts/measure-cli.sh time it next to wexlor to show
// how much of wexlor's time is libwiretap's. A benchmarking aid, not installed.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "formats/wiretap_support.h"

namespace {

int fail(const std::string& what, int err, gchar* errInfo) {
    std::fprintf(stderr, "wexlor_wiretap_copy: %s: %s\n", what.c_str(),
                 wexlor_cli::wiretapMessage(err, errInfo).c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: wexlor_wiretap_copy INPUT [OUTPUT]\n");
        return 2;
    }
    const std::string inputName = argv[1];
    const bool write = argc == 3;
    const std::string outputName = write ? argv[2] : "";
    wexlor_cli::initialiseWiretap();
    int err = 0;
    gchar* errInfo = nullptr;
    wtap* const input = wtap_open_offline(argv[1], WTAP_TYPE_AUTO, &err, &errInfo, FALSE);
    if (input == nullptr) return fail("cannot read " + inputName, err, errInfo);
    wtap_dump_params params = WTAP_DUMP_PARAMS_INIT;
    wtap_dump_params_init(&params, input);
    wtap_dumper* output = nullptr;
    if (write) {
        const int descriptor = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (descriptor < 0) return fail("cannot write " + outputName, errno, nullptr);
        output = wtap_dump_fdopen(descriptor, wtap_file_type_subtype(input), WTAP_UNCOMPRESSED,
                                  &params, &err, &errInfo);
        if (output == nullptr) return fail("cannot write " + outputName, err, errInfo);
    }
    wtap_rec rec;
    wtap_rec_init(&rec);
    Buffer buffer;
    ws_buffer_init(&buffer, 65536);
    int status = 0;
    gint64 offset = 0;
    while (wtap_read(input, &rec, &buffer, &err, &errInfo, &offset)) {
        if (write && !wtap_dump(output, &rec, ws_buffer_start_ptr(&buffer), &err, &errInfo)) {
            status = fail("cannot write " + outputName, err, errInfo);
            break;
        }
        wtap_rec_reset(&rec);
    }
    if (status == 0 && err != 0) status = fail("cannot read " + inputName, err, errInfo);
    if (write && !wtap_dump_close(output, nullptr, &err, &errInfo) && status == 0) {
        status = fail("cannot write " + outputName, err, errInfo);
    }
    wtap_rec_cleanup(&rec);
    ws_buffer_free(&buffer);
    wtap_dump_params_cleanup(&params);
    wtap_close(input);
    return status;
}
