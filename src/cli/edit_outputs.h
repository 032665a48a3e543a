#pragma once
// Writing a journal as `edit` writes it, for the commands that make edits: --out (a copy with the
// free-memory booking), --in-place (a save, with its restore patch), --spf, or --s3 [--restore].
// Exactly one of them must have been checked to be given.
#include "cli/cli.h"

namespace quillon::cli {

// Prints what was written and returns the exit code (kOk, or kUsage/kNothing as `edit` does).
int WriteEdits(Workspace& ws, const Args& args);

}  // namespace quillon::cli
