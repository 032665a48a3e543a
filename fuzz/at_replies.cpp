// The phone's AT replies as the file manager and the online tools read them. The input is a run
// of replies separated by zero bytes, handed out one per command sent; the parsers are also given
// the whole input as one reply.
#include <ctime>
#include <deque>

#include "core/messages.h"
#include "fuzz/fuzz_util.h"
#include "phone/at_channel.h"
#include "phone/file_manager.h"
#include "phone/online_tools.h"

using namespace quillon;

namespace {

// Answers each write with the next reply at once and never waits: a reply that does not complete
// ends its exchange as if the port had gone away, instead of after the time-out.
class ReplayTransport : public Transport {
  public:
    explicit ReplayTransport(std::string_view replies) {
        size_t start = 0;
        for (;;) {
            const size_t end = replies.find('\0', start);
            replies_.emplace_back(replies.substr(start, end - start));
            if (end == std::string_view::npos) break;
            start = end + 1;
        }
    }
    bool Write(ByteView) override {
        if (!replies_.empty()) {
            pending_ = std::move(replies_.front());
            replies_.pop_front();
        }
        return true;
    }
    bool Read(int ms, Bytes& out) override {
        if (pending_.empty()) return ms == 0;
        out.insert(out.end(), pending_.begin(), pending_.end());
        pending_.clear();
        return true;
    }

  private:
    std::deque<std::string> replies_;
    std::string pending_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    static const Messages messages;

    std::string cleaned(text);
    StripEcho(cleaned, "AT+MELR?\r");
    (void)ReplyComplete(text, "OK");
    (void)AtErrorText(text, {}, messages);
    (void)ParseMemoryReply(cleaned);
    (void)ParseCountValue(text);
    for (PhoneCategory c : {PhoneCategory::kPictures, PhoneCategory::kMelodies}) {
        const EntryReading r = ParseEntryValue(text, c, 1);
        if (r.kind == EntryReading::Kind::kFile) FUZZ_CHECK(!r.file.name.empty() && r.file.index == 1);
    }
    for (const auto& line : ReplyLines(text, "AT+MELR=1\r")) FUZZ_CHECK(!IsUnsolicitedLine(line));
    (void)PlainValue(text, "AT+CGMM\r");
    (void)RemoveUnsolicited(text, "AT+CREG?\r");
    if (auto sums = FindChecksumLine(text)) (void)sums->Match();
    (void)InfoFirmwareField(cleaned);
    (void)ParseClockReply(cleaned);
    (void)ParseSmsCenterReply(cleaned);

    ReplayTransport port(text);
    AtChannel channel(port, {});
    NullProgress progress;
    PhoneIdentity identity;
    (void)ConnectSequence(channel, identity, progress);
    for (PhoneCategory c : {PhoneCategory::kPictures, PhoneCategory::kMelodies}) {
        PhoneInfo info;
        std::vector<PhoneFile> files;
        (void)QueryFileList(channel, c, info, files, progress);
    }
    (void)QueryPhoneClock(channel);
    (void)ReadSmsCenter(channel);
    (void)ReadMemory(
        channel, 0x1000, 4, [](ByteView block) { return block.size() == kMemoryBlock; }, {}, progress);
    return 0;
}
