// make-demo, find, links.
#include <cstdio>
#include <fstream>
#include <iostream>

#include "cli/cli.h"
#include "core/atomic_file.h"
#include "core/search.h"
#include "core/text.h"
#include "support/firmware_builder.h"

namespace quillon::cli {
namespace {

int MakeDemo(const Args& args) {
    // Exactly one positional, the output file, which the registration marks as output position 0.
    if (args.Positional().size() != 1) return Fail("usage: make-demo OUT.bin [--model NAME] [--size BYTES]");
    Workspace ws;
    // With --model that model is selected, otherwise SelectModel takes the first valid one; a
    // failure has already been printed.
    if (!SelectModel(ws, args, args.Get("--model"))) return kUsage;
    // 8 MiB by default: 8 shifted left by 20 is 8,388,608 bytes.
    size_t size = 8u << 20;
    if (auto s = args.Get("--size")) {
        auto v = ParseOffset(*s);
        // The upper bound is Firmware::kMaxSize, which the message gives as 2147483647.
        if (!v || *v < 65536 || *v > Firmware::kMaxSize) return Fail("--size must be from 65536 to 2147483647 bytes");
        size = static_cast<size_t>(*v);
    }
    const PhoneModelEntry* entry = nullptr;
    // No break: when two entries share the name, the last one wins. The pointer stays valid
    // because ws lives to the end of the function.
    for (const auto& m : ws.models)
        if (m.name == ws.model.name) entry = &m;
    // BuildDemo and the write may throw; any std::exception becomes a usage failure carrying its
    // message.
    try {
        auto demo = support::BuildDemo(*entry, size);
        const std::string out = args.Positional()[0];
        // A non-empty result is the reason the write failed.
        if (std::string why = WriteFileAtomically(out, demo.Data()); !why.empty())
            return Fail("cannot write " + out + ": " + why);
        std::cout << "Wrote " << out << ": " << demo.Size() << " bytes for model " << entry->name << "\n";
        // Every placed item, with its offset as HexAddress formats it.
        for (const auto& [name, offset] : demo.Offsets()) std::cout << "  " << HexAddress(offset) << "  " << name << "\n";
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
    return kOk;
}

int Find(const Args& args) {
    if (args.Positional().size() != 2) return Fail("usage: find FILE HEX [--from OFFSET] [--all]");
    Bytes pattern;
    std::string hex;
    // Spaces are dropped, so "DE AD BE EF" and "DEADBEEF" give the same pattern.
    for (char c : args.Positional()[1])
        if (c != ' ') hex += c;
    // One leading 0x or 0X is removed; a prefix anywhere else stays and fails as hex.
    if (hex.rfind("0x", 0) == 0 || hex.rfind("0X", 0) == 0) hex = hex.substr(2);
    // A zero return from HexTextToBytes is taken as text that is not hex.
    if (hex.empty() || HexTextToBytes(hex, pattern) == 0) return Fail("the pattern must be pairs of hex digits");
    if (pattern.size() > kMaxPatternLength) return Fail("the pattern is longer than 64 bytes");
    // Read straight from the file: one pass needs no copy of the dump in memory.
    FileScan file;
    if (std::string why = file.Open(args.Positional()[0]); !why.empty())
        return Fail("cannot open " + args.Positional()[0] + ": " + why);
    // Without --from the search starts at 0 from the beginning; with it, at the given offset.
    int32_t cursor = 0;
    bool fromBeginning = true;
    if (auto from = args.Get("--from")) {
        auto v = ParseOffset(*from);
        // Offsets above Firmware::kMaxSize are refused, so the cast to int32_t keeps the value.
        if (!v || *v > Firmware::kMaxSize) return Fail("bad --from offset");
        cursor = static_cast<int32_t>(*v);
        fromBeginning = false;
    }
    TerminalProgress progress;
    int found = 0;
    for (;;) {
        int64_t hit = file.FindPattern(cursor, pattern, fromBeginning, progress);
        // Cleared after the first call, so later calls of the --all loop continue instead of
        // starting over.
        fromBeginning = false;
        if (hit < 0) break;
        // Each hit as eight hex digits, e.g. 0x0001A2F0.
        std::printf("0x%08X\n", static_cast<unsigned>(hit));
        ++found;
        // A one-byte pattern is found again at the cursor; repeated searches would never end.
        if (!args.Has("--all") || pattern.size() == 1) break;
    }
    // A read error is checked after the loop, so hits already printed stay on stdout, and the exit
    // is kUsage.
    if (!file.Error().empty()) return Fail("cannot read " + args.Positional()[0] + ": " + file.Error());
    // kNothing when there was no match, as the exit codes define.
    return found ? kOk : kNothing;
}

int Links(const Args& args) {
    if (args.Positional().size() != 2) return Fail("usage: links FILE VALUE [--from OFFSET]");
    auto value = ParseOffset(args.Positional()[1]);
    // Anything above 0xFFFFFFFF cannot be a 32-bit word.
    if (!value || *value > 0xFFFFFFFFll) return Fail("VALUE must be a 32-bit number");
    int64_t from = 0;
    if (auto f = args.Get("--from")) {
        auto v = ParseOffset(*f);
        if (!v) return Fail("bad --from offset");
        from = *v;
    }
    FileScan file;
    if (std::string why = file.Open(args.Positional()[0]); !why.empty())
        return Fail("cannot open " + args.Positional()[0] + ": " + why);
    TerminalProgress progress;
    // The value is searched as one little-endian word; the registration states that at most 32768
    // offsets are reported.
    auto hits = file.FindLinks(static_cast<uint32_t>(*value), from, progress);
    if (!file.Error().empty()) return Fail("cannot read " + args.Positional()[0] + ": " + file.Error());
    for (uint32_t h : hits) std::printf("0x%08X\n", h);
    // Exit 1 when no offset holds the value, 0 otherwise, once the read error has been ruled out.
    return hits.empty() ? kNothing : kOk;
}

// Output position 0 marks OUT.bin as written, so it is not guarded as an input.
Registration makeDemo(
    {"make-demo",
     "OUT.bin [--model NAME] [--size BYTES]",
     "writes a synthetic firmware for a phone model of Quillon.ini and lists what it placed",
     {},
     MakeDemo,
     {0}});
// find and links only read, so their registrations name no output positions.
Registration find({"find", "FILE HEX [--from OFFSET] [--all]",
                   "prints the next match of a byte pattern (or, with --all, every match repeated searches report)",
                   {"--all"},
                   Find});
Registration links({"links", "FILE VALUE [--from OFFSET]",
                    "prints every offset that holds VALUE as a little-endian 32-bit word (at most 32768)",
                    {},
                    Links});

}  // namespace
}  // namespace quillon::cli
