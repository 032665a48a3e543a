#pragma once
// A read-only mapping of a file that another program cuts short raises SIGBUS when a page past
// the new end is touched. The command line turns that into a clear message and its exit code for
// unreadable input, instead of a crash; mappings are noted here so the message can name the file.
#include <cstddef>
#include <string>

namespace quillon {

// Notes [base, base + size) as a mapping of path, and forgets it again. A few mappings are noted
// at once; one beyond them goes unnamed, and a fault in it ends the program as without the guard.
void NoteMapping(const void* base, size_t size, const std::string& path);
void ForgetMapping(const void* base);

// From now on a SIGBUS inside a noted mapping writes "PROGRAM: PATH changed size while it was
// read" to standard error and ends the process with exitCode; any other SIGBUS keeps its default
// action. program is copied.
void InstallMappingGuard(const char* program, int exitCode);

}  // namespace quillon
