#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A POSIX shared-memory object that carries one packet across the host link.
// The creator owns the name: it removes a stale object of the same name,
// creates the new one exclusively with mode 0600 and removes it again when
// destroyed. A reader maps whatever size the object really has (fstat), so a
// packet's own size fields are checked against that, never trusted.
// A reader gets a private copy (at most kReadLimit bytes).
// Not thread-safe; one thread uses one section.
class SharedSection {
public:
    static constexpr uint64_t kReadLimit = 0x100000000ull + 64; // a 32-bit packet and its header

    ~SharedSection();
    SharedSection(const SharedSection&) = delete;
    SharedSection& operator=(const SharedSection&) = delete;

    // A new section of exactly size bytes (size > 0), mapped for reading and
    // writing; null with error set when it cannot be made.
    static std::unique_ptr<SharedSection> create(const std::string& name, size_t size,
                                                 std::string* error = nullptr);
    // A copy of the existing section with its real size; null with
    // error set when it is missing, empty, not the user's own or unmappable.
    // At most maxBytes are copied; objectSize() tells the whole object's size.
    static std::unique_ptr<SharedSection>
    openRead(const std::string& name, std::string* error = nullptr, uint64_t maxBytes = kReadLimit);
    // Removes the object by name (a stale one, or one whose creator is gone).
    static void remove(const std::string& name);

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    uint64_t objectSize() const { return objectSize_; }
    const std::string& name() const { return name_; }

private:
    SharedSection() = default;

    std::string name_;
    int fd_ = -1;
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    uint64_t objectSize_ = 0;
    bool owner_ = false;
    bool mapped_ = true;
    std::vector<uint8_t> copy_; // a reader's copy of the object
};

// The section name for the link: the mapping name made per-user and per-link,
// "/Quorvane Photoloom File Mapping Name-<uid>-<link>", where <link> is the
// last path component of the link's socket name. Always one leading "/" and
// no other, at most 255 characters.
std::string sharedSectionName(const std::string& linkName);
