/*
 * Shared plumbing for the command-line tool's commands: argument parsing, file guarding and output
 * planning, value parsing, terminal progress, and opening a workspace. Args splits the words once
 * and the other helpers read options from it. GuardInputs and PlanOutputs both skip or pick the
 * same kOutputOptions, so a path is treated either as an input or as an output. The workspace
 * helpers report any failure through Fail and return false, and SelectModel fills in programFolder
 * before the settings file is read.
 */
#include "cli/cli.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "core/ini.h"
#include "core/paths.h"
#include "core/text.h"

namespace quillon::cli {

// A word longer than "--" that starts with it is an option; a bare "--" stays positional. A
// non-flag option takes the next word as its value even if that word starts with "--". For
// example, {"--out", "a.bin", "x"} gives --out = a.bin and the positional word x. A trailing
// option with no value sets error_.
Args::Args(const std::vector<std::string>& words, const std::vector<std::string>& flags) {
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w.size() > 2 && w.rfind("--", 0) == 0) {
            bool isFlag = false;
            for (const auto& f : flags) isFlag = isFlag || f == w;
            if (isFlag) {
                options_.emplace(w, "");
                ordered_.emplace_back(w, "");
            } else if (i + 1 < words.size()) {
                options_.emplace(w, words[i + 1]);
                ordered_.emplace_back(w, words[++i]);
            } else {
                error_ = w + " needs a value";
            }
        } else {
            positional_.push_back(w);
        }
    }
}

std::optional<std::string> Args::Get(const std::string& option) const {
    auto it = options_.find(option);
    if (it == options_.end()) return std::nullopt;
    return it->second;
}

// Returns every value given for a repeated option.
std::vector<std::string> Args::GetAll(const std::string& option) const {
    std::vector<std::string> all;
    auto range = options_.equal_range(option);
    for (auto it = range.first; it != range.second; ++it) all.push_back(it->second);
    return all;
}

namespace {
const char* const kOutputOptions[] = {"--out", "--wav", "--spf", "--s3", "--restore", "--html"};
}  // namespace

// Only words that already exist on disk are guarded. Positions listed as outputs and values of
// output options are left out.
std::vector<GuardedFile> GuardInputs(const Command& command, const Args& args) {
    std::vector<GuardedFile> guards;
    auto guard = [&guards](const std::string& word) {
        std::error_code ec;
        if (!word.empty() && std::filesystem::exists(word, ec)) {
            guards.emplace_back(word, GuardedFile::Role::kInput);
            return true;
        }
        return false;
    };
    const auto& positional = args.Positional();
    for (size_t i = 0; i < positional.size(); ++i)
        if (std::find(command.outputPositions.begin(), command.outputPositions.end(), i) ==
            command.outputPositions.end())
            guard(positional[i]);
    for (const auto& [option, value] : args.Options()) {
        if (std::find(std::begin(kOutputOptions), std::end(kOutputOptions), option) !=
            std::end(kOutputOptions))
            continue;
        // N=FILE names a file after the equals sign.
        if (!guard(value))
            if (const size_t eq = value.find('='); eq != std::string::npos) guard(value.substr(eq + 1));
    }
    return guards;
}

// Positional outputs are checked first, then output options in command-line order. The first path
// PlanOutput rejects ends the check with its reason; an empty result means every output can be
// written.
std::string PlanOutputs(const Command& command, const Args& args) {
    std::vector<std::string> outputs;
    for (size_t i : command.outputPositions)
        if (i < args.Positional().size()) outputs.push_back(args.Positional()[i]);
    for (const auto& [option, value] : args.InOrder())
        if (std::find(std::begin(kOutputOptions), std::end(kOutputOptions), option) !=
            std::end(kOutputOptions))
            outputs.push_back(value);
    for (const std::string& path : outputs)
        if (std::string why = PlanOutput(path); !why.empty()) return "cannot write " + path + ": " + why;
    return {};
}

std::vector<Command>& Commands() {
    // A function-local static, so the list is built on first use.
    static std::vector<Command> commands;
    return commands;
}

// Prints to standard error with the program's prefix and returns kUsage.
int Fail(const std::string& message) {
    std::cerr << "quillon-cli: " << message << "\n";
    return kUsage;
}

