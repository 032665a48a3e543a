#pragma once
// Message numbers the extended mode shows, shared by the tab and quillon-cli.
#include "extended/operations.h"

namespace quillon {

constexpr int kMsgNoRoom = 25;
constexpr int kMsgWrongType = 28;
constexpr int kMsgJarMissing = 55;
constexpr int kMsgIsLink = 69;
constexpr int kMsgRegionStatus = 70;
constexpr int kMsgReplaced = 83;
constexpr int kMsgNoProfile = 87;
constexpr int kMsgRestoreFirst = 88;
constexpr int kMsgNotSupported = 270;
constexpr int kMsgNameTooLong = 271;
constexpr int kMsgNoSuiteName = 272;
constexpr int kMsgCannotCopy = 273;
constexpr int kMsgPatchFailed = 274;
constexpr int kMsgExportFailed = 275;
constexpr int kMsgEmptyFile = 410;
constexpr int kMsgMelodyTooLarge = 411;
constexpr int kMsgRegionDamaged = 412;

// The message that tells a refused replacement, with %1 to fill from ReplaceResult::detail; 0 when
// the outcome is shown without one (a replacement made, or nothing done).
inline int ReplaceMessage(ReplaceStatus s) {
    switch (s) {
        case ReplaceStatus::kNotSupported:
            return kMsgNotSupported;
        case ReplaceStatus::kAlreadyReplaced:
            return kMsgRestoreFirst;
        case ReplaceStatus::kWrongType:
            return kMsgWrongType;
        case ReplaceStatus::kJarMissing:
            return kMsgJarMissing;
        case ReplaceStatus::kNoSuiteName:
            return kMsgNoSuiteName;
        case ReplaceStatus::kNameTooLong:
            return kMsgNameTooLong;
        case ReplaceStatus::kFileError:
            return kMsgCannotCopy;
        case ReplaceStatus::kEmptyFile:
            return kMsgEmptyFile;
        case ReplaceStatus::kTooLarge:
            return kMsgMelodyTooLarge;
        case ReplaceStatus::kReplaced:
        case ReplaceStatus::kNothing:
            break;
    }
    return 0;
}

}  // namespace quillon
