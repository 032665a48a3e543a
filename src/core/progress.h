#pragma once
// Long work reports progress and asks whether to go on through this interface. The app's
// implementation moves a progress bar, lets pending events run and reports "Stop Search";
// the CLI draws a bar on a terminal; tests count calls.
#include <cstdint>

namespace quillon {

class Progress {
public:
    virtual ~Progress() = default;
    virtual void Begin(int64_t maximum) = 0;
    virtual void SetPosition(int64_t position) = 0;
    virtual void Advance(int64_t n) = 0;
    // Returns false when the user asked to stop; the request is consumed by that answer.
    virtual bool Proceed() = 0;
};

class NullProgress : public Progress {
public:
    void Begin(int64_t) override {}
    void SetPosition(int64_t) override {}
    void Advance(int64_t) override {}
    bool Proceed() override { return true; }
};

// Tests and the engine's own callers use this to stop after a given number of Proceed calls.
class CountingProgress : public Progress {
public:
    int64_t maximum = 0, position = 0, proceedCalls = 0, stopAfter = -1;
    void Begin(int64_t m) override { maximum = m; }
    void SetPosition(int64_t p) override { position = p; }
    void Advance(int64_t n) override { position += n; }
    bool Proceed() override {
        ++proceedCalls;
        return stopAfter < 0 || proceedCalls <= stopAfter;
    }
};

}  // namespace quillon