std::optional<int64_t> ParseOffset(const std::string& text) {
    auto v = ParseNumber(text);
    if (!v || *v < 0) return std::nullopt;
    return v;
}

// Accepts "#RRGGBB", "0xRRGGBB" or six bare hex digits; for example "#ff8000" gives {255, 128, 0}.
std::optional<Rgb> ParseColour(std::string text) {
    if (!text.empty() && text[0] == '#') text = text.substr(1);
    if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0) text = text.substr(2);
    if (text.size() != 6 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return std::nullopt;
    const auto v = static_cast<uint32_t>(std::stoul(text, nullptr, 16));
    return Rgb{static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

// The bar is drawn only when standard error is a terminal.
TerminalProgress::TerminalProgress() : enabled_(::isatty(STDERR_FILENO) == 1) {}
TerminalProgress::~TerminalProgress() {
    // Wipes the bar's line so later output starts clean.
    if (drawn_) std::fputs("\r\033[K", stderr);
}
void TerminalProgress::Begin(int64_t maximum) { maximum_ = maximum; }
void TerminalProgress::SetPosition(int64_t position) { position_ = position; }
void TerminalProgress::Advance(int64_t n) { position_ += n; }
bool TerminalProgress::Proceed() {
    Draw(false);
    return true;
}
// Unless forced, the bar redraws only when the percentage changes. Each '#' stands for 4%: 50 of
// 200 gives 25%, so 6 '#' and 19 '.'. A maximum of zero or less draws nothing.
void TerminalProgress::Draw(bool force) {
    if (!enabled_ || maximum_ <= 0) return;
    int percent = static_cast<int>(std::min<int64_t>(100, position_ * 100 / maximum_));
    if (!force && percent == lastPercent_) return;
    lastPercent_ = percent;
    std::string bar(percent / 4, '#');
    bar.resize(25, '.');
    std::fprintf(stderr, "\r[%s] %3d%%", bar.c_str(), percent);
    drawn_ = true;
}

std::filesystem::path ProgramFolder(const Args& args) {
    std::optional<std::filesystem::path> home;
    // --home, when given, overrides the folder found next to the executable.
    if (auto h = args.Get("--home")) home = *h;
    return ResolveProgramFolder(home, ExecutableFolder());
}

bool StartScratch(Workspace& ws) {
    if (std::string why = ws.StartScratch(); !why.empty()) {
        Fail("cannot make a scratch folder: " + why);
        return false;
    }
    return true;
}

bool OpenFirmware(Workspace& ws, const std::string& path, Firmware::Mode mode) {
    std::string why = ws.OpenFirmware(path, mode);
    if (!why.empty()) {
        Fail("cannot open " + path + ": " + why);
        return false;
    }
    return true;
}

// Without --model, the first listed model is chosen, then replaced by the model whose "MI" plus
// full name equals the stored PhoneModel; if several match, the last one wins. If none matches,
// the first model stays and the result is still true.
bool SelectWindowModel(Workspace& ws, const Args& args) {
    if (auto name = args.Get("--model")) return SelectModel(ws, args, name);
    if (!SelectModel(ws, args, std::nullopt)) return false;
    IniFile settings((ws.programFolder / "Quillon.ini").string());
    const std::string stored = settings.Read("Main", "PhoneModel");
    for (const auto& m : ws.models)
        if (stored == "MI" + m.fullName) ws.model = SelectedModel::From(m);
    return true;
}

bool SelectModel(Workspace& ws, const Args& args, const std::optional<std::string>& name) {
    ws.programFolder = ProgramFolder(args);
    IniFile settings((ws.programFolder / "Quillon.ini").string());
    auto list = ReadPhoneModels(settings);
    if (list.models.empty()) {
        Fail(settings.Path() + " lists no valid phone model");
        return false;
    }
    ws.models = list.models;
    for (const auto& m : list.models) {
        // With no name, the first listed model is chosen; otherwise the name may match either the
        // short or the full name.
        if (!name || m.name == *name || m.fullName == *name) {
            ws.model = SelectedModel::From(m);
            return true;
        }
    }
    Fail("no phone model " + *name + " in " + settings.Path());
    return false;
}

}  // namespace quillon::cli
