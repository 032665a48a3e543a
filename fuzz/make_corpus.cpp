// Writes the seed inputs of every fuzz target: valid files of each kind, made by the same code
// that writes them for the user and by the tests' builders, so the fuzzer starts from the shapes
// the parsers expect. Usage: make_corpus FOLDER (one subfolder per target).
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "core/bytes.h"
#include "core/ini.h"
#include "core/lines.h"
#include "imageio/imagefile.h"
#include "images/codecs.h"
#include "images/image_table_model.h"
#include "patches/spf_file.h"
#include "patches/srec.h"
#include "profiles/sdf_file.h"
#include "sounds/sound_table.h"
#include "strings/language_table.h"
#include "support/extended_builder.h"
#include "support/smaf_builder.h"

using namespace quillon;
namespace fs = std::filesystem;

namespace {

// The output folder. main sets it before any seed is written, and each seed lands in
// root/target/name.
fs::path root;

// Makes the target's subfolder when it is first needed and writes the bytes unchanged in binary
// mode, replacing any earlier seed of that name.
void Seed(const std::string& target, const std::string& name, const std::string& bytes) {
    fs::create_directories(root / target);
    std::ofstream(root / target / name, std::ios::binary) << bytes;
}
void Seed(const std::string& target, const std::string& name, ByteView bytes) {
    Seed(target, name, std::string(bytes.begin(), bytes.end()));
}
// A file that is missing or cannot be read gives an empty string, so a writer that failed still
// leaves an empty seed instead of stopping the run.
std::string Slurp(const fs::path& p) { return ReadWholeFile(p.string()).value_or(std::string()); }
// Puts the choice bytes that a target takes first through fuzz::Input in front of the file, so
// Prefixed({1}, s3) gives a seed whose first byte is 1.
std::string Prefixed(std::initializer_list<uint8_t> prefix, const std::string& rest) {
    return std::string(prefix.begin(), prefix.end()) + rest;
}

// Adds a one-pixel border on every side, matching the width+2 by height+2 bitmap the decoders
// write into, and draws at (x+1, y+1); colours wrap in uint8_t, so x = 7 gives 280, stored as 24.
Bitmap Gradient(int w, int h) {
    Bitmap b(w + 2, h + 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.SetColor(x + 1, y + 1, {uint8_t(x * 40), uint8_t(y * 30), uint8_t((x ^ y) * 20)});
    return b;
}

// 100 bytes of i*7 are written as S3 records at 0x00A01000; the same text is seeded twice, once
// after a first byte of 0 and once after 1.
void SrecSeeds(const fs::path& tmp) {
    Bytes data(100);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
    S3Target t;
    t.Create((tmp / "a.s3").string());
    (void)BytesToS3(data, t, 0x00A01000, true, {});
    (void)t.Close();
    const std::string s3 = Slurp(tmp / "a.s3");
    Seed("srec", "appended", Prefixed({0}, s3));
    Seed("srec", "placed", Prefixed({1}, s3));
    Seed("srec", "bad_checksum", Prefixed({1}, "S3090000100001020304FF\r\nS5030000FC\r\n"));
    // Layouts of other toolchains: 16- and 24-bit addresses, long records, counts, blank lines.
    Seed("srec", "s19_long_records",
         Prefixed({1},
                  "S0030000FC\n"
                  "S12B12004142434445464748494A4B4C4D4E4F505152535455565758595A303132333435363738396162"
                  "63644C\n\n"
                  "S10F122865666768696A6B6C6D6E6F70B8\nS5030002FA\nS9031200EA\n"));
    Seed("srec", "s28_one_record",
         Prefixed({0},
                  "S2381234004142434445464748494A4B4C4D4E4F505152535455565758595A3031323334353637383961"
                  "62636465666768696A6B6C6D6E6F700D\r\nS5030001FB\r\nS804000000FB\r\n"));
}

// If the patch file cannot be opened, no seed is written. The title and two data records go in
// before CloseSpf, and the file is read only after it is closed.
void SpfSeeds(const fs::path& tmp) {
    TSPFfile f;
    NullProgress progress;
    if (!OpenSpf(f, (tmp / "a.spf").string(), progress).Ok()) return;
    TSPFtitle title{"Quillon", "Fuzz", "1.0", "Seed", "A seed patch", "SGH-X100", "X100XXAB1"};
    (void)WriteSpfTitle(f, title);
    const Bytes from{1, 2, 3, 4}, to{5, 6, 7, 8}, id{9, 9, 1, 2, 3, 4};
    (void)AppendSpfData(f, 0, 0x1000, "first", from, to, id, 2);
    (void)AppendSpfData(f, 3, 0x2000, "second", from, to, id, 0);
    CloseSpf(f);
    Seed("spf", "patch", Slurp(tmp / "a.spf"));
}

// The settings and language seeds are copied from the source data folder. The description seed is
// written with the default region rows and a size of 8 << 20, which is 8388608.
void IniSeeds(const fs::path& tmp) {
    Seed("ini", "settings", Slurp(fs::path(QUILLON_SOURCE_DATA) / "Quillon.ini"));
    Seed("ini", "language", Slurp(fs::path(QUILLON_SOURCE_DATA) / "Sample.lng"));
    FirmwareDescription d;
    d.phoneModel = "SGH-X100";
    d.version = "X100XXAB1";
    d.imageTable = 0x100000;
    d.soundTable = 0x200000;
    (void)WriteFirmwareDescription((tmp / "a.sdf").string(), d, DefaultRegionRows(d), 8 << 20);
    Seed("ini", "description", Slurp(tmp / "a.sdf"));
}

// Three choice bytes come first. The language rows hold a non-ASCII string and are exported twice,
// as plain text after first byte 2 and as UTF-8 after 6.
void TableSeeds() {
    ImageTableModel images;
    images.Append({"Logo", 0x1000, 40960, ImageDimension{128, 160}, kImageRaw16, 0x500});
    images.Append({"Icon", 0x20000, 128, ImageDimension{32, 32}, kImageWbmp, 0});
    images.Append({"Scanned", 0x30000, 77, std::nullopt, kImage09, 0});
    Seed("table_files", "images", Prefixed({0, 0, 0}, images.ToText()));
    SoundTable sounds;
    sounds.Assign({{0x4000, 1200, 0x300}, {0x8000, 640, 0}});
    Seed("table_files", "sounds", Prefixed({1, 0, 0}, sounds.SaveText()));
    std::vector<TableRow> rows{{0x5000, "Menu"}, {0x5005, "Back"}, {0x500A, "\xCC\xE5\xED\xFE"}};
    Seed("table_files", "language", Prefixed({2, 3, 0}, ExportLanguageTable(rows, false)));
    Seed("table_files", "language_utf8", Prefixed({6, 3, 0}, ExportLanguageTable(rows, true)));
}

// After the type byte come width-1 and height-1 as little-endian words, because the pictures
// target takes Word() % 320 + 1: 15 gives back 16. Types 0 to 3 pick raw16, raw8, wbmp and 09.
void PictureSeeds() {
    const int w = 16, h = 12;
    const Bitmap b = Gradient(w, h);
    const std::string size = {char(w - 1), 0, char(h - 1), 0};
    const Bytes raw16 = EncodeRaw16(b, w, h);
    Seed("pictures", "raw16", Prefixed({0}, size) + std::string(raw16.begin(), raw16.end()));
    // 16 x 12 gives 192 bytes holding 0 through 191, one per pixel.
    Bytes raw8(w * h);
    for (size_t i = 0; i < raw8.size(); ++i) raw8[i] = uint8_t(i);
    Seed("pictures", "raw8", Prefixed({1}, size) + std::string(raw8.begin(), raw8.end()));
    const Bytes wbmp = EncodeWbmp(b, w, h);
    Seed("pictures", "wbmp", Prefixed({2}, size) + std::string(wbmp.begin(), wbmp.end()));
    const Bytes p09 = Encode09(b, w, h, 0xF81F, true, 0xFF00FF);
    Seed("pictures", "09", Prefixed({3}, size) + std::string(p09.begin(), p09.end()));
}

// A BMP of a 40-byte header (or another size) followed by what lies between it and the pixels.
std::string SmallBmp(uint32_t headerSize, int32_t w, int32_t h, uint16_t bits, uint32_t compression,
                     const Bytes& between, const Bytes& pixels) {
    // A 12-byte header stores 16-bit width and height with no compression field. Any other size,
    // such as 64 for os2v2.bmp, uses 32-bit fields and compression at offset 16.
    Bytes header(headerSize, 0);
    WriteU32(&header[0], headerSize);
    if (headerSize == 12) {
        WriteU16(&header[4], uint16_t(w));
        WriteU16(&header[6], uint16_t(h));
        WriteU16(&header[8], 1);
        WriteU16(&header[10], bits);
    } else {
        WriteU32(&header[4], uint32_t(w));
        WriteU32(&header[8], uint32_t(h));
        WriteU16(&header[12], 1);
        WriteU16(&header[14], bits);
        WriteU32(&header[16], compression);
    }
    // The 14-byte file header holds the total size, four zero bytes and the pixel offset. For
    // rle8.bmp that is 14+40+12+18 = 84 bytes, with the pixels at offset 66.
    Bytes file = {'B', 'M'};
    AppendU32(file, uint32_t(14 + header.size() + between.size() + pixels.size()));
    AppendU32(file, 0);
    AppendU32(file, uint32_t(14 + header.size() + between.size()));
    for (const Bytes* part : std::initializer_list<const Bytes*>{&header, &between, &pixels})
        file.insert(file.end(), part->begin(), part->end());
    return std::string(file.begin(), file.end());
}

void BmpSeeds(const fs::path& tmp) {
    const Bitmap b = Gradient(9, 7);
    for (const char* name : {"picture.bmp", "picture.png"}) {
        (void)SavePicture(b, 1, 1, 9, 7, (tmp / name).string());
        Seed("bmp", name, Slurp(tmp / name));
    }
    // The kinds the writer above never makes: RLE with a jump and literal pixels, bit fields,
    // OS/2 headers with 3-byte palettes.
    const Bytes palette4 = {0, 0, 255, 0, 255, 0, 0, 0, 0, 255, 0, 0};
    // The compression values 1, 2 and 3 are the BMP codes for RLE8, RLE4 and bit fields. The
    // bit-field bytes are the masks 0xF800, 0x07E0 and 0x001F, stored little-endian.
    Seed("bmp", "rle8.bmp",
         SmallBmp(40, 4, 3, 8, 1, palette4, {2, 1, 0, 0, 0, 2, 1, 0, 0, 3, 1, 2, 1, 0, 0, 0, 0, 1}));
    Seed("bmp", "rle4.bmp", SmallBmp(40, 7, 1, 4, 2, palette4, {0, 5, 0x12, 0x12, 0x10, 0, 2, 0x21, 0, 1}));
    Seed("bmp", "bitfields565.bmp",
         SmallBmp(40, 2, 1, 16, 3, {0, 0xF8, 0, 0, 0xE0, 7, 0, 0, 0x1F, 0, 0, 0}, {0xFF, 0xFF, 0x20, 0x08}));
    Seed("bmp", "os2.bmp", SmallBmp(12, 2, 1, 8, 0, {0, 0, 0xAA, 0, 0xBB, 0}, {1, 0, 0, 0}));
    Seed("bmp", "os2v2.bmp", SmallBmp(64, 2, 1, 1, 0, {0x56, 0x34, 0x12, 0x21, 0x43, 0x65}, {0x80, 0, 0, 0}));
}

// The ADPCM seed is an encoded 256-sample sine, seeded first with a leading 0 and then with the
// same buffer's first byte set to 1, which the adpcm target reads as its stereo bit.
void SmafSeeds() {
    Seed("smaf", "hps", support::MinimalHpsMelody());
    Seed("smaf", "mobile", support::MinimalMobileMelody());
    Seed("smaf", "compressed", support::DemoCompressedMelody());
    Seed("smaf", "adpcm", support::DemoAdpcmMelody());
    Seed("smaf", "format3", support::Format3ThreeNotes());
    Seed("smaf", "stream-key", support::StreamKeySelectsWave());
    Seed("smaf", "wave-drum", support::WaveDrumVoice());
    Seed("smaf", "hps-register", support::HpsRegisterTone());
    Bytes adpcm = support::EncodeYamahaAdpcm(support::Sine(440, 8000, 256));
    adpcm.insert(adpcm.begin(), 0);
    Seed("adpcm", "mono", adpcm);
    adpcm[0] = 1;
    Seed("adpcm", "stereo", adpcm);
}

// Each reply ends in a zero byte, the separator ReplayTransport splits on, so the replies are
// handed out one per command in this order. One of them is an error with no OK, and the last is a
// 128-character line.
void AtSeeds() {
    const std::string ok = "\r\nOK\r\n";
    std::string s;
    for (const std::string& reply :
         {ok, "\r\nSamsung\r\n" + ok, "\r\nSGH-X100\r\n" + ok,
          "\r\n+INFO: 1,2,3,4,5,6,7,8,9,10,11,12,13,\"X100XXAB1\",0\r\n" + ok, "\r\n350000000000000\r\n" + ok,
          "\r\n250010000000000\r\n" + ok, "\r\n+IMGW: 255,4,99000,100000,512,40\r\n" + ok,
          "\r\n+IMGR: 2,255\r\n" + ok, "\r\n+IMGR: 1,\"Photo\",5000,11\r\n" + ok,
          std::string("\r\n+CME ERROR: 22\r\n"), "\r\n+MELW: 255,4,99000,100000,512,40\r\n" + ok,
          "\r\n+MELR: 1,255\r\n" + ok, "\r\n+MELR: 1,\"Tune\",1234\r\n" + ok,
          "\r\n+CCLK: \"05/01/31,12:00:09+00\"\r\n" + ok, "\r\n+CSCA: \"+79168999100\",145\r\n" + ok, ok,
          std::string(128, 'M') + "\r\nOK\r\n"})
        s += reply + '\0';
    Seed("at_replies", "session", s);
    // This seed has no zero byte, so the whole input is one reply.
    Seed("at_replies", "error", "\r\nERROR: NOMEMORY\r\n");
}

// Builds a JAR that holds only the manifest. With a free flag of 0, libzip does not free the
// manifest's buffer, which must last until zip_close writes the archive. If zip_open fails, no
// seed is written.
void JadSeeds(const fs::path& tmp) {
    const std::string manifest =
        "Manifest-Version: 1.0\r\nMIDlet-1: Game, /icon.png, Game\r\nMIDlet-Name: Game\r\n"
        "MIDlet-Vendor: Fuzz Works\r\nMIDlet-Version: 1.0\r\n";
    const std::string path = (tmp / "a.jar").string();
    int code = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!zip) return;
    zip_source_t* src = zip_source_buffer(zip, manifest.data(), manifest.size(), 0);
    zip_file_add(zip, "META-INF/MANIFEST.MF", src, ZIP_FL_OVERWRITE);
    zip_close(zip);
    Seed("jad", "game.jar", Slurp(path));
    Seed("jad", "old.jad", "MIDlet-Name: Game\r\nMIDlet-Vendor: Fuzz Works\r\nMIDlet-Jar-Size: 1\r\n");
}

// The description's values in the target's order, then the firmware up to the end of its last
// region.
void ExtendedSeeds() {
    // The values go in the extended_tables target's order: three 32-bit offsets, three 16-bit
    // values (low byte, then high, keeping only their low 16 bits), then three regions. Any region
    // the demo lacks is written as a default DataRegion.
    support::ExtendedDemo demo = support::BuildExtendedDemo();
    const FirmwareDescription& d = demo.description;
    Bytes seed;
    AppendU32(seed, static_cast<uint32_t>(d.imageTable));
    AppendU32(seed, static_cast<uint32_t>(d.soundTable));
    AppendU32(seed, static_cast<uint32_t>(d.javaTable));
    for (int64_t v : {d.sndTableLength, d.javaTableLength, d.sndTableSizeOfs}) {
        seed.push_back(static_cast<uint8_t>(v));
        seed.push_back(static_cast<uint8_t>(v >> 8));
    }
    // The firmware is cut at the furthest region end, or at its own size if that is shorter, so
    // the seed carries no bytes past the last region.
    int64_t end = 0;
    for (size_t r = 0; r < 3; ++r) {
        const DataRegion region = r < d.regions.size() ? d.regions[r] : DataRegion{};
        AppendU32(seed, static_cast<uint32_t>(region.start));
        AppendU32(seed, static_cast<uint32_t>(region.size));
        end = std::max(end, region.start + region.size);
    }
    const Bytes& firmware = demo.builder.Data();
    seed.insert(seed.end(), firmware.begin(),
                firmware.begin() + static_cast<ptrdiff_t>(std::min<int64_t>(end, firmware.size())));
    Seed("extended_tables", "demo", seed);
}

}  // namespace

// Exits with 2 unless exactly one folder is given. Writers that need a path use a temporary folder
// named after this process, and it is removed once every seed is written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_corpus FOLDER\n";
        return 2;
    }
    root = argv[1];
    const fs::path tmp = fs::temp_directory_path() / ("quillon-corpus-" + std::to_string(::getpid()));
    fs::create_directories(tmp);
    SrecSeeds(tmp);
    SpfSeeds(tmp);
    IniSeeds(tmp);
    TableSeeds();
    PictureSeeds();
    BmpSeeds(tmp);
    SmafSeeds();
    AtSeeds();
    JadSeeds(tmp);
    ExtendedSeeds();
    fs::remove_all(tmp);
    return 0;
}
