/*
 * Builds a 256 KiB test firmware for the shipped E720 model, with pictures, melodies and Java
 * files at fixed places, the tables that point at them, and a description of its three data
 * regions. BuildExtendedDemo places each item through the FirmwareBuilder and records its address
 * in the returned ExtendedDemo. It then writes the tables at the kExt* offsets with PutAt, which
 * leaves the next free offset alone. WriteExtendedProfile saves that description together with the
 * builder's size, and DemoJad supplies descriptor text whose jar size matches the filler archive.
 */
#include "support/extended_builder.h"

#include "images/codecs.h"
#include "java/jad.h"
#include "profiles/sdf_file.h"
#include "support/smaf_builder.h"

namespace quillon::support {
namespace {

// The canvas is one pixel larger on each side, and drawn pixel (x, y) lands at (x + 1, y + 1);
// each colour channel wraps through the uint8_t cast, so x * 9 at x = 29 gives 5.
Bitmap Pattern(int w, int h, bool blackTop) {
    Bitmap b(w + 2, h + 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool dark = blackTop ? (y == 0 || (x + y) % 3 == 0) : false;
            const Rgb c = dark ? Rgb{0, 0, 0}
                               : Rgb{static_cast<uint8_t>(x * 9), static_cast<uint8_t>(y * 11),
                                     static_cast<uint8_t>((x + y) * 5)};
            b.SetColor(x + 1, y + 1, c);
        }
    // The drawn area's top-left pixel is black in every pattern, whatever blackTop says.
    b.SetColor(1, 1, {0, 0, 0});
    return b;
}

// Bytes run seed, seed + 7, seed + 14 ... modulo 256; seed 0x31 gives 0x31, 0x38, 0x3F.
Bytes Filler(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
    return b;
}

}  // namespace

// Attributes are CRLF-separated; ("Acme", "Snake", 700) yields "MIDlet-Jar-Size: 700" and
// "MIDlet-Jar-URL: Snake.jar".
std::string DemoJad(const std::string& vendor, const std::string& name, size_t jarSize) {
    return "MIDlet-1: " + name + ",/icon.png,Main\r\nMIDlet-Name: " + name + "\r\nMIDlet-Vendor: " + vendor +
           "\r\nMIDlet-Version: 1.0\r\nMIDlet-Jar-Size: " + std::to_string(jarSize) +
           "\r\nMIDlet-Jar-URL: " + name + ".jar\r\n";
}

ExtendedDemo BuildExtendedDemo() {
    const PhoneModelEntry model = ShippedModel("E720");
    // The builder comes first; the nine other members start empty and are filled below.
    ExtendedDemo d{FirmwareBuilder(model, 256 * 1024), {}, {}, {}, {}, {}, {}, {}, {}, {}};
    FirmwareBuilder& b = d.builder;
    b.SkipTo(0x40);
    b.Put(std::string("\0SGH-", 5) + model.name + std::string("\0", 1), "model", 1);
    b.SkipTo(0x80);
    b.Put(std::string("E720XXEK1REV01") + std::string("\0", 1), "version", 1);

    // Pictures, one after another from 0x2000 (at even addresses, as the rebuilt table puts them).
    const Rgb key{255, 0, 255};
    const Bytes pictureBytes[] = {
        EncodeRaw16(Pattern(16, 16, false), 16, 16),
        EncodeWbmp(Pattern(32, 32, true), 32, 32),
        Encode09(Pattern(24, 20, false), 24, 20, ColorToRgb565(key), false, model.transparent),
        EncodeRaw16(Pattern(8, 8, false), 8, 8),
    };
    // These must match the sizes passed to the encoders above, since the table and d.pictures take
    // them from here.
    const uint32_t dims[][2] = {{16, 16}, {32, 32}, {24, 20}, {8, 8}};
    const int types[] = {kImageRaw16, kImageWbmp, kImage09, kImageRaw16};
    b.SkipTo(0x2000);
    Bytes table;
    for (size_t i = 0; i < 4; ++i) {
        // Alignment 2 puts every picture at an even address.
        const uint32_t at = b.Put(pictureBytes[i], "ext-picture" + std::to_string(i), 2);
        d.pictures.push_back(
            {dims[i][0], dims[i][1], at, static_cast<uint32_t>(pictureBytes[i].size()), types[i]});
        AppendU16(table, static_cast<uint16_t>(dims[i][0]));
        AppendU16(table, static_cast<uint16_t>(dims[i][1]));
        AppendU32(table, at);
    }
    // Pictures lie in placement order, so the last one's end closes the whole region.
    const uint32_t picturesEnd = static_cast<uint32_t>(d.pictures.back().address + d.pictures.back().size);
    // Eight zero bytes end the table.
    table.resize(table.size() + 8, 0);
    b.PutAt(kExtImageTable, table);

    // Melodies packed from 0x8000 without gaps; record 4 links to record 2.
    const Bytes own[] = {LongMobileMelody(2, false), DemoHpsMelody(), DemoMobileMelody(), MinimalHpsMelody()};
    b.SkipTo(0x8000);
    std::vector<uint32_t> at;
    for (size_t i = 0; i < 4; ++i) at.push_back(b.Put(own[i], "ext-melody" + std::to_string(i), 1));
    // Reserving 0 bytes with alignment 1 returns the next free offset without moving it, here the
    // end of the last melody.
    const uint32_t soundsEnd = b.Reserve(0, {}, 1);
    const int order[] = {0, 1, 2, 1, 3};
    Bytes sounds;
    for (size_t r = 0; r < 5; ++r) {
        const int m = order[r];
        // Record 3 reuses melody 1, so it is marked as a link to record 1.
        const int link = r == 3 ? 1 : -1;
        d.sounds.push_back({at[m], static_cast<uint32_t>(own[m].size()), link});
        d.melodies.push_back(own[m]);
        AppendU32(sounds, at[m]);
        AppendU32(sounds, static_cast<uint32_t>(own[m].size()));
        // Each 16-byte record holds address, size and 8 padding bytes of 0xEE; a zeroed record
        // ends the table.
        sounds.resize(sounds.size() + kExtSoundRecord - 8, 0xEE);
    }
    sounds.resize(sounds.size() + kExtSoundRecord, 0);
    b.PutAt(kExtSoundTable, sounds);

    // A file of another folder lies before the Java region; the pair fills the region.
    const Bytes readme = ToBytes("not a game");
    b.SkipTo(0x1F000);
    const uint32_t readmeAt = b.Put(readme, "ext-readme");
    d.jar = Filler(700, 0x31);
    d.jad = ToBytes(DemoJad("Acme", "Snake", d.jar.size()));
    d.suiteName = EncodeSuiteName("Acme_Snake_suite");
    b.SkipTo(0x20000);
    const uint32_t jadAt = b.Put(d.jad, "ext-jad", 1);
    const uint32_t jarAt = b.Put(d.jar, "ext-jar", 1);
    const uint32_t javaEnd = b.Reserve(0, {}, 1);
    d.javaPaths = {"E:\\S100\\" + d.suiteName + ".jad", "E:\\S100\\" + d.suiteName + ".jar"};
    d.javaAddresses = {jadAt, jarAt};
    Bytes java;
    auto record = [&](const std::string& name, size_t size, uint32_t address) {
        // The name is zero-padded into the first 128 bytes, followed by size and address.
        Bytes r(kExtJavaRecord - 8, 0);
        std::copy(name.begin(), name.end(), r.begin());
        AppendU32(r, static_cast<uint32_t>(size));
        AppendU32(r, address);
        java.insert(java.end(), r.begin(), r.end());
    };
    record("a:\\Other\\readme.txt", readme.size(), readmeAt);
    record(d.javaPaths[0], d.jad.size(), jadAt);
    record(d.javaPaths[1], d.jar.size(), jarAt);
    java.resize(java.size() + kExtJavaRecord, 0);
    b.PutAt(kExtJavaTable, java);

    FirmwareDescription& desc = d.description;
    desc.phoneModel = model.name;
    desc.version = "E720XXEK1REV01";
    desc.versionAddr = b.Offset("version");
    desc.imageTable = kExtImageTable;
    desc.soundTable = kExtSoundTable;
    desc.javaTable = kExtJavaTable;
    desc.sndTableLength = kExtSoundRecord;
    desc.javaTableLength = kExtJavaRecord;
    // The size word sits at byte 4 of each sound record, the address at byte 0.
    desc.sndTableSizeOfs = 4;
    desc.sndTableVolOfs = 0;
    // Each region is start, capacity and used count, with used set equal to capacity.
    desc.regions = {{0x2000, picturesEnd - 0x2000, picturesEnd - 0x2000},
                    {0x8000, soundsEnd - 0x8000, soundsEnd - 0x8000},
                    {0x20000, javaEnd - 0x20000, javaEnd - 0x20000}};
    return d;
}

std::filesystem::path WriteExtendedProfile(const ExtendedDemo& demo,
                                           const std::filesystem::path& programFolder) {
    // The file is named by the description's version, so it is written after BuildExtendedDemo has
    // filled it in.
    const auto path = ProfilePath(programFolder, demo.description.version);
    WriteFirmwareDescription(path.string(), demo.description, DefaultRegionRows(demo.description),
                             static_cast<int64_t>(demo.builder.Size()));
    return path;
}

}  // namespace quillon::support
