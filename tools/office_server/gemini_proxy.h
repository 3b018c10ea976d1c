#pragma once
// The AI proxy of the stand-in office server. No language model is connected: it answers the office's
// own common questions from a small table and otherwise says plainly that no model is there. Tests can
// make it fail, answer late or answer 500 through its control file, and read back what it received.

#include "http_core.h"

namespace stand_in {

// "gemini_proxy.php": the proxy itself.
// "stand_in/gemini_control.php": POST {"mode": "answer" | "fail" | "error500" | "text500",
//   "delay_ms": N} sets how the proxy answers from now on; GET gives {"requests": [...]}, each request
//   received so far with its header names, its Content-Type and its body.
inline constexpr const char *kGeminiProxyFile = "gemini_proxy.php";
inline constexpr const char *kGeminiControlFile = "stand_in/gemini_control.php";

HttpResponse geminiProxy(const HttpRequest &request, const QString &file);

// The table's answer to question, or nothing when the question is none of the office's own.
std::optional<QString> officeAnswer(const QString &question);

} // namespace stand_in
