// phone and phone-sim: the "File Manager" and "OnLine Tools" tabs in batch form, and a simulated
// phone to try them on.
#include <atomic>
#include <csignal>
#include <ctime>
#include <fstream>
#include <iostream>
#include <thread>

#include "cli/cli.h"
#include "core/atomic_file.h"
#include "core/lines.h"
#include "core/text.h"
#include "phone/file_manager.h"
#include "phone/online_tools.h"
#include "phone/serial_port.h"
#include "phone/sim_phone.h"

namespace quillon::cli {
namespace {

// The same usage text is used by the registration and by every usage failure that names the whole
// command.
const char kPhoneUsage[] =
    "--port DEVICE [--baud N] [--timeout MS] [--confirm-timeout MS] (info | list sounds|pictures | upload "
    "--to sounds|pictures "
    "[--block N] FILE... | delete sounds|pictures INDEX... | clock [--set] | sms-center [--set NUMBER] | key "
    "CHARS "
    "| read-memory --start HEX --blocks N --out FILE)";

// Refused is for what the phone or the data declined, not for a misused command. It reports on
// stderr and returns kNothing.
int Refused(const std::string& message) {
    std::cerr << "quillon-cli: " << message << "\n";
    return kNothing;
}

// Any other word gives nullopt, and the caller turns that into a usage failure.
std::optional<PhoneCategory> CategoryOf(const std::string& word) {
    if (word == "sounds") return PhoneCategory::kMelodies;
    if (word == "pictures") return PhoneCategory::kPictures;
    return std::nullopt;
}

// Only plain digits are accepted: no sign, spaces or hex. Leading zeros are allowed, so "0115200"
// is 115200. At most ten digits can never overflow stoll in int64, and both bounds are inclusive.
std::optional<int64_t> Decimal(const std::string& text, int64_t low, int64_t high) {
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const int64_t v = std::stoll(text);
    if (v < low || v > high) return std::nullopt;
    return v;
}

// The phone's error reply in words, for stderr.
std::string ErrorOf(const std::string& reply) {
    // No error found in the reply gives a general refusal. Otherwise a lack of memory is named, or
    // the phone's own error detail is quoted with its control characters escaped.
    auto e = FindAtError(reply);
    if (!e) return "the phone refused";
    if (e->noMemory) return "no memory in the phone";
    return "the phone answered ERROR:" + EscapeControls(e->detail);
}

constexpr const char* kSilent = "the phone does not answer";
constexpr const char* kGarbled = "bytes came from the phone that make no reply (wrong speed or line ends?)";

// Why the last exchange gave nothing: silence, or bytes that made no reply.
std::string NoReply(const AtChannel& channel) { return channel.LastGotBytes() ? kGarbled : kSilent; }

// Why the last exchange failed: refused when the phone gave its whole answer, else NoReply.
std::string RefusedOrNoReply(const AtChannel& channel, const char* refused) {
    // Only a whole answer counts as the phone refusing. Anything short of one is explained as
    // silence or unreadable bytes.
    return channel.LastEnd() == ExchangeEnd::kComplete ? refused : NoReply(channel);
}

// Why a list or memory query failed.
std::string ListFailure(ListResult r) {
    // kError, and any status not listed, read as a refusal.
    switch (r) {
        case ListResult::kNoAnswer:
            return kSilent;
        case ListResult::kGarbled:
            return kGarbled;
        case ListResult::kBadReply:
            return "the phone's replies did not answer the questions asked";
        case ListResult::kStopped:
            return "stopped";
        default:
            return "the phone refused to list its files";
    }
}

// Ctrl+C during a memory reading ends it after the block in hand, keeping what was read; a
// second Ctrl+C ends the program as usual.
std::atomic<bool> interrupted{false};

// For its lifetime, SIGINT only sets the flag that Proceed checks. The flag is cleared on
// construction, so a Ctrl+C from an earlier reading does not stop this one.
class StoppableProgress : public TerminalProgress {
  public:
    StoppableProgress() {
        interrupted = false;
        struct sigaction action {};
        // The lambda captures nothing, so it converts to a plain handler function, and all it does
        // is store to the atomic. SA_RESETHAND puts back the default action after the first
        // signal, which is why a second Ctrl+C ends the program.
        action.sa_handler = [](int) { interrupted = true; };
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        // The handler in place before is kept so that Release can put it back.
        sigaction(SIGINT, &action, &previous_);
    }
    ~StoppableProgress() override { Release(); }
    // The guard makes Release run once. A later call from the destructor therefore does not
    // overwrite a handler installed after an earlier, explicit Release.
    void Release() {
        if (released_) return;
        released_ = true;
        sigaction(SIGINT, &previous_, nullptr);
    }
    bool Proceed() override { return TerminalProgress::Proceed() && !interrupted; }

