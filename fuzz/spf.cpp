// Patch files: indexing every section header, then reading the title and each data section.
#include "fuzz/fuzz_util.h"
#include "patches/spf_file.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::WriteScratch("in.spf", data, size);
    TSPFfile file;
    NullProgress progress;
    if (!OpenSpf(file, path, progress).Ok()) return 0;
    TSPFtitle title;
    ReadSpfTitle(file, title);
    for (int i = 1; i <= file.DataCount() + 1; ++i) {
        SpfData d;
        const int r = ReadSpfData(file, i, d);
        FUZZ_CHECK(!((r < 0) != (i > file.DataCount())));
        (void)SpfTypeName(d.type);
    }
    CloseSpf(file);
    return 0;
}
