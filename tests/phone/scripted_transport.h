#pragma once
// An in-memory port for the channel's fine rules: every write is recorded, and the script answers
// it with pieces of bytes due some milliseconds after the write.
#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "phone/transport.h"

namespace quillon::testing {

class ScriptedTransport : public Transport {
  public:
    struct Piece {
        int afterMs;
        std::string bytes;
    };
    using Script = std::function<std::vector<Piece>(const std::string& written)>;

    explicit ScriptedTransport(Script script = {}) : script_(std::move(script)) {}

    std::vector<std::string> writes;
    bool failed = false;

    // Bytes that arrive without being asked for, afterMs from now.
    void Arrive(int afterMs, std::string bytes) { pending_.push_back({Due(afterMs), std::move(bytes)}); }

    bool Write(ByteView bytes) override {
        writes.emplace_back(bytes.begin(), bytes.end());
        if (script_)
            for (auto& p : script_(writes.back())) pending_.push_back({Due(p.afterMs), std::move(p.bytes)});
        return !failed;
    }

    bool Read(int ms, Bytes& out) override {
        if (failed) return false;
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            bool got = false;
            for (auto it = pending_.begin(); it != pending_.end();) {
                if (it->due <= Clock::now()) {
                    out.insert(out.end(), it->bytes.begin(), it->bytes.end());
                    it = pending_.erase(it);
                    got = true;
                } else {
                    ++it;
                }
            }
            if (got || Clock::now() >= until) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

  private:
    using Clock = std::chrono::steady_clock;
    struct Pending {
        Clock::time_point due;
        std::string bytes;
    };
    static Clock::time_point Due(int ms) { return Clock::now() + std::chrono::milliseconds(ms); }
    Script script_;
    std::deque<Pending> pending_;
};

}  // namespace quillon::testing
