#pragma once
// What a message box shows and what it answers, shared by every layer that asks
// the user something through its host (download worker, start-up worker, window).

enum class MsgIcon { None, Information, Warning, Error, Question };
enum class MsgButtons { Ok, YesNo, YesNoCancel };
enum class MsgAnswer { Ok, Yes, No, Cancel };

// Captions used by the system (GBK, like every narrow literal of the program).
inline constexpr const char* kCaptionNotice = "提示";
inline constexpr const char* kCaptionError = "错误";
inline constexpr const char* kCaptionConfirm = "确认";
inline constexpr const char* kCaptionAsk = "询问";
inline constexpr const char* kCaptionDone = "完成";
