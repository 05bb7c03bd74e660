/*
 * Maps a kit error code to the kit's fixed message text, with one generic text for any code past
 * the table.
 */
#include "platform/sound_kit.h"

namespace qivo {

const char* kit_error_text(KitError code) {
    static const char* const TEXTS[] = {
        "Error Code Does Not Indicate An Error",
        "Specified Driver Is Not Loaded",
        "Specified Pointer Is NULL",
        "Detection System Is Already Initialized",
        "File Open Failure",
        "Memory Allocation Failure",
        "Invalid Driver ID",
        "Driver Not Found",
        "Detection System Failed To Find Hardware",
        "Driver Already Loaded Using Specified Handle",
        "Invalid Handle",
        "No Handles Available",
        "Hardware Already Paused",
        "Hardware Not Paused",
        "Data Is Not Valid",
        "HMI*.386 File Open Failure",
        "Incorrect Port",
        "Incorrect IRQ",
        "Incorrect DMA",
        "Incorrect DMA/IRQ",
    };
    // KitError is unsigned, so the upper bound alone keeps the index in range: the table's 20
    // entries cover codes 0 to 19, and code 20 gets "Unknown Error".
    if (code < sizeof(TEXTS) / sizeof(TEXTS[0])) {
        return TEXTS[code];
    }
    return "Unknown Error";
}

}  // namespace qivo
