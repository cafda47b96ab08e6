#pragma once
// Named file mappings (shared memory between our processes), on POSIX shared memory: the object
// is "/sky-<uid>-<encoded name>" with mode 0600, so it is the user's own. The creator removes it
// when its FileMapping ends; an object left by a creator that died is cleared when the next
// creator starts, and cannot be opened meanwhile.
//
// Usage (the "wallfeed" block):
//     auto map = CreateFileMapping("wallfeed", 1 << 20);   // or open it when it exists
//     MappedView view = MapViewOfFile(*map, FILE_MAP_ALL_ACCESS);
//     memset(view.Data(), 0, view.Size());
//   reader:
//     auto map = OpenFileMapping(FILE_MAP_READ, "wallfeed");  // null: not there
//     MappedView view = MapViewOfFile(*map, FILE_MAP_READ);

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/win/types.h"

namespace win {

inline constexpr DWORD FILE_MAP_READ = 0x0004;
inline constexpr DWORD FILE_MAP_WRITE = 0x0002;
inline constexpr DWORD FILE_MAP_ALL_ACCESS = 0x000F001F;

class FileMapping {
public:
    ~FileMapping();
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;
    size_t Size() const { return size_; }
    bool Creator() const { return creator_; }
    bool Writable() const { return writable_; }
    int Fd() const { return fd_; }

private:
    friend std::unique_ptr<FileMapping> CreateFileMapping(std::string_view, size_t, bool*);
    friend std::unique_ptr<FileMapping> OpenFileMapping(DWORD, std::string_view);
    FileMapping(int fd, std::string object, size_t size, bool creator, bool writable)
        : fd_(fd), object_(std::move(object)), size_(size), creator_(creator), writable_(writable) {}
    int fd_;
    std::string object_;
    size_t size_;
    bool creator_;
    bool writable_;
};

// Creates the mapping with `size` zero bytes, or opens it when a live creator has it (then
// *alreadyExisted is true and its size is the creator's). Null on failure.
std::unique_ptr<FileMapping> CreateFileMapping(std::string_view name, size_t size,
                                               bool* alreadyExisted = nullptr);
// Opens a mapping that a live creator holds; FILE_MAP_READ alone opens it read-only. Null when it
// does not exist.
std::unique_ptr<FileMapping> OpenFileMapping(DWORD access, std::string_view name);

// A view of the whole mapping; unmapped when it ends. Data() is null when mapping failed.
class MappedView {
public:
    MappedView() = default;
    MappedView(void* data, size_t size) : data_(data), size_(size) {}
    ~MappedView();
    MappedView(MappedView&& other) noexcept;
    MappedView& operator=(MappedView&& other) noexcept;
    MappedView(const MappedView&) = delete;
    MappedView& operator=(const MappedView&) = delete;
    void* Data() const { return data_; }
    size_t Size() const { return size_; }

private:
    void* data_ = nullptr;
    size_t size_ = 0;
};

MappedView MapViewOfFile(const FileMapping& mapping, DWORD access);

}  // namespace win
