/*
 * Drives a Qt progress bar from long jobs and keeps the window responsive. From construction to
 * destruction, AppProgress counts itself in the workspace's longJobs and calls longJobsChanged
 * when the count goes from 0 to 1 or from 1 to 0. Proceed lets pending events run at most every 30
 * ms and consumes the stop flag. OnDemandProgress creates its AppProgress, and shows the bar, only
 * on the first Begin, so a job that never begins leaves the window idle.
 */
#include "app/app_progress.h"

#include <QCoreApplication>
#include <algorithm>

#include "workspace/workspace.h"

namespace quillon {

namespace {
// QProgressBar holds int; large maxima are scaled down.
constexpr int64_t kBarRange = 1 << 20;
}  // namespace

AppProgress::AppProgress(QProgressBar* bar, Workspace& ws) : bar_(bar), ws_(ws) {
    sinceEvents_.start();
    if (++ws_.longJobs == 1 && ws_.longJobsChanged) ws_.longJobsChanged();
}

AppProgress::~AppProgress() {
    if (--ws_.longJobs == 0 && ws_.longJobsChanged) ws_.longJobsChanged();
}

void AppProgress::Begin(int64_t maximum) {
    maximum_ = std::max<int64_t>(1, maximum);
    if (bar_) bar_->setRange(0, static_cast<int>(std::min(maximum_, kBarRange)));
    Show();
}
void AppProgress::SetPosition(int64_t position) {
    position_ = position;
    Show();
}
// Advance does not redraw; the bar catches up at the next Proceed or SetPosition.
void AppProgress::Advance(int64_t n) { position_ += n; }

void AppProgress::Show() {
    if (!bar_ || maximum_ <= 0) return;
    // Maxima above 2^20 are scaled. For example, position 3,000,000 of 4,000,000 gives 3,000,000 ×
    // 1,048,576 / 4,000,000 = 786,432. The clamp also keeps overshooting positions within the
    // bar's range.
    int64_t scaled = maximum_ > kBarRange ? position_ * kBarRange / maximum_ : position_;
    bar_->setValue(static_cast<int>(std::clamp<int64_t>(scaled, 0, bar_->maximum())));
}

bool AppProgress::Proceed() {
    if (sinceEvents_.elapsed() >= 30) {
        Show();
        QCoreApplication::processEvents();
        sinceEvents_.restart();
    }
    if (ws_.stopSearch) {
        // The flag is reset here, so one click stops only the job that sees it first.
        ws_.stopSearch = false;
        return false;
    }
    return true;
}

OnDemandProgress::~OnDemandProgress() {
    if (!progress_) return;
    progress_.reset();
    if (bar_) bar_->hide();
}

void OnDemandProgress::Begin(int64_t maximum) {
    if (!progress_) {
        if (bar_) {
            bar_->setValue(0);
            bar_->show();
        }
        progress_ = std::make_unique<AppProgress>(bar_, ws_);
    }
    progress_->Begin(maximum);
}

void OnDemandProgress::SetPosition(int64_t position) {
    if (progress_) progress_->SetPosition(position);
}

void OnDemandProgress::Advance(int64_t n) {
    if (progress_) progress_->Advance(n);
}

bool OnDemandProgress::Proceed() { return progress_ ? progress_->Proceed() : true; }

}  // namespace quillon
