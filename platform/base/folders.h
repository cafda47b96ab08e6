#pragma once
// Known folders and the few file operations the programs make. Paths are UTF-8 and use '/';
// every folder is returned with its trailing '/', so "folder + name" reads as on the original
// platform ("GetExeFolder() + L\"config.ini\"").

#include <string>
#include <string_view>

namespace platform {

// The folder of the running executable (/proc/self/exe).
std::string ProgramFolder();
// The full path of the running executable.
std::string ProgramPath();
// $XDG_DATA_HOME, else ~/.local/share.
std::string LocalAppDataFolder();
// Skydesk's data folder, <local app-data>/Skydesk/, created when missing. Player and Skydesk both
// call this one function so that they agree on "config.ini", "cookies.txt" and the caches.
std::string SkydeskDataFolder();
// The user's private runtime folder: $XDG_RUNTIME_DIR, else /tmp/skydesk-<uid>/ created with mode
// 0700. Sockets, lock files and listings of platform/win live here. Returns an empty text when no
// private folder can be had (an existing /tmp one owned by someone else or open to others).
std::string RuntimeFolder();

// True when the path names something that exists and is not a folder.
bool FileExists(std::string_view path);
bool FolderExists(std::string_view path);
// Creates the folder and any missing parents (mode 0700 for new ones unless given). True when it
// exists afterwards.
bool CreateFolder(std::string_view path, unsigned mode = 0700);
// Deletes a file (not a folder). True when it was deleted.
bool DeleteFile(std::string_view path);
// Reads or writes a whole file. ReadFile fails for a file it cannot read to its end; errno then
// tells why (ENOENT: there is no such file). WriteFileAtomic writes a temporary file beside the
// target and renames it over, so a reader never sees half a file.
bool ReadFile(std::string_view path, std::string& bytes);
bool WriteFileAtomic(std::string_view path, std::string_view bytes, unsigned mode = 0644);
// Writes a whole file in place with one open, write and close (a new file gets `mode`); for
// files made by the thousand, where a temporary file and a rename per file would cost more than
// the write. A file that cannot be written whole is removed. On failure errno tells why.
enum class WholeFileWrite { kDone, kOpenFailed, kWriteFailed };
WholeFileWrite WriteWholeFile(std::string_view path, std::string_view bytes, unsigned mode = 0644);

// A folder held open to make many files in it by name (a sync writes thousands of icons into one
// folder): each file is opened relative to the folder, so its path is not looked up again, one
// folder after another, for every file.
class OpenFolder {
public:
    // `path` with or without its trailing '/'; a folder that cannot be opened makes every write
    // fail with kOpenFailed and the errno of that open.
    explicit OpenFolder(std::string_view path);
    ~OpenFolder();
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    // The folder with its trailing '/': "Path() + name" names a file written here.
    const std::string& Path() const { return m_path; }
    // WriteWholeFile for the file `name` (no '/') in this folder.
    WholeFileWrite WriteWholeFile(std::string_view name, std::string_view bytes, unsigned mode = 0644) const;

private:
    std::string m_path;
    int m_fd = -1;
    int m_openError = 0;
};
// True when the path is a regular file whose permission bits are exactly `mode` and whose content
// is exactly `bytes`: a writer can then leave it as it is.
bool FileHolds(std::string_view path, std::string_view bytes, unsigned mode);

// The part of a path after its last '/' or '\\' (programs built for '\\' still pass such paths).
std::string_view FileNamePart(std::string_view path);

}  // namespace platform
