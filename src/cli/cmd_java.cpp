// jad, suite-name.
#include <filesystem>
#include <iostream>

#include "cli/cli.h"
#include "core/text.h"
#include "java/jad.h"

namespace quillon::cli {
namespace {

// Needs exactly one path, and it must be a regular file. A descriptor that could not be written is
// checked before any other error, so it gets its own message. On success, only the descriptor's
// path goes to stdout.
int Jad(const Args& args) {
    if (args.Positional().size() != 1) return Fail("usage: jad FILE.jar");
    const std::string& jar = args.Positional()[0];
    if (!std::filesystem::is_regular_file(jar)) return Fail("cannot open " + jar);
    JadResult r = CreateCorrectJad(jar);
    if (r.writeFailed) return Fail("the descriptor " + r.jadPath + " could not be written: " + r.error);
    if (!r.error.empty()) return Fail("Error expanded Jar! " + jar + ": " + r.error);
    std::cout << r.jadPath << "\n";
    return kOk;
}

int SuiteName(const Args& args) {
    if (args.Positional().size() != 1) return Fail("usage: suite-name FILE.jad | suite-name --decode TEXT");
    // With --decode, the single positional word is the encoded text, not a file, so the file check
    // below does not apply to it.
    if (args.Has("--decode")) {
        std::cout << EscapeControls(DecodeSuiteName(args.Positional()[0])) << "\n";
        return kOk;
    }
    const std::string& jad = args.Positional()[0];
    if (!std::filesystem::is_regular_file(jad)) return Fail("cannot open " + jad);
    const std::string name = MakeSuiteName(jad);
    // An empty name is reported on stderr with kNothing, not through Fail: the file was read, but
    // it lacks one of the two fields the name is made from.
    if (name.empty()) {
        std::cerr << "quillon-cli: " << jad << " names no MIDlet-Vendor or no MIDlet-Name\n";
        return kNothing;
    }
    std::cout << EscapeControls(name) << "\n";
    return kOk;
}

Registration jad({"jad",
                  "FILE.jar",
                  "writes or corrects the .jad beside the JAR from its manifest; prints its path",
                  {},
                  Jad});
Registration suiteName({"suite-name",
                        "FILE.jad | --decode TEXT",
                        "prints the suite name the phone keeps the application under, or decodes one",
                        {"--decode"},
                        SuiteName});

}  // namespace
}  // namespace quillon::cli
