// What the updater refuses or mishandles in a release, checked before it is published.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace release {

// The longest command line Windows passes on, in UTF-16 units with its terminating NUL.
constexpr size_t kCommandLineLimit = 32767;
// Where the client is installed unless told otherwise.
constexpr const char* kDefaultInstallDir = "C:\\QRV";

// The largest entry a package may hold: from 0xFFFFFFFF bytes on, an entry needs the Zip64
// records, which the updater's archive reader does not read.
constexpr uint64_t kLargestEntry = 0xFFFFFFFEu;

// Why a manifest name (code page bytes, backslashes) cannot be installed under installDir,
// or empty: a device name, a name the updater refuses, one Windows cannot create or reads as
// another, or one whose backup path ("<installDir>\bak\<name>") does not fit in 259 bytes.
std::string FileNameProblem(const std::string& name, const std::string& installDir);

// Why the package name cannot be stored in the download folder, or empty: the updater's own
// rule for it, then what Windows cannot create.
std::string PackageNameProblem(const std::string& name, unsigned codePage);

// Why a text that becomes part of the package address (the package's name and version) is not
// made of the characters an address carries as they are (A-Z a-z 0-9 - . _ ~), or empty.
std::string UrlTextProblem(const std::string& text);

// Whether a path component names a Windows device ("CON", "aux.txt", "com1.dll", ...).
bool IsDeviceName(const std::string& component);

// Versions compared part by part at the dots, numerically where both parts are digits:
// negative, 0 or positive as a is below, equal to or above b.
int CompareVersions(const std::string& a, const std::string& b);

// A manifest or tree name as the updater matches installed files: separators alike, letter case
// folded (the updater's own key).
std::string MatchKey(const std::string& name);

// Why an address is not a usable http:// or https:// address, or empty. A base address
// must end in "/", since the package name is appended to it directly.
std::string AddressProblem(const std::string& address, bool isBase);

// The command line the client starts the updater with: the quoted program path, a blank and
// the manifest, in UTF-16 units with the terminating NUL. manifestUtf8 is the manifest's text.
size_t CommandLineLength(const std::string& manifestUtf8, const std::string& installDir);

}  // namespace release
