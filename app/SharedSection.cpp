/*
 * Creates, reads and removes POSIX shared-memory objects that carry one packet. A creator unlinks
 * any leftover object of the name, creates it exclusively, sizes and maps it read-write, and
 * unlinks it when destroyed. A reader opens read-only, checks owner and size, and copies up to a
 * limit into its own buffer instead of mapping. Failures fill an optional string with a label and
 * strerror(errno).
 */
#include "SharedSection.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kMappingName = "Quorvane Photoloom File Mapping Name";

// Reads errno when called, so it must come right after the failing call; callers set errno
// themselves for failures found by their own checks.
void setError(std::string* error, const std::string& what) {
    if (error)
        *error = what + ": " + std::strerror(errno);
}

} // namespace

// Example: with effective uid 1000 and link "/run/x/link.sock", the name ends in
// "-1000-link.sock"; a link name that is empty or ends in '/' adds no suffix. Truncation cuts from
// the end.
std::string sharedSectionName(const std::string& linkName) {
    std::string tag = linkName;
    if (const auto slash = tag.find_last_of('/'); slash != std::string::npos)
        tag = tag.substr(slash + 1);
    std::string name = "/" + std::string(kMappingName) + "-" + std::to_string(geteuid());
    if (!tag.empty())
        name += "-" + tag;
    // NAME_MAX counts the name without its leading slash.
    if (name.size() > 255)
        name.resize(255);
    return name;
}

// A reader's data_ points into copy_, so only mapped sections are unmapped. Only a creator
// unlinks, including after a failed create, whose half-made object is removed as the section is
// destroyed.
SharedSection::~SharedSection() {
    if (data_ && mapped_)
        munmap(data_, size_);
    if (fd_ >= 0)
        close(fd_);
    if (owner_)
        shm_unlink(name_.c_str());
}

void SharedSection::remove(const std::string& name) {
    shm_unlink(name.c_str());
}

std::unique_ptr<SharedSection> SharedSection::create(const std::string& name, size_t size,
                                                     std::string* error) {
    // The upper bound keeps the off_t cast for ftruncate non-negative.
    if (size == 0 || size > static_cast<size_t>(INT64_MAX)) {
        errno = EINVAL;
        setError(error, "shared section size");
        return nullptr;
    }
    std::unique_ptr<SharedSection> section(new SharedSection);
    section->name_ = name;
    // A section left by a program that died is removed, then ours is made
    // exclusively, so nobody else can have it open already.
    shm_unlink(name.c_str());
    // O_EXCL makes this fail with EEXIST if the name was taken again between the unlink and the
    // open.
    section->fd_ = shm_open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    if (section->fd_ < 0) {
        setError(error, "shm_open " + name);
        return nullptr;
    }
    section->owner_ = true;
    if (fchmod(section->fd_, 0600) != 0 || ftruncate(section->fd_, static_cast<off_t>(size)) != 0) {
        setError(error, "ftruncate " + name);
        return nullptr;
    }
    void* at = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, section->fd_, 0);
    if (at == MAP_FAILED) {
        setError(error, "mmap " + name);
        return nullptr;
    }
    section->data_ = static_cast<uint8_t*>(at);
    section->size_ = size;
    return section;
}

std::unique_ptr<SharedSection> SharedSection::openRead(const std::string& name, std::string* error,
                                                       uint64_t maxBytes) {
    std::unique_ptr<SharedSection> section(new SharedSection);
    section->name_ = name;
    section->fd_ = shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (section->fd_ < 0) {
        setError(error, "shm_open " + name);
        return nullptr;
    }
    struct stat info {};
    if (fstat(section->fd_, &info) != 0) {
        setError(error, "fstat " + name);
        return nullptr;
    }
    // Another user's object under our name is not read.
    if (info.st_uid != geteuid()) {
        errno = EPERM;
        setError(error, "owner of " + name);
        return nullptr;
    }
    if (info.st_size <= 0) {
        errno = ENODATA;
        setError(error, "size of " + name);
        return nullptr;
    }
    section->objectSize_ = static_cast<uint64_t>(info.st_size);
    // Example: a 10-byte object with maxBytes 4 copies 4 bytes, and objectSize() still reports 10.
    const uint64_t wanted = std::min({section->objectSize_, maxBytes, kReadLimit});
    // Copied out with pread rather than mapped: a writer that shrinks the
    // object while we read would turn a mapped read into SIGBUS.
    try {
        section->copy_.resize(static_cast<size_t>(wanted));
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        setError(error, "reading " + name);
        return nullptr;
    }
    size_t done = 0;
    // Short reads continue at offset done and EINTR retries; a zero read means the object shrank,
    // so the copy ends at what was read.
    while (done < section->copy_.size()) {
        const ssize_t got = pread(section->fd_, section->copy_.data() + done,
                                  section->copy_.size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            setError(error, "reading " + name);
            return nullptr;
        }
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
    }
    section->copy_.resize(done);
    section->data_ = section->copy_.data();
    section->size_ = done;
    // Keeps the destructor from unmapping the vector's buffer.
    section->mapped_ = false;
    return section;
}
