// find-string, languages, export-language.
#include <cstdio>
#include <iostream>

#include "cli/cli.h"
#include "core/codepage.h"
#include "core/lines.h"
#include "core/search.h"
#include "core/text.h"
#include "strings/language_table.h"
#include "strings/string_search.h"

namespace quillon::cli {
namespace {

// The terminal shows UTF-8; the firmware's strings are Windows-1251 unless they are UTF-8 already,
// and then they may end inside a character.
std::string ForTerminal(const std::string& bytes, bool utf8) {
    return utf8 ? SanitizeUtf8(bytes) : Cp1251ToUtf8(bytes);
}

int FindStringCommand(const Args& args) {
    if (args.Positional().size() != 2) return Fail("usage: find-string FILE TEXT [--utf8] [--all]");
    StringQuery query;
    // TEXT comes from the shell as UTF-8 and is searched as Windows-1251 bytes, so it is converted
    // before anything else is checked.
    query.text = Utf8ToCp1251(args.Positional()[1]);
    query.utf8 = args.Has("--utf8");
    query.fromBegin = true;
    if (query.text.empty()) return Fail("TEXT is empty");
    // Converting back and comparing with the argument catches any character the Windows-1251
    // conversion could not carry, since such a character would not survive the round trip.
    if (Cp1251ToUtf8(query.text) != args.Positional()[1])
        return Fail("TEXT holds characters that Windows-1251 does not have");
    // With --utf8 the length limit applies to the CyrToUtf8 form of the text, not to its
    // Windows-1251 bytes, so the same TEXT can pass without the flag and fail with it.
    const size_t patternLength = query.utf8 ? CyrToUtf8(query.text).size() : query.text.size();
    if (patternLength > kMaxPatternLength)
        return Fail("the text is " + std::to_string(patternLength) +
                    " bytes long; at most 64 can be searched");
    Workspace ws;
    // A firmware that cannot be opened counts as unreadable input, so the exit code is kUsage
    // rather than kNothing.
    if (!OpenFirmware(ws, args.Positional()[0])) return kUsage;
    TerminalProgress progress;
    int32_t cursor = 0;
    int found = 0;
    for (;;) {
        FoundString hit = FindString(ws.Data(), cursor, query, progress);
        // fromBegin is true only for the first call; every later call has it false, so the search
        // goes on from cursor instead of starting over.
        query.fromBegin = false;
        // A negative address means there is no further match and ends the loop.
        if (hit.address < 0) break;
        std::printf("0x%08X  %3zu  %s\n", static_cast<unsigned>(hit.address), hit.bytes.size(),
                    ForTerminal(hit.bytes, query.utf8).c_str());
        ++found;
        // Without --all the loop stops after the first hit is printed.
        if (!args.Has("--all")) break;
    }
    // Exits with kOk when at least one string was printed, and with kNothing otherwise.
    return found ? kOk : kNothing;
}

// Opens FILE, selects --model and finds the language headers into the workspace, as the Strings
// page does; false (message given) on failure.
bool ScanLanguages(const Args& args, Workspace& ws) {
    // The model is selected first, because FindLanguageTables needs its strings anchor and start
    // address.
    if (!SelectModel(ws, args, args.Get("--model"))) return false;
    if (!OpenFirmware(ws, args.Positional()[0])) return false;
    TerminalProgress progress;
    if (!FindLanguageTables(ws.languages, ws.Data(), ws.model.strings, ws.model.startAddr, ws.searchCursor,
                            progress)) {
        std::cerr << "quillon-cli: the strings anchor of model " << ws.model.name
                  << " is not in the firmware\n";
        return false;
    }
    return true;
}

int Languages(const Args& args) {
    if (args.Positional().size() != 1) return Fail("usage: languages FILE --model NAME");
    Workspace ws;
    // ScanLanguages has already printed why it failed, so only the exit code is returned here.
    if (!ScanLanguages(args, ws)) return kNothing;
    const LanguageState& languages = ws.languages;
    const char* captions[2] = {"Messages Lang:", "Menu Language:"};
    for (int group = 0; group < 2; ++group) {
        std::cout << captions[group] << "\n";
        // The numbers printed are indices into headers, which are the values export-language takes
        // as --index.
        for (size_t i : languages.Group(group))
            std::cout << "  " << i << "  " << EscapeControls(LanguageEntryText(languages.headers[i])) << "  (header "
                      << HexAddress(languages.headers[i].header) << ")\n";
    }
    // Finding no language header at all exits with kNothing.
    return languages.headers.empty() ? kNothing : kOk;
}

int ExportLanguage(const Args& args) {
    auto index = args.Get("--index");
    auto out = args.Get("--out");
    if (args.Positional().size() != 1 || !index || !out)
        return Fail("usage: export-language FILE --model NAME --index N --out TABLE.txt [--utf8]");
    auto n = ParseOffset(*index);
    // A negative or unparsable index is refused before the firmware is read.
    if (!n || *n < 0) return Fail("--index must be a language number as `languages` lists it");
    Workspace ws;
    if (!ScanLanguages(args, ws)) return kNothing;
    const size_t which = static_cast<size_t>(*n);
    // Only NoSuchLanguage is treated as an error; otherwise ReadLanguage leaves the chosen
    // language's rows in ws.languages.table, which is what gets exported.
    if (ReadLanguage(ws.languages, ws.Data(), which) == ReadLanguageOutcome::NoSuchLanguage)
        return Fail("there is no language " + *index + "; the firmware has " +
                    std::to_string(ws.languages.headers.size()));
    const std::vector<TableRow>& rows = ws.languages.table.rows;
    // WriteWholeFile returns an empty string on success and the reason for failure otherwise.
    std::string why = WriteWholeFile(*out, ExportLanguageTable(rows, args.Has("--utf8")));
    if (!why.empty()) return Fail("cannot write " + *out + ": " + why);
    std::cout << "Wrote " << rows.size() << " strings of " << LanguageEntryText(ws.languages.headers[which])
              << " to " << *out << "\n";
    return kOk;
}

// Each Registration supplies the name, usage, summary, accepted flags and function that main
// matches against the first word of the command line.
Registration findString(
    {"find-string",
     "FILE TEXT [--utf8] [--all]",
     "prints address, size and the string that holds TEXT (with --utf8 in the phone's UTF-8)",
     {"--utf8", "--all"},
     FindStringCommand});
Registration languages({"languages",
                        "FILE --model NAME",
                        "lists the language tables as the two drop-down lists of the Strings page show them",
                        {},
                        Languages});
Registration exportLanguage(
    {"export-language",
     "FILE --model NAME --index N --out TABLE.txt [--utf8]",
     "writes language N (numbered as `languages` lists them) as a language table file",
     {"--utf8"},
     ExportLanguage});

}  // namespace
}  // namespace quillon::cli
