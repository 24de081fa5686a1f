#pragma once
// One picture fetched into a temporary file: tried again while its failure may pass, and
// refused when the answer is plainly a page instead of a picture. Nothing outside that
// file is touched, so a failed or refused picture never replaces a saved one; the caller
// moves a good one into place. Any thread; it never reports to a host itself.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "http/http_failure.h"

class HttpClient;

// A try that failed for a reason that may pass and is made again after `seconds`.
struct RetryNote {
    int attempt = 0;  // the retry about to be made, from 1
    int seconds = 0;
    std::string error;  // the failed try's text (GBK)
};

struct TransferOutcome {
    bool ok = false;
    // What ended it, as DownloadResult's; a picture refused for its content, or one
    // whose address the run could not use, has neither.
    HttpFailure failure = HttpFailure::None;
    SinkFailure sinkFailure = SinkFailure::None;
    // Fetched, but its file is held open by another program and kept as it was: this
    // picture fails, the run goes on.
    bool targetHeld = false;
    std::string errorText;
    int64_t bytes = 0;               // bytes of the saved file
    std::vector<RetryNote> retries;  // in order
    // On success the temporary file holding the picture (base/temporary_files.h), the
    // caller's to move into place or to remove.
    std::string file;
};

struct TransferRules {
    int retries = 0;
    bool check_content = false;
};

// The pause before retry `attempt` (from 1): about 1 s, then 3 s, growing to at most
// 10 s; a Retry-After the server sent is honoured up to 30 s.
int retry_delay_seconds(int attempt, int retry_after_seconds);

// Downloads `url` with `client` into a new temporary file in `folder` (GBK). A try is
// made again while its failure is_transient (http/http_failure.h) and tries are left.
// `stopping` is polled between tries and during the pauses, which it ends at once;
// `on_retry` hears of each retry before its pause. A failure leaves no file.
TransferOutcome transfer_picture(HttpClient& client, const std::string& url,
                                 const std::string& folder, const TransferRules& rules,
                                 const std::function<bool()>& stopping,
                                 const std::function<void(const RetryNote&)>& on_retry);

// The failure text of a file that cannot be created at `path` (GBK), naming the
// system's reason for `error` (an errno value); EBUSY: a file another program holds open.
std::string cannot_create_file_text(const std::string& path, int error);
