#pragma once
// The engine's diagnostics (a pool used before start-up, a CA file that cannot be loaded,
// a TLS handshake's library errors, a pattern that cannot run): lines for whoever runs the
// program, never part of its log. Each front end decides where they go; until one does,
// they go to standard error. Any thread.
#include <string_view>

using DiagnosticSink = void (*)(std::string_view line);

// Replaces the sink (null restores standard error). Set once at start, before workers run.
void set_diagnostic_sink(DiagnosticSink sink);

// One diagnostic line (without line end; GBK or ASCII).
void diagnostic(std::string_view line);
