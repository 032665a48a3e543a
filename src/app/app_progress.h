#pragma once
#include <QElapsedTimer>
#include <QProgressBar>
#include <memory>

#include "core/progress.h"

namespace quillon {

class Workspace;

// Moves a progress bar, lets pending events run at most every 30 ms, and answers a
// "Stop Search" click (the workspace's stop flag, consumed when seen).
class AppProgress : public Progress {
public:
    // A long job runs for as long as its progress object lives: the window is busy meanwhile.
    AppProgress(QProgressBar* bar, Workspace& ws);
    ~AppProgress() override;
    AppProgress(const AppProgress&) = delete;
    AppProgress& operator=(const AppProgress&) = delete;
    void Begin(int64_t maximum) override;
    void SetPosition(int64_t position) override;
    void Advance(int64_t n) override;
    bool Proceed() override;

private:
    void Show();
    QProgressBar* bar_;
    Workspace& ws_;
    QElapsedTimer sinceEvents_;
    int64_t maximum_ = 0, position_ = 0;
};

// A progress bar that shows, and a long job that runs, only once a job begins and until this
// object ends: for operations that search only sometimes (free space found on demand).
class OnDemandProgress : public Progress {
public:
    OnDemandProgress(QProgressBar* bar, Workspace& ws) : bar_(bar), ws_(ws) {}
    ~OnDemandProgress() override;
    void Begin(int64_t maximum) override;
    void SetPosition(int64_t position) override;
    void Advance(int64_t n) override;
    bool Proceed() override;

private:
    QProgressBar* bar_;
    Workspace& ws_;
    std::unique_ptr<AppProgress> progress_;
};

}  // namespace quillon
