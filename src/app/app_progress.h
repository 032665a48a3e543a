#pragma once
#include <QElapsedTimer>
#include <QProgressBar>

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

}  // namespace quillon
