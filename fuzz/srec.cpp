// S-record files converted to binary, appended and placed by address.
#include "patches/srec.h"

#include "fuzz/fuzz_util.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool placeByAddress = data[0] & 1;
    const std::string source = fuzz::WriteScratch("in.s3", data + 1, size - 1);
    const std::string target = (fuzz::ScratchFolder() / "out.bin").string();
    std::filesystem::remove(target);
    NullProgress progress;
    int64_t issues = 0;
    S3ToBinResult r = S3ToBin(source, target, placeByAddress, progress, [&](const S3Issue&) { ++issues; });
    // Every line that gave nothing was reported, and a damaged one never leaves a converted file.
    FUZZ_CHECK(
        !(r.status == S3Status::kOk && (issues != r.ignoredLines || r.checksumErrors + r.countMismatches)));
    FUZZ_CHECK(!(r.status != S3Status::kOk && std::filesystem::exists(target)));
    return 0;
}
