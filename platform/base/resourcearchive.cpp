/*
 * Opens a zip archive held in memory with libzip and serves its members by name. The constructor
 * wraps the caller's bytes in a buffer source without copying or owning them. Find maps a name to
 * an entry index, trying an exact match first and then a case-blind scan, and both Read and
 * Contains go through it. A failed open leaves the archive null, which makes every lookup fail and
 * Names return nothing.
 */
#include "platform/base/resourcearchive.h"

#include <zip.h>

#include <algorithm>
#include <cctype>

namespace platform {

namespace {

// Turns "\\skins\\main.png" into "skins/main.png"; a name made only of slashes becomes empty,
// which Find rejects.
std::string NormaliseName(std::string_view name) {
    std::string out(name);
    std::replace(out.begin(), out.end(), '\\', '/');
    while (!out.empty() && out.front() == '/') out.erase(out.begin());
    return out;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

ResourceArchive::ResourceArchive(std::span<const unsigned char> bytes) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 passed as freep tells libzip not to free the bytes. After a successful open the
    // archive owns the source, so the source is freed here only when the open fails.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source != nullptr) {
        archive_ = zip_open_from_source(source, ZIP_RDONLY, &error);
        if (archive_ == nullptr) zip_source_free(source);
    }
    zip_error_fini(&error);
}

ResourceArchive::~ResourceArchive() {
    // zip_discard closes the archive without writing anything back, which suits one opened
    // read-only.
    if (archive_ != nullptr) zip_discard(archive_);
}

long long ResourceArchive::Find(std::string_view name) const {
    if (archive_ == nullptr) return -1;
    const std::string wanted = NormaliseName(name);
    if (wanted.empty()) return -1;
    const zip_int64_t exact = zip_name_locate(archive_, wanted.c_str(), 0);
    if (exact >= 0) return exact;
    // The fallback scans every entry in turn and returns the first whose name matches without
    // regard to case.
    const zip_int64_t count = zip_get_num_entries(archive_, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* member = zip_get_name(archive_, static_cast<zip_uint64_t>(i), 0);
        if (member != nullptr && SameIgnoringCase(member, wanted)) return i;
    }
    return -1;
}

bool ResourceArchive::Contains(std::string_view name) const {
    return Find(name) >= 0;
}

bool ResourceArchive::Read(std::string_view name, std::vector<unsigned char>& out) const {
    out.clear();
    const long long index = Find(name);
    if (index < 0) return false;
    zip_stat_t st;
    zip_stat_init(&st);
    // The size must be known in advance, because the whole member is read into out in one buffer.
    if (zip_stat_index(archive_, static_cast<zip_uint64_t>(index), 0, &st) != 0 ||
        !(st.valid & ZIP_STAT_SIZE))
        return false;
    zip_file_t* file = zip_fopen_index(archive_, static_cast<zip_uint64_t>(index), 0);
    if (file == nullptr) return false;
    out.resize(static_cast<size_t>(st.size));
    size_t done = 0;
    while (done < out.size()) {
        const zip_int64_t n = zip_fread(file, out.data() + done, out.size() - done);
        // A short read or an error ends the loop, and the size check below then reports failure
        // with out left empty.
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    zip_fclose(file);
    if (done != out.size()) {
        out.clear();
        return false;
    }
    return true;
}

std::vector<std::string> ResourceArchive::Names() const {
    std::vector<std::string> names;
    if (archive_ == nullptr) return names;
    const zip_int64_t count = zip_get_num_entries(archive_, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* member = zip_get_name(archive_, static_cast<zip_uint64_t>(i), 0);
        if (member == nullptr) continue;
        std::string_view view(member);
        // Entries whose names end in '/' are folders and are left out.
        if (!view.empty() && view.back() != '/') names.emplace_back(view);
    }
    return names;
}

}  // namespace platform
