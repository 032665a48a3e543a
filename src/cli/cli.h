#pragma once
// quillon-cli: the engine in batch form. Each area adds its commands in a file of its own
// (cmd_<area>.cpp) with a static Registration.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/atomic_file.h"
#include "core/bitmap.h"
#include "core/progress.h"
#include "workspace/workspace.h"

namespace quillon::cli {

// Exit codes: found/success, nothing found (or lines rejected), bad usage or unreadable input.
constexpr int kOk = 0, kNothing = 1, kUsage = 2;

// Arguments after the command name: positionals and --options (an option takes the next word as
// its value unless it is listed as a flag).
class Args {
public:
    Args(const std::vector<std::string>& words, const std::vector<std::string>& flags);
    const std::vector<std::string>& Positional() const { return positional_; }
    bool Has(const std::string& option) const { return options_.count(option) != 0; }
    std::optional<std::string> Get(const std::string& option) const;
    std::vector<std::string> GetAll(const std::string& option) const;
    // Every option with its value (empty for a flag) in the order given.
    const std::vector<std::pair<std::string, std::string>>& InOrder() const { return ordered_; }
    const std::string& Error() const { return error_; }
    const std::multimap<std::string, std::string>& Options() const { return options_; }

private:
    std::vector<std::string> positional_;
    std::vector<std::pair<std::string, std::string>> ordered_;
    std::multimap<std::string, std::string> options_;
    std::string error_;
};

struct Command {
    std::string name;
    std::string usage;    // one line: the arguments
    std::string summary;  // one line: what it does
    std::vector<std::string> flags;  // options without a value
    std::function<int(const Args&)> run;
    // The positional arguments (counted from 0) that name files it writes; every other file an
    // argument names is an input, which no output may replace. --out, --wav, --spf and --s3 name
    // outputs for every command.
    std::vector<size_t> outputPositions{};
};

// Guards every existing file the arguments name, except the outputs, for the command's run: a
// write onto one of them is refused (exit 2) and leaves it as it was.
std::vector<GuardedFile> GuardInputs(const Command& command, const Args& args);

// Names every output the arguments give (see Command::outputPositions) before the command runs:
// empty, or why one may not be written, among others because two of them name the same file.
std::string PlanOutputs(const Command& command, const Args& args);

std::vector<Command>& Commands();
struct Registration {
    explicit Registration(Command c) { Commands().push_back(std::move(c)); }
};

// Prints "quillon-cli: <message>" on stderr and returns kUsage.
int Fail(const std::string& message);

// Parses a number: decimal, or hex with 0x; nullopt when it is not one.
std::optional<int64_t> ParseOffset(const std::string& text);

// "RRGGBB" (or "#RRGGBB", "0xRRGGBB") as a colour, red first as written; nullopt when it is not one.
std::optional<Rgb> ParseColour(std::string text);

// A progress bar on stderr when stderr is a terminal; silent otherwise.
class TerminalProgress : public Progress {
public:
    TerminalProgress();
    ~TerminalProgress() override;
    void Begin(int64_t maximum) override;
    void SetPosition(int64_t position) override;
    void Advance(int64_t n) override;
    bool Proceed() override;

private:
    void Draw(bool force);
    bool enabled_;
    int64_t maximum_ = 0, position_ = 0;
    int lastPercent_ = -1;
    bool drawn_ = false;
};

// The program folder as the GUI resolves it, with --home when given.
std::filesystem::path ProgramFolder(const Args& args);
// Opens FILE into the workspace; the message is on stderr when it fails. Commands that only read
// open for reading, so a read-only dump, or one a window is editing, still answers them.
bool OpenFirmware(Workspace& ws, const std::string& path, Firmware::Mode mode = Firmware::Mode::kReadOnly);

// Ends the workspace (its scratch files and folder, the firmware) when the command returns.
struct WorkspaceCloser {
    Workspace& ws;
    ~WorkspaceCloser() { ws.CloseFirmware(); }
};
// Starts the workspace's scratch folder for commands that record changes; prints why it cannot.
bool StartScratch(Workspace& ws);
// Reads the phone models of the settings file and selects NAME (or the first valid model).
bool SelectModel(Workspace& ws, const Args& args, const std::optional<std::string>& name);
// The model the window would use: --model when given, else the one the settings file has selected
// (PhoneModel=MI<name>), else the first valid one.
bool SelectWindowModel(Workspace& ws, const Args& args);

}  // namespace quillon::cli
