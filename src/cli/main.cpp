#include <algorithm>
#include <iostream>

#include "cli/cli.h"
#include "core/atomic_file.h"
#include "core/mapping_guard.h"

using namespace quillon::cli;

namespace {
void PrintHelp(std::ostream& out) {
    out << "quillon-cli: the Quillon firmware editor without a window.\n\n"
           "Usage: quillon-cli COMMAND [ARGUMENTS] [--home DIR]\n\nCommands:\n";
    auto commands = Commands();
    std::sort(commands.begin(), commands.end(), [](const Command& a, const Command& b) { return a.name < b.name; });
    for (const auto& c : commands) out << "  " << c.name << " " << c.usage << "\n      " << c.summary << "\n";
    out << "\nAddresses and offsets are decimal, or hexadecimal with 0x.\n"
           "Exit codes: 0 success or found, 1 nothing found or lines rejected, 2 bad usage or unreadable "
           "input.\n--home DIR names the folder that holds Quillon.ini (default: as the GUI finds it).\n"
           "--version prints the version; --list-models [--home DIR] prints the phone models of "
           "Quillon.ini.\n";
}

// One model name a line, for the shell's completion of --model.
int ListModels(const std::vector<std::string>& words) {
    Args args(words, {});
    if (!args.Error().empty()) return Fail(args.Error());
    quillon::Workspace ws;
    if (!SelectModel(ws, args, std::nullopt)) return kUsage;
    for (const auto& m : ws.models) std::cout << m.name << "\n";
    return kOk;
}
}  // namespace

int main(int argc, char** argv) {
    // Read-only commands map the dump; a file cut short meanwhile is unreadable input, not a crash.
    quillon::InstallMappingGuard("quillon-cli", kUsage);
    // Ctrl+C during a conversion leaves the old target and no hidden half-written file beside it.
    quillon::RemoveTemporariesOnTermination();
    std::vector<std::string> words(argv + 1, argv + argc);
    // Bare, it is a mistake of usage: the usage goes where errors go.
    if (words.empty()) {
        PrintHelp(std::cerr);
        return kUsage;
    }
    if (words[0] == "--help" || words[0] == "-h" || words[0] == "help") {
        PrintHelp(std::cout);
        return kOk;
    }
    if (words[0] == "--version") {
        std::cout << "quillon-cli " QUILLON_VERSION "\n";
        return kOk;
    }
    if (words[0] == "--list-models") return ListModels({words.begin() + 1, words.end()});
    for (const auto& c : Commands()) {
        if (c.name != words[0]) continue;
        std::vector<std::string> rest(words.begin() + 1, words.end());
        if (std::find(rest.begin(), rest.end(), "--help") != rest.end()) {
            std::cout << "Usage: quillon-cli " << c.name << " " << c.usage << "\n" << c.summary << "\n";
            return kOk;
        }
        Args args(rest, c.flags);
        if (!args.Error().empty()) return Fail(args.Error());
        // What the command reads and writes stays guarded until it ends.
        const quillon::CommandFiles files;
        // Outputs first: the commands themselves tell an output that lands on an input in their
        // own words.
        if (std::string why = PlanOutputs(c, args); !why.empty()) return Fail(why);
        const auto inputs = GuardInputs(c, args);
        return c.run(args);
    }
    return Fail("unknown command '" + words[0] + "' (see quillon-cli --help)");
}
