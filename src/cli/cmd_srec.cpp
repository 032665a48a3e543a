// s3-to-bin, bin-to-s3.
#include <iostream>

#include "cli/cli.h"
#include "core/codepage.h"
#include "core/messages.h"
#include "core/text.h"
#include "patches/srec.h"

namespace quillon::cli {
namespace {

// Hexadecimal as the tab takes it, but strict: "0x" is optional, anything else must be a digit.
std::optional<uint32_t> ParseHex(std::string text) {
    // The prefix is removed only when digits follow it, so "0x" alone stays and then fails on the
    // 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text = text.substr(2);
    // At most 8 hex digits fit in 32 bits: "0x1FF" gives 511, while "123456789" is rejected.
    if (text.empty() || text.size() > 8) return std::nullopt;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    return static_cast<uint32_t>(std::stoul(text, nullptr, 16));
}

// Message texts are CP1251 and are converted to UTF-8 before they are written to stderr.
void Say(const std::string& cp1251) { std::cerr << Cp1251ToUtf8(cp1251) << "\n"; }

int S3ToBinCommand(const Args& args) {
    if (args.Positional().size() != 2) return Fail("usage: s3-to-bin IN.s3 OUT.bin [--part] [--quiet]");
    const Messages messages;
    const bool quiet = args.Has("--quiet");
    TerminalProgress progress;
    // Without --part the records are placed by address; with it they are written one after
    // another.
    S3ToBinResult r = S3ToBin(args.Positional()[0], args.Positional()[1], !args.Has("--part"), progress,
                              [&](const S3Issue& issue) {
                                  // --quiet hides only ignored-line notices; every other issue is
                                  // always shown.
                                  if (issue.kind != S3Issue::kIgnoredLine || !quiet)
                                      Say(S3IssueText(messages, issue));
                              });
    switch (r.status) {
        case S3Status::kOk:
            break;
        case S3Status::kSourceMissing:
            return Fail(Cp1251ToUtf8(messages[20]) + " (" + r.detail + ")");
        case S3Status::kWriteFailed:
            return Fail(Cp1251ToUtf8(messages[14]) + " " + r.detail);
        case S3Status::kSameFile:
            return Fail("the target is the source file itself");
        case S3Status::kNoData:
            // These outcomes print the message without the Fail prefix and return kNothing rather
            // than a usage error.
            Say(messages[530]);
            return kNothing;
        case S3Status::kDamaged:
            Say(messages[533]);
            return kNothing;
        case S3Status::kTooHigh:
            Say(FillMark(messages[532], "%1", HexAddress(r.lowestTooHigh)));
            return kNothing;
        default:
            // The callback has already printed the issue that stopped the conversion, so only the
            // exit code is left to give.
            return kUsage;  // the line that stopped it has been named
    }
    std::cout << r.records << " records converted";
    if (r.ignoredLines) std::cout << ", " << r.ignoredLines << " lines ignored";
    std::cout << "\n";
    return kOk;
}

int BinToS3Command(const Args& args) {
    const char* usage =
        "usage: bin-to-s3 IN.bin OUT.s3 [--start HEX] [--stop HEX] [--exclude START-STOP]... [--no-frame]";
    if (args.Positional().size() != 2) return Fail(usage);
    uint32_t start = 0;
    std::optional<uint32_t> stop;
    if (auto s = args.Get("--start")) {
        auto v = ParseHex(*s);
        if (!v) return Fail("--start must be a hexadecimal address of at most 8 digits");
        start = *v;
    }
    if (auto s = args.Get("--stop")) {
        stop = ParseHex(*s);
        if (!stop) return Fail("--stop must be a hexadecimal address of at most 8 digits");
    }
    ExcludeList excludes;
    // --exclude may be repeated and each value is split at its first dash: "1000-1FFF" gives
    // {0x1000, 0x1FFF}, "5-5" is allowed and "2000-1000" is refused.
    for (const std::string& e : args.GetAll("--exclude")) {
        size_t dash = e.find('-');
        auto a = dash == std::string::npos ? std::nullopt : ParseHex(e.substr(0, dash));
        auto b = dash == std::string::npos ? std::nullopt : ParseHex(e.substr(dash + 1));
        if (!a || !b || *b < *a)
            return Fail("--exclude needs START-STOP in hex with START <= STOP, not " + e);
        excludes.push_back({*a, *b});
    }
    const Messages messages;
    // This check comes before Create, so the source is never opened as the target.
    if (IsSameFile(args.Positional()[0], args.Positional()[1]))
        return Fail("the target is the source file itself");
    S3Target target;
    // The target is created before the source is read, so an unwritable target stops the command
    // before any conversion.
    if (std::string why = target.Create(args.Positional()[1]); !why.empty())
        return Fail(Cp1251ToUtf8(messages[20]) + " (" + args.Positional()[1] + ": " + why + ")");
    TerminalProgress progress;
    BinToS3Result r =
        BinToS3(args.Positional()[0], target, start, stop, !args.Has("--no-frame"), excludes, progress);
    // Only a finished conversion replaces the target; the old file stays otherwise.
    std::string closeError;
    // Close runs only after success, and its error is reported after the status switch, so a
    // failed conversion keeps its own message.
    if (r.status == S3Status::kOk)
        closeError = target.Close();
    else
        target.Discard();
    switch (r.status) {
        case S3Status::kOk:
            break;
        case S3Status::kSourceMissing:
            return Fail(Cp1251ToUtf8(messages[20]) + " (" + args.Positional()[0] + ": " + r.detail + ")");
        case S3Status::kWrongAddress:
            return Fail(Cp1251ToUtf8(messages[24]));
        default:
            return Fail(Cp1251ToUtf8(messages[14]) + " " + r.detail);
    }
    // Even after a successful conversion, a failed Close ends the command with the write-error
    // message.
    if (!closeError.empty()) return Fail(Cp1251ToUtf8(messages[14]) + " " + closeError);
    std::cout << r.records << " records written to " << args.Positional()[1] << "\n";
    return kOk;
}

Registration s3ToBin(
    {"s3-to-bin",
     "IN.s3 OUT.bin [--part] [--quiet]",
     "converts S1, S2 and S3 records into a binary, placed by address (or, with --part, one after another)",
     {"--part", "--quiet"},
     S3ToBinCommand,
     {1}});
Registration binToS3({"bin-to-s3",
                      "IN.bin OUT.s3 [--start HEX] [--stop HEX] [--exclude START-STOP]... [--no-frame]",
                      "writes a binary, or the part from --start up to --stop, as S3 records",
                      {"--no-frame"},
                      BinToS3Command,
                      {1}});

}  // namespace
}  // namespace quillon::cli
