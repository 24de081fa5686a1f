#pragma once
// A failure's text as one line of the log, which shows one line per event. A status
// failure's text (its first line, then what the server sent, head first) keeps its status
// line and the fields that explain a failure (Content-Type, Content-Length, Retry-After);
// any other text has its line ends made spaces. The whole text stays in the run's report
// (FailedPicture::error), where a user who wants the server's head finds it. GBK; pure.
#include <string>
#include <string_view>

std::string failure_log_text(std::string_view error);
