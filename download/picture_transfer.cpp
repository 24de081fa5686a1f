/*
 * Fetches one picture into a temporary file with retries. transfer_picture loops over the client's
 * tries and checks a good answer's content when the rules ask. On a transient failure it records a
 * RetryNote, tells on_retry and waits in pause_unless_stopping before the next try.
 * retry_delay_seconds sets the wait, and short_reason condenses the failed try for the note.
 */
#include "download/picture_transfer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "base/files.h"
#include "base/system.h"
#include "base/temporary_files.h"
#include "base/text_format.h"
#include "download/content_check.h"
#include "http/http_client.h"

namespace {

constexpr int kLongestPause = 10;
constexpr int kLongestRetryAfter = 30;
constexpr auto kPausePoll = std::chrono::milliseconds(20);

// False when the run began stopping during the pause.
bool pause_unless_stopping(int seconds, const std::function<bool()>& stopping) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // Polls every 20 ms, so a stop ends the pause within about that long. The check after the
    // deadline catches a stop made during the last sleep, and a count of zero or less only checks
    // once.
    while (std::chrono::steady_clock::now() < until) {
        if (stopping()) return false;
        std::this_thread::sleep_for(kPausePoll);
    }
    return !stopping();
}

// A failure in a few words for a one-line note: a status text carries the whole head.
std::string short_reason(const DownloadResult& result) {
    // Codes of 300 and above are told by number alone; otherwise only the first line of the error
    // text is kept, or the whole text when it has no line break.
    if (result.statusCode >= 300) return format_text("HTTP 状态码 %d", result.statusCode);
    return result.errorText.substr(0, result.errorText.find_first_of("\r\n"));
}

}  // namespace

int retry_delay_seconds(int attempt, int retry_after_seconds) {
    int pause = 1;
    // Triples per earlier attempt until it reaches the cap: attempt 1 gives 1, attempt 2 gives 3,
    // attempt 3 gives 9, and attempt 4 gives 27, then cut to 10.
    for (int i = 1; i < attempt && pause < kLongestPause; ++i) pause *= 3;
    pause = std::min(pause, kLongestPause);
    // A Retry-After replaces the computed pause, even a longer one, with its own 30-second cap.
    if (retry_after_seconds > 0) pause = std::min(retry_after_seconds, kLongestRetryAfter);
    return pause;
}

std::string cannot_create_file_text(const std::string& path, int error) {
    if (error == EBUSY) return format_text("无法替换文件 %s：文件正被其他程序使用", path.c_str());
    return format_text("无法创建文件 %s：%s", path.c_str(), error_description(error));
}

// The picture is checked where it was written, so that the caller moves it once.
TransferOutcome transfer_picture(HttpClient& client, const std::string& url,
                                 const std::string& folder, const TransferRules& rules,
                                 const std::function<bool()>& stopping,
                                 const std::function<void(const RetryNote&)>& on_retry) {
    TransferOutcome outcome;
    // attempt counts from 0, so two retries allowed means three tries in all.
    for (int attempt = 0;; ++attempt) {
        DownloadResultPtr result =
            client.download_in_folder(url, ConnectionMode::KeepAlive, folder);
        if (result->ok) {
            std::optional<std::string> refused;
            if (rules.check_content) refused = not_a_picture(result->header, result->file);
            if (!refused) {
                outcome.ok = true;
                outcome.bytes = result->bytesWritten;
                outcome.file = std::move(result->file);
                return outcome;
            }
            // A refused file is removed here, so the outcome carries only the refusal text, with
            // no file and no failure kind.
            temporary_file_remove(result->file);
            outcome.errorText = std::move(*refused);
            return outcome;
        }
        outcome.failure = result->failure;
        outcome.sinkFailure = result->sinkFailure;
        outcome.errorText = result->errorText;
        if (!is_transient(result->failure, result->statusCode) || attempt >= rules.retries ||
            stopping()) {
            return outcome;
        }
        RetryNote note{attempt + 1, retry_delay_seconds(attempt + 1, result->retryAfterSeconds),
                       short_reason(*result)};
        outcome.retries.push_back(note);
        if (on_retry) on_retry(note);
        if (!pause_unless_stopping(note.seconds, stopping)) return outcome;
    }
}
