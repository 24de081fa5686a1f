#pragma once
// What every front end says about the program itself: its version and licence
// (--version, the about box), and where the notices of the libraries it links are.
#include <string>
#include <string_view>

// The licence of the program, as an SPDX identifier.
inline constexpr const char* kLicenceId = "GPL-3.0-or-later";

// The text of --version for `program` ("zelvo", "zelvo-cli"): name and version, the
// copyright and the licence line, the warranty disclaimer (UTF-8, ends with a newline).
std::string version_text(std::string_view program);

// The about box's paragraph on the licence (GBK).
extern const char* const kAboutLicence;

// The notices of the third-party libraries a binary links, one file generated when it is
// built: in <prefix>/share/doc/<package> of an installation, else beside the program.
inline constexpr const char* kNoticesFileName = "third-party-notices.txt";

// On Windows the zip and the installer put the licence and the notices beside the
// program under these names (scripts/windows-package).
inline constexpr const char* kWindowsLicenceFileName = "LICENSE.txt";
inline constexpr const char* kWindowsNoticesFileName = "THIRD-PARTY-NOTICES.txt";

// Its path for the program in `program_folder` (GBK): the installed package's doc folder
// when the program runs from <prefix>/bin of an installation, else the program folder;
// on Windows the program folder's file of the Windows name, with Windows separators.
std::string third_party_notices_path(std::string_view program_folder,
                                     std::string_view package = "zelvo");
// The licence's full text: on Windows beside the program, in an installation the
// package's copyright file, in a build tree none (empty).
std::string licence_path(std::string_view program_folder, std::string_view package = "zelvo");
