#pragma once
// A simulated phone on a pseudo-terminal: it answers every command the phone link uses, keeps
// the melodies and pictures uploaded to it, and misbehaves on request (silence, late or split
// replies, error replies, a failing checksum, vanishing in the middle of an upload). The tests
// drive the real serial code against it, and a user without a phone can try the program on it.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/bytes.h"
#include "phone/file_manager.h"

namespace quillon {

class SimPhone {
  public:
    struct File {
        std::string name;  // UTF-8, as sent
        Bytes data;
        int type = 0;
    };

    SimPhone();
    ~SimPhone();
    SimPhone(const SimPhone&) = delete;
    SimPhone& operator=(const SimPhone&) = delete;

    // Opens a pseudo-terminal and answers on it from a thread of its own; returns an empty text or
    // why it could not. The device stays usable across connects until Stop().
    std::string Start();
    void Stop();
    // The device path to connect to ("/dev/pts/N").
    const std::string& Device() const { return device_; }

    // What the phone says about itself.
    void SetMaker(const std::string& maker);
    void SetFirmware(const std::string& firmware);
    // Memory the AT+IMGD command reads, starting at address base.
    void SetMemory(Bytes image, uint32_t base = 0);
    // Room for uploads, in bytes, shared by both categories.
    void SetStorage(int32_t bytes);
    void SetBlockSize(int32_t bytes);
    // Puts a file into the phone at the given entry number (0: after the last one).
    void AddFile(PhoneCategory category, const std::string& name, Bytes data, int index = 0);

    // Faults.
    void SetSilent(bool silent);           // reads everything, answers nothing
    void SetReplyDelay(int ms);            // every reply starts this late
    void SetSplitReplies(int pieceBytes);  // replies go out in pieces of this many bytes, 2 ms apart
    // Falls silent for good at the first command starting with prefix, after letting skip such
    // commands through.
    void SilentFrom(const std::string& prefix, int skip = 0);
    void SetIgnoredResets(int count);       // the first count resets get no answer
    void SetChecksumFault(bool on);         // every upload fails its checksum
    void SetVanishAfterBlocks(int blocks);  // goes silent after that many blocks of an upload
    // Commands starting with prefix get reply instead of their own answer, times times (-1: always).
    void Answer(const std::string& prefix, const std::string& reply, int times = -1);
    // The answer to the next times commands starting with prefix comes ms late; the phone reads
    // nothing meanwhile, so a command asked again is answered right after it.
    void SetLateReply(const std::string& prefix, int ms, int times = 1);
    // An unsolicited code ("RING", "+CREG: 1") sent before every reply (before its echo) and/or
    // inside it (before its final result line); an empty code sends none.
    void SetUnsolicited(const std::string& code, bool before, bool inside);
    // Every reply goes out in two halves with a pause of ms between them.
    void SetReplyPause(int ms);
    // Every n-th command line is answered with a plain "ERROR" and not carried out (0: none).
    void SetErrorEvery(int n);
    // The answer to the last block of an upload comes ms late (the flash being written), after a
    // line "SDNDCRC = sent : RECEIVECRC = received : BINSIZE = n" when crcLine is set;
    // wrongReceived makes the received checksum differ from the one sent, though "OK" follows.
    void SetUploadConfirmation(int ms, bool crcLine, bool wrongReceived = false);

    // What happened.
    std::vector<std::string> Commands() const;  // command lines as received, "\r" included
    std::vector<size_t> DataBlocks() const;     // sizes of the upload and delete blocks, in order
    std::map<int, File> Files(PhoneCategory category) const;
    std::string Keys() const;  // the keys pressed, in order
    std::string SmsCenter() const;
    std::string ClockSetTo() const;  // the text of the last clock setting

  private:
    struct Override {
        std::string prefix, reply;
        int times;
    };
    struct Upload {
        bool active = false;
        bool remove = false;  // a delete: an empty name written to an existing entry
        PhoneCategory category = PhoneCategory::kMelodies;
        int index = 0, type = 0;
        std::string name;
        int64_t size = 0;
        uint32_t crc = 0;
        Bytes data;
        size_t blockBytes = 0;  // received since the last prompt
        int blocks = 0;
    };

    void Serve();
    // Takes received bytes; returns what to answer.
    std::string Take(const uint8_t* bytes, size_t n);
    std::string Line(const std::string& line);
    std::string WriteCommand(PhoneCategory category, const std::string& args);
    std::string FinishUpload();
    std::string Prompt();
    void Send(const std::string& reply, int extraDelayMs);
    // The unsolicited codes around one command's answer.
    std::string Decorate(const std::string& line, const std::string& echo, const std::string& reply) const;
    std::map<int, File>& Category(PhoneCategory c) {
        return c == PhoneCategory::kMelodies ? melodies_ : pictures_;
    }
    int64_t Used() const;

    int master_ = -1, slave_ = -1;
    std::string device_;
    std::thread thread_;
    std::atomic<bool> stop_{false};

    mutable std::mutex mutex_;
    std::string maker_ = "Samsung Electronics";
    std::string model_ = "SGH-E720";
    std::string firmware_ = "E720XEEC1";
    std::string imei_ = "354912001234567";
    std::string imsi_ = "250011234567890";
    std::string smsCenter_ = "+79168999100";
    std::string clockSet_;
    long clockOffset_ = 0;  // seconds the phone's clock runs ahead of the computer's
    Bytes memory_;
    uint32_t memoryBase_ = 0;
    int32_t storage_ = 1000000;
    int32_t blockSize_ = 512;
    std::map<int, File> melodies_, pictures_;
    bool echo_ = true;
    std::string line_;
    Upload upload_;
    bool silent_ = false;
    int replyDelayMs_ = 0, splitBytes_ = 0, ignoredResets_ = 0, vanishAfter_ = -1;
    bool checksumFault_ = false;
    std::vector<Override> overrides_;
    struct Late {
        std::string prefix;
        int ms, times;
    };
    std::vector<Late> late_;
    int pendingDelayMs_ = 0;  // the answer being built is due this late
    std::string unsolicited_;
    bool unsolicitedBefore_ = false, unsolicitedInside_ = false;
    int pauseMs_ = 0, errorEvery_ = 0, lineCount_ = 0;
    int confirmDelayMs_ = 0;
    bool crcLine_ = false, wrongReceived_ = false;
    std::string silentFrom_;
    int silentSkip_ = 0;
    std::vector<std::string> commands_;
    std::vector<size_t> blocks_;
    std::string keys_;
};

}  // namespace quillon
