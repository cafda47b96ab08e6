#pragma once
// The skins and images of a program are packed into a zip archive at build time and compiled
// into the program (see cmake/SkinArchive.cmake). ResourceArchive opens such an archive straight
// from memory and hands out members by name, the way the skinned programs load their files.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct zip;

namespace platform {

class ResourceArchive {
public:
    // The bytes must outlive the archive; compiled-in archives live for the whole process.
    explicit ResourceArchive(std::span<const unsigned char> bytes);
    ~ResourceArchive();
    ResourceArchive(const ResourceArchive&) = delete;
    ResourceArchive& operator=(const ResourceArchive&) = delete;

    bool IsOpen() const { return archive_ != nullptr; }

    // Reads one member whole. The name uses '/' or '\\' between folders; a name without an exact
    // match is looked up again without regard to ASCII case, as file names are on the original
    // platform. Returns false when the member is missing or cannot be read.
    bool Read(std::string_view name, std::vector<unsigned char>& out) const;
    bool Contains(std::string_view name) const;

    // Every member that is a file, in archive order.
    std::vector<std::string> Names() const;

private:
    long long Find(std::string_view name) const;

    zip* archive_ = nullptr;
};

}  // namespace platform
