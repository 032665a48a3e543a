/*
 * Turns a SIGBUS inside a noted file mapping into a message and a chosen exit code. NoteMapping
 * and ForgetMapping fill and clear four fixed slots from ordinary code, and the handler that
 * InstallMappingGuard sets reads those slots. Each slot's base is stored last with release order
 * and read with acquire order, so a nonzero base always comes with its size and path.
 */
#include "core/mapping_guard.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "core/atomic_file.h"

namespace quillon {

namespace {
// The signal handler may only read plain memory: fixed slots, each published by its base.
struct Slot {
    std::atomic<uintptr_t> base{0};
    size_t size = 0;
    char path[4096] = {};
};
// A fifth mapping noted while all four slots hold a base is dropped without a word.
Slot slots[4];
char programName[64] = {};
int faultExitCode = 2;

void Put(const char* text) {
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, text, left);
        if (n <= 0) return;
        text += n;
        left -= static_cast<size_t>(n);
    }
}

void OnBusError(int, siginfo_t* info, void*) {
    const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
    for (const Slot& s : slots) {
        const uintptr_t base = s.base.load(std::memory_order_acquire);
        // at < base is tested first, so the unsigned at - base cannot wrap; with base 0x1000 and
        // size 0x2000, 0x2FFF matches and 0x3000 does not.
        if (base == 0 || at < base || at - base >= s.size) continue;
        Put(programName);
        Put(": ");
        Put(s.path);
        Put(" changed size while it was read\n");
        // _exit runs no atexit handlers or destructors, so this cleanup has to come before it.
        RemovePendingTemporaries();
        ::_exit(faultExitCode);
    }
    // Not ours: returning re-runs the faulting access, which now takes the default action.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigaction(SIGBUS, &fallback, nullptr);
}
}  // namespace

void NoteMapping(const void* base, size_t size, const std::string& path) {
    for (Slot& s : slots) {
        if (s.base.load(std::memory_order_relaxed) != 0) continue;
        s.size = size;
        const size_t n = std::min(path.size(), sizeof s.path - 1);
        std::memcpy(s.path, path.data(), n);
        s.path[n] = '\0';
        s.base.store(reinterpret_cast<uintptr_t>(base), std::memory_order_release);
        return;
    }
}

void ForgetMapping(const void* base) {
    if (base == nullptr) return;
    for (Slot& s : slots)
        if (s.base.load(std::memory_order_relaxed) == reinterpret_cast<uintptr_t>(base))
            s.base.store(0, std::memory_order_release);
}

void InstallMappingGuard(const char* program, int exitCode) {
    std::strncpy(programName, program, sizeof programName - 1);
    faultExitCode = exitCode;
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, nullptr);
}

}  // namespace quillon
