/*
 * Picks the upload or download counters that libcurl passes, turns them into a percentage, logs
 * it, and sends it to the window with the caller's message and wParam.
 */
#include "skydesk/service/transferprogress.h"

#include "skydesk/service/clientmanager.h"
#include "skydesk/service/helpers.h"

int TransferProgress::Callback(void* progress, curl_off_t downloadTotal, curl_off_t downloaded,
                               curl_off_t uploadTotal, curl_off_t uploaded) {
    const auto* self = static_cast<const TransferProgress*>(progress);
    if (self == nullptr) return 0;
    bool upload = self->direction == Direction::Upload;
    double done = static_cast<double>(upload ? uploaded : downloaded);
    double total = static_cast<double>(upload ? uploadTotal : downloadTotal);
    int percent = TransferPercent(done, total);
    DebugLogA("%g / %g (%g %%)\n", done, total, static_cast<double>(percent));
    if (g_pClientManager != nullptr)
        g_pClientManager->Report(self->message, self->data, win::LPARAM{percent});
    // Returning 0 tells libcurl to go on, so progress reporting never aborts a transfer.
    return 0;
}