  private:
    struct sigaction previous_ {};
    bool released_ = false;
};

// A connected phone for the length of one command; the reset of "Disconnect" at the end.
struct Session {
    // port is declared before channel, so channel is destroyed first. Both are still alive while
    // the destructor body resets the phone through the channel.
    std::unique_ptr<SerialPort> port;
    std::unique_ptr<AtChannel> channel;
    PhoneIdentity identity;
    // Connect drops the channel when the phone never answered, so no reset is sent to a silent or
    // unreadable line.
    ~Session() {
        // A phone that has gone would only cost one more time-out.
        if (channel && !channel->PhoneGone()) ResetPhone(*channel);
    }
};

int Connect(const Args& args, Session& s) {
    const auto device = args.Get("--port");
    if (!device || device->empty()) return Fail(std::string("usage: phone ") + kPhoneUsage);
    // Without options, the speed is 115200 and both time-outs are AtChannel's defaults.
    int64_t baud = 115200, timeOut = AtChannel::kDefaultTimeOutMs;
    if (auto b = args.Get("--baud")) {
        auto v = Decimal(*b, 50, 4000000);
        if (!v) return Fail("--baud must be a speed in bits per second, such as 115200");
        baud = *v;
    }
    if (auto t = args.Get("--timeout")) {
        auto v = Decimal(*t, 100, 60000);
        if (!v) return Fail("--timeout must be 100 to 60000 milliseconds");
        timeOut = *v;
    }
    int64_t confirmTimeOut = AtChannel::kDefaultConfirmTimeOutMs;
    if (auto t = args.Get("--confirm-timeout")) {
        auto v = Decimal(*t, 100, 600000);
        if (!v) return Fail("--confirm-timeout must be 100 to 600000 milliseconds");
        confirmTimeOut = *v;
    }
    s.port = std::make_unique<SerialPort>(*device, static_cast<int>(baud));
    if (s.port->Error() != PortError::kNone) {
        std::string why = "cannot open " + *device + " (" +
                          std::to_string(static_cast<int>(s.port->Error())) + "): " + s.port->ErrorText();
        // A refused permission gets a hint, after the port's error number and text.
        if (s.port->PermissionDenied()) why += "; add yourself to the dialout group and log in again";
        return Fail(why);
    }
    // The channel logs to fileman.log in the program's folder.
    s.channel = std::make_unique<AtChannel>(*s.port, ProgramFolder(args) / "fileman.log");
    s.channel->SetTimeOut(static_cast<int>(timeOut));
    s.channel->SetConfirmTimeOut(static_cast<int>(confirmTimeOut));
    NullProgress progress;
    switch (ConnectSequence(*s.channel, s.identity, progress)) {
        case ConnectResult::kConnected:
            return kOk;
        case ConnectResult::kNoAnswer:
        case ConnectResult::kStopped:
            s.channel.reset();
            return Refused("the phone on " + *device + " does not answer");
        case ConnectResult::kGarbled:
            s.channel.reset();
            return Refused("the phone on " + *device +
                           " sends bytes that make no reply: wrong speed (--baud) or line ends?");
        // Here the phone did answer, so the channel is kept and the Session's destructor still
        // resets it.
        case ConnectResult::kMakerRefused:
            return Refused("the phone refused to name its maker (AT+CGMI)");
        case ConnectResult::kNotSupported:
            return Refused("phone model not supported: its maker is not Samsung");
    }
    // This is reached only for a result not listed above.
    return kNothing;
}

int List(Session& s, PhoneCategory category) {
    PhoneInfo info;
    std::vector<PhoneFile> files;
    TerminalProgress progress;
    // Each file is printed as index, size and escaped name, separated by tabs.
    if (const auto r = QueryFileList(*s.channel, category, info, files, progress); r != ListResult::kListed)
        return Refused("File List loading Error! " + ListFailure(r));
    for (const auto& f : files)
        std::cout << f.index << "\t" << f.size << "\t" << EscapeControls(f.name) << "\n";
    return kOk;
}

int Upload(const Args& args, Session& s, PhoneCategory category, const std::vector<std::string>& files) {
    int block = 0;
    // The block size comes from --block, or else from the phone's memory query. kError from the
    // query means the phone refused it; any other failure is worded by ListFailure.
    if (auto b = args.Get("--block")) {
        auto v = Decimal(*b, 1, kMaxUploadBlock);
        if (!v) return Fail("--block must be 1 to " + std::to_string(kMaxUploadBlock) + " bytes");
        block = static_cast<int>(*v);
    } else {
        ListResult why = ListResult::kError;
        auto info = QueryMemory(*s.channel, category, &why);
        if (!info)
            return Refused("memory query: " + (why == ListResult::kError ? std::string("the phone refused it")
                                                                         : ListFailure(why)));
        block = info->blockSize;
        // A block size the phone reports outside 1 to kMaxUploadBlock cannot be used, so the user
        // must give --block.
        if (block < 1 || block > kMaxUploadBlock)
            return Refused("the phone names no usable block size (" + std::to_string(block) +
                           "); give --block N");
    }
    // A refused file makes the exit code kNothing, but the remaining files are still tried. Only a
    // phone that stops answering ends the loop.
    int code = kOk;
    for (const auto& file : files) {
        TerminalProgress progress;
        const auto r = UploadFile(*s.channel, category, file, block, progress);
        using Status = UploadResult::Status;
        switch (r.status) {
            case Status::kDone:
                std::cout << "uploaded " << file << "\n";
                // continue here goes on to the next file, not just out of the switch.
                continue;
            case Status::kRefused:
                code = Refused(file + ": " + ErrorOf(r.reply));
                continue;
            case Status::kPhoneGone:
                return Refused(file + ": the phone stopped answering");
            case Status::kCannotRead:
                code = Refused("cannot read " + file + ": " + r.detail);
                continue;
            case Status::kBadName:
                code = Refused(file + ": name not allowed (it holds a quote or a line break); nothing sent");
                continue;
            case Status::kNoPrompt:
                code = Refused(file + ": the phone did not ask for the data; nothing sent");
                continue;
            default:
                code = Refused(file + ": the phone did not take the file" +
                               (r.detail.empty() ? std::string() : ": " + r.detail));
        }
    }
    return code;
}

int Delete(Session& s, PhoneCategory category, const std::vector<int>& indexes) {
    int code = kOk;
    for (int index : indexes) {
        // The cast cannot lose bits: Phone accepts only indexes from 1 to 65535.
        const auto r = DeleteEntry(*s.channel, category, static_cast<uint16_t>(index));
        using Status = DeleteResult::Status;
        if (r.status == Status::kDeleted) {
            std::cout << "deleted " << index << "\n";
        } else if (r.status == Status::kRefused) {
            code = Refused("entry " + std::to_string(index) + ": " + ErrorOf(r.reply));
        } else if (r.status == Status::kNoPrompt) {
            code = Refused("entry " + std::to_string(index) +
                           ": not deleted: the phone did not ask for the delete");
        } else if (r.status == Status::kPhoneGone) {
            // Once the phone is gone, the remaining entries are not tried.
            return Refused("entry " + std::to_string(index) + ": " + NoReply(*s.channel));
        } else {
            code = Refused("entry " + std::to_string(index) + ": the phone did not confirm the delete");
        }
    }
    return code;
}

// This is called twice. With check set and no session, it only validates the arguments, before any
// connection; s is not used then. The second call, with the session, does the reading.
int ReadMemoryCommand(const Args& args, Session* s, bool check) {
    const auto start = args.Get("--start"), blocks = args.Get("--blocks"), out = args.Get("--out");
    if (!start || !blocks || !out)
        return Fail("usage: phone ... read-memory --start HEX --blocks N --out FILE");
    const std::string hex = NormalizeHexText(*start);
    // The length limit is checked on the normalized text.
    if (hex.size() > 10) return Fail("--start must be an address of at most 8 hex digits");
    const auto count = Decimal(*blocks, 0, kMaxMemoryBlocks);
    if (!count) return Fail("--blocks must be 0 to " + std::to_string(kMaxMemoryBlocks));
    if (check) return kOk;
    AtomicFile file;
    // Each block is written to the file as it arrives. The write's result goes back to ReadMemory
    // through the lambda.
    if (std::string why = file.Open(*out); !why.empty()) return Fail("cannot write " + *out + ": " + why);
    StoppableProgress progress;
    const auto r = ReadMemory(
        *s->channel, ParseHexAddress(hex), *count, [&file](ByteView b) { return file.Write(b); }, {},
        progress);
    // The previous SIGINT handler is restored as soon as the reading ends, so Ctrl+C during the
    // file's commit ends the program as usual.
    progress.Release();
    // A failed write leaves the file uncommitted and ends the command with Fail.
    if (r.end == MemoryReadResult::End::kWriteFailed || !file.Error().empty())
        return Fail("cannot write " + *out + ": " + file.Error());
    // What the phone gave before it stopped answering is kept, as the window keeps it.
    if (std::string why = file.Commit(); !why.empty()) return Fail("cannot write " + *out + ": " + why);
    // Each of these endings has already kept its partial data. They report kNothing with the
    // number of bytes read.
    if (r.end == MemoryReadResult::End::kTooManyErrors)
        return Refused("Too many Errors! (" + std::to_string(r.bytesRead) + " bytes read)");
    if (r.end == MemoryReadResult::End::kNoAnswer)
        return Refused("AT error! Phone not connected. The phone does not answer any more (" +
                       std::to_string(r.bytesRead) + " bytes read kept in " + *out + ")");
    if (r.end == MemoryReadResult::End::kStopped)
        return Refused("stopped (" + std::to_string(r.bytesRead) + " bytes read kept in " + *out + ")");
    std::cout << r.bytesRead << " Bytes are Read from Phone.\n";
    return kOk;
}

int Phone(const Args& args) {
    const auto& words = args.Positional();
    if (words.empty()) return Fail(std::string("usage: phone ") + kPhoneUsage);
    const std::string& what = words[0];
    // rest holds the words after the subcommand: a category, indexes, files, a number or keys.
    const std::vector<std::string> rest(words.begin() + 1, words.end());

    // Everything that can be wrong with the arguments is found before the phone is woken.
    std::optional<PhoneCategory> category;
    std::vector<int> indexes;
    if (what == "list" || what == "delete") {
        if (rest.empty() || !(category = CategoryOf(rest[0])))
            return Fail("usage: phone ... " + what + " sounds|pictures" +
                        (what == "delete" ? " INDEX..." : ""));
        if (what == "list" && rest.size() != 1) return Fail("usage: phone ... list sounds|pictures");
        if (what == "delete" && rest.size() < 2)
            return Fail("usage: phone ... delete sounds|pictures INDEX...");
        // Every index must be from 1 to 65535. The first bad one ends the command before
        // connecting.
        for (size_t i = 1; i < rest.size(); ++i) {
            auto v = Decimal(rest[i], 1, 65535);
            if (!v) return Fail("an index is a number from 1 to 65535, not '" + rest[i] + "'");
            indexes.push_back(static_cast<int>(*v));
        }
    } else if (what == "upload") {
        const auto to = args.Get("--to");
        if (!to || !(category = CategoryOf(*to)) || rest.empty())
            return Fail("usage: phone ... upload --to sounds|pictures [--block N] FILE...");
        // Each file's type is checked against the category before connecting. One wrong file
        // refuses the whole upload.
        for (const auto& f : rest)
            if (!UploadType(*category, f))
                return Fail(f + (*category == PhoneCategory::kMelodies ? " is not a melody (.mmf)"
                                                                       : " is not a picture (.gif or .jpg)"));
    } else if (what == "sms-center") {
        // With --set, there must be exactly one word, and ValidSmsCenter must accept it. Without
        // --set, no word may follow.
        if (args.Has("--set") && (rest.size() != 1 || !ValidSmsCenter(rest[0])))
            return Fail("usage: phone ... sms-center --set NUMBER (digits, * and #, with + in front)");
        if (!args.Has("--set") && !rest.empty()) return Fail("usage: phone ... sms-center [--set NUMBER]");
    } else if (what == "key") {
        if (rest.size() != 1 || rest[0].empty()) return Fail("usage: phone ... key CHARS");
        // Every character is checked before the phone is woken, so no key is pressed from a string
        // that holds an invalid one.
        for (char c : rest[0])
            if (!IsKeypadKey(c))
                return Fail(std::string("no key sends '") + c + "'; keys are 0-9 * # [ ] ^ < > V S E C U D");
    } else if (what == "read-memory") {
        // This only checks read-memory's options; the reading itself comes after Connect.
        if (int code = ReadMemoryCommand(args, nullptr, true); code != kOk) return code;
    } else if (what != "info" && what != "clock") {
        return Fail("unknown phone command '" + what + "' (see quillon-cli phone --help)");
    }

    // Every return from here on runs the Session's destructor, which resets the phone if it
    // answered.
    Session s;
    if (int code = Connect(args, s); code != kOk) return code;

    if (what == "info") {
        std::cout << "Model: " << EscapeControls(s.identity.model)
                  << "\nFirmware: " << EscapeControls(s.identity.firmware)
                  << "\nIMEI: " << EscapeControls(s.identity.imei)
                  << "\nIMSI: " << EscapeControls(s.identity.imsi) << "\n";
        // The identity is printed even when some of it is missing. The missing names are then
        // listed, comma-separated, and the exit code is kNothing.
        if (!s.identity.missing.empty()) {
            std::string which;
            for (const auto& m : s.identity.missing) which += (which.empty() ? "" : ", ") + m;
            return Refused("the phone refused or did not answer " + which);
        }
        return kOk;
    }
    if (what == "list") return List(s, *category);
    if (what == "upload") return Upload(args, s, *category, rest);
    if (what == "delete") return Delete(s, *category, indexes);
    if (what == "read-memory") return ReadMemoryCommand(args, &s, false);
    if (what == "key") {
        // Keys are sent one at a time, and the first one that fails stops the rest.
        for (char c : rest[0])
            if (!PressKey(*s.channel, c))
                return Refused(std::string("key '") + c +
                               "': " + RefusedOrNoReply(*s.channel, "the phone refused the key"));
        return kOk;
    }
    // The computer's local time is taken here; it is used only to set the phone's clock.
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    if (what == "clock") {
        if (args.Has("--set")) {
            if (!SetPhoneClock(*s.channel, local)) return Refused("Time syncronization Error!");
            std::cout << "clock set to " << ClockText(local) << "\n";
            return kOk;
        }
        std::string refusal;
        const auto time = ReadPhoneClock(*s.channel, refusal);
        // A non-empty refusal means the phone replied with an error. An empty one means no clock
        // could be read from whatever came back.
        if (!time)
            return Refused(refusal.empty() ? "the phone does not tell its time: " +
                                                 RefusedOrNoReply(*s.channel, "no clock in its reply")
                                           : "clock: " + ErrorOf(refusal));
        std::cout << EscapeControls(*time) << "\n";
        return kOk;
    }
    // sms-center
    if (args.Has("--set")) {
        if (!ChangeSmsCenter(*s.channel, rest[0])) return Refused("the phone did not take the SMS centre");
        std::cout << "SMS Center is Updated.\n";
        return kOk;
    }
    auto number = ReadSmsCenter(*s.channel);
    if (!number)
        return Refused("SMS Center Read Error. " +
                       RefusedOrNoReply(*s.channel, "The phone refused or named no centre"));
    std::cout << EscapeControls(*number) << "\n";
    return kOk;
}

// The signal handlers set this flag, and the wait loop below polls it.
std::atomic<bool> stopSim{false};
const char kSimUsage[] =
    "[--memory FILE] [--base HEX] [--maker TEXT] [--slow] [--silent-from COMMAND] [--unsolicited CODE] "
    "[--pause MS] [--error-every N] [--confirm-delay MS]";

int PhoneSim(const Args& args) {
    if (!args.Positional().empty()) return Fail("usage: phone-sim " + std::string(kSimUsage));
    SimPhone sim;
    if (auto m = args.Get("--memory")) {
        auto bytes = ReadWholeFile(*m);
        if (!bytes) return Fail("cannot read " + *m);
        uint32_t base = 0;
        // --base is read only together with --memory. Without it, the memory starts at address 0.
        if (auto b = args.Get("--base")) base = ParseHexAddress(*b);
        sim.SetMemory(Bytes(bytes->begin(), bytes->end()), base);
    }
    if (auto maker = args.Get("--maker")) sim.SetMaker(*maker);
    // A slow line: every reply a byte at a time.
    if (args.Has("--slow")) sim.SetSplitReplies(1);
    if (auto prefix = args.Get("--silent-from")) sim.SilentFrom(*prefix);
    // The ways of real phones and cables: codes sent unasked, replies in halves, a command not
    // taken now and then, a flash that takes its time.
    if (auto code = args.Get("--unsolicited")) sim.SetUnsolicited(*code, true, true);
    // Both options share the range 0 to 60000, so a table of setter pointers handles them in one
    // loop.
    const std::pair<const char*, void (SimPhone::*)(int)> numbers[] = {
        {"--pause", &SimPhone::SetReplyPause}, {"--error-every", &SimPhone::SetErrorEvery}};
    for (auto [option, set] : numbers) {
        if (auto v = args.Get(option)) {
            auto n = Decimal(*v, 0, 60000);
            if (!n) return Fail(std::string(option) + " must be a number from 0 to 60000");
            (sim.*set)(static_cast<int>(*n));
        }
    }
    if (auto v = args.Get("--confirm-delay")) {
        auto n = Decimal(*v, 0, 60000);
        if (!n) return Fail("--confirm-delay must be 0 to 60000 milliseconds");
        sim.SetUploadConfirmation(static_cast<int>(*n), true);
    }
    if (std::string why = sim.Start(); !why.empty()) return Fail("cannot start the simulated phone: " + why);
    // The handlers are installed once the phone has started, so Ctrl+C or SIGTERM ends the wait
    // below and the phone is stopped before returning.
    std::signal(SIGINT, [](int) { stopSim = true; });
    std::signal(SIGTERM, [](int) { stopSim = true; });
    // std::endl flushes the stream, so a script reading stdout gets the device path at once while
    // the program keeps running.
    std::cout << sim.Device() << std::endl;
    std::cerr << "quillon-cli: a simulated phone answers on " << sim.Device() << " until stopped (Ctrl+C)\n";
    while (!stopSim) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sim.Stop();
    return kOk;
}

// Only --set is read with Has. Every other phone option takes a value.
Registration phone(
    {"phone",
     kPhoneUsage,
     "talks to a phone on a serial port: identity, file lists, uploads, deletes, clock, SMS centre, "
     "keys, memory reading",
     {"--set"},
     Phone});
Registration phoneSim({"phone-sim",
                       kSimUsage,
                       "serves a simulated phone on a pseudo-terminal and prints its device path",
                       {"--slow"},
                       PhoneSim});

}  // namespace
}  // namespace quillon::cli
