#pragma once
// Ids of the main window's controls and commands. Each control carries its id as the
// property "controlId" and a name of its own (objectName) by which tests find it.

namespace ctl {

// Controls.
inline constexpr int kItemList = 36100;
inline constexpr int kAddItem = 36101;
inline constexpr int kSelectAll = 36104;
inline constexpr int kInvertSelection = 36105;
inline constexpr int kRemoveSelected = 36106;
inline constexpr int kExportUrls = 36107;
inline constexpr int kClearItems = 36108;
inline constexpr int kDownloadGroup = 36109;
inline constexpr int kFilterGroup = 36111;
inline constexpr int kMainPictures = 36113;
inline constexpr int kColourPictures = 36114;
inline constexpr int kSizeFilter = 36115;
inline constexpr int kMinWidth = 36116;
inline constexpr int kMinHeight = 36117;
inline constexpr int kFolderField = 36119;
inline constexpr int kChooseFolder = 36120;
inline constexpr int kOpenFolder = 36121;
inline constexpr int kDescPictures = 36122;
inline constexpr int kSaveAddress = 36124;
inline constexpr int kStart = 36126;
inline constexpr int kPause = 36127;
inline constexpr int kStop = 36128;
inline constexpr int kLog = 36129;

// Menu bar entries.
inline constexpr int kCmdShortcut = 35210;
inline constexpr int kCmdAbout = 35211;
inline constexpr int kCmdWebsite = 35212;
inline constexpr int kCmdHelp = 35213;
inline constexpr int kCmdSettings = 35214;
// List context menu.
inline constexpr int kCmdDeleteRows = 35215;
inline constexpr int kCmdResetStates = 35216;
inline constexpr int kCmdResetFailed = 35217;
inline constexpr int kCmdUndoRemoval = 35218;
// Export menu.
inline constexpr int kCmdExportDone = 35600;
inline constexpr int kCmdExportSkipped = 35601;
inline constexpr int kCmdExportAll = 35602;
// Clear menu.
inline constexpr int kCmdRemoveDone = 35603;
inline constexpr int kCmdRemoveSkipped = 35604;
inline constexpr int kCmdRemoveAll = 35605;

// Sent by the start-up worker when it has finished.
inline constexpr int kMsgStartupDone = 1030;

}  // namespace ctl
