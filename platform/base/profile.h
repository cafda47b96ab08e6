#pragma once
// INI profile files with the rules of the original platform's private-profile functions, which the
// programs' settings ("config.ini") rely on:
//   - section and key names match without regard to ASCII case and surrounding blanks;
//   - a missing file, section or key gives the caller's default;
//   - a value is read without its surrounding blanks and without one pair of enclosing quotes;
//   - GetPrivateProfileInt reads a leading decimal number (optional '-'); a value that does not
//     start with one reads 0;
//   - writing replaces the key's line where it stands, appends a new key at the end of its section
//     and a new section at the end of the file, and creates the file on the first write (its folder
//     must exist); a null value deletes the key, a null key deletes the whole section;
//   - a write to a file that is there but cannot be read fails and leaves the file as it is;
//   - lines starting with ';' are comments.
// The narrow functions treat the file's bytes as they are (the programs' files are in code page
// 936); the wide ones convert names and values to and from code page 936 ('?' for a character it
// lacks), as the wide functions of the original do on an ANSI file. File names are UTF-8.
// Calls are serialised within the process; a write replaces the file atomically.

#include <string>

namespace platform {

std::string GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                                    const std::string& file);
int GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const std::string& file);
bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const std::string& file);

std::wstring GetPrivateProfileString(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue,
                                     const std::wstring& file);
int GetPrivateProfileInt(const wchar_t* section, const wchar_t* key, int defaultValue,
                         const std::wstring& file);
bool WritePrivateProfileString(const wchar_t* section, const wchar_t* key, const wchar_t* value,
                               const std::wstring& file);

}  // namespace platform
