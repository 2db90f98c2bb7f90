#include "io/staged_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <vector>

#include "io/error_number.h"

namespace stationspec::text {

namespace {

// The folder part of a path ("" for none) and the file's own name.
std::pair<std::string, std::string> split_path(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {"", path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// The path a chain of symlinks leads to, the last link's target when it leads nowhere yet,
// so that the file is replaced where the link points and the link itself stays.
std::string follow_symlinks(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) break;
        std::vector<char> target(std::size_t(status.st_size > 0 ? status.st_size : 255) + 1);
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length <= 0 || std::size_t(length) >= target.size()) break;
        const std::string link(target.data(), std::size_t(length));
        path = link.starts_with('/') ? link : split_path(path).first + link;
    }
    return path;
}

// The start time of a process in clock ticks since boot, from /proc; "" when unknown. With
// the process id it names one process, even once the id is used again.
std::string start_time_of(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string text;
    if (!stat || !std::getline(stat, text)) return "";
    // The command name in parentheses may hold blanks; the fields after it do not.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return "";
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    // The start time is the 22nd field, the 20th after the name.
    for (int k = 0; k < 20 && fields >> field; ++k) {
    }
    return fields ? field : "";
}

std::string own_lock_text() {
    const std::string pid = std::to_string(::getpid());
    return pid + ":" + start_time_of(pid);
}

// Whether the process a lock names still runs.
bool lock_holder_alive(const std::string& text) {
    const std::size_t colon = text.find(':');
    const std::string pid = text.substr(0, colon);
    if (pid.empty() || pid.size() > 9 || pid.find_first_not_of("0123456789") != std::string::npos) return false;
    const std::string start = colon == std::string::npos ? "" : text.substr(colon + 1);
    if (!start.empty() && !start_time_of("self").empty()) return start_time_of(pid) == start;
    // Without /proc only the process id is there to go by.
    return ::kill(pid_t(std::stol(pid)), 0) == 0 || errno == EPERM;
}

std::string read_link(const std::string& path) {
    std::vector<char> text(256);
    const ssize_t length = ::readlink(path.c_str(), text.data(), text.size());
    if (length < 0) return "";
    return std::string(text.data(), std::size_t(length));
}

constexpr const char* cannot_create = "cannot create or open the output file";

}  // namespace

StagedFiles::StagedFiles(std::size_t kept_open) : lock_text_(own_lock_text()), kept_open_limit_(kept_open) {}

std::size_t StagedFiles::kept_open_bound() {
    constexpr std::size_t most = 256;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    if (limit.rlim_cur == RLIM_INFINITY) return most;
    // A tight limit is left whole to the scans: a run that writes its first step then
    // needs no more descriptors for any later one.
    if (limit.rlim_cur < 128) return 0;
    return std::min<std::size_t>(most, std::size_t(limit.rlim_cur / 4));
}

bool StagedFiles::take_place() {
    std::size_t held = kept_open_.load();
    while (held < kept_open_limit_) {
        if (kept_open_.compare_exchange_weak(held, held + 1)) return true;
    }
    return false;
}

void StagedFiles::give_back() { kept_open_.fetch_sub(1); }

bool StagedFiles::empty() const {
    const std::lock_guard lock(mutex_);
    return files_.empty();
}

void StagedFiles::add(StagedFile* file) {
    const std::lock_guard lock(mutex_);
    files_.insert(file);
}

void StagedFiles::remove(StagedFile* file) {
    const std::lock_guard lock(mutex_);
    files_.erase(file);
}

void StagedFiles::commit_all() {
    const std::lock_guard lock(mutex_);
    for (StagedFile* file : files_) {
        // A file being written is left: its write may be the one that never ends.
        const std::unique_lock file_lock(file->mutex_, std::try_to_lock);
        if (!file_lock.owns_lock()) continue;
        // Unregistered below, all at once, with the registry's lock already held.
        file->let_go_descriptor();
        file->files_ = nullptr;
        file->commit_locked();
    }
    files_.clear();
}

StagedFile::~StagedFile() { commit(); }

bool StagedFile::is_staged() const {
    const std::lock_guard lock(mutex_);
    return staged_;
}

StagedFile::Outcome StagedFile::create(const std::string& path, StagedFiles* files) {
    const std::lock_guard lock(mutex_);
    struct stat status {};
    errno = 0;
    if (::stat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) return {cannot_create, EISDIR, {}};
        if (!S_ISREG(status.st_mode)) {
            // A device or a FIFO: there is nothing to keep whole, and nothing to rename.
            if (::access(path.c_str(), W_OK) != 0) return {cannot_create, error_or(EACCES), {}};
            direct_ = true;
            target_ = temp_ = path;
            staged_ = true;
            written_ = 0;
            files_ = files;
            if (files_ != nullptr) files_->add(this);
            return {};
        }
        // Replacing a file the user may not write would pass over its protection.
        if (::access(path.c_str(), W_OK) != 0) return {cannot_create, error_or(EACCES), {}};
    } else if (errno != ENOENT) {
        return {cannot_create, error_or(EIO), {}};
    }

    direct_ = false;
    target_ = follow_symlinks(path);
    const auto [folder, own] = split_path(target_);
    const std::string lock_path = folder + "." + own + ".lock";
    const std::string lock_text = files != nullptr ? files->lock_text() : own_lock_text();
    bool locked = false;
    for (int attempt = 0; attempt < 3 && !locked; ++attempt) {
        if (::symlink(lock_text.c_str(), lock_path.c_str()) == 0) {
            locked = true;
            break;
        }
        if (errno != EEXIST) return {cannot_create, error_or(EIO), {}};
        const std::string holder = read_link(lock_path);
        if (holder == lock_text) break;  // this run's own lock: the file has another name here
        if (!holder.empty() && lock_holder_alive(holder)) {
            const std::string pid = holder.substr(0, holder.find(':'));
            return {nullptr, 0,
                    "is being written by another run (process " + pid +
                        "); wait for it to end or choose another output name"};
        }
        // Left by a run that was killed.
        ::unlink(lock_path.c_str());
    }
    if (locked) lock_ = lock_path;

    temp_ = folder + "." + own + ".part";
    // Opened for appending: a kept descriptor writes after a cut, not beyond it.
    const int fd = ::open(temp_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int error = error_or(EIO);
        release_lock();
        temp_.clear();
        return {cannot_create, error, {}};
    }
    // The file that replaces an earlier one keeps its permissions.
    struct stat earlier {};
    if (::stat(target_.c_str(), &earlier) == 0 && S_ISREG(earlier.st_mode)) ::fchmod(fd, earlier.st_mode & 07777);
    staged_ = true;
    written_ = 0;
    files_ = files;
    if (files_ != nullptr) files_->add(this);
    if (files_ != nullptr && files_->take_place()) {
        kept_fd_ = fd;
    } else {
        ::close(fd);
    }
    return {};
}

std::size_t StagedFile::append(std::string_view bytes, Outcome& outcome) {
    const std::lock_guard lock(mutex_);
    outcome = {};
    // Already put in place by a stop: the process is ending.
    if (!staged_) return bytes.size();
    errno = 0;
    const int fd = kept_fd_ >= 0 ? kept_fd_ : ::open(temp_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        outcome = {"write failed", error_or(EIO), {}};
        return 0;
    }
    // A place let go by a file put in place is taken by the next file that opens.
    if (kept_fd_ < 0 && !direct_ && files_ != nullptr && files_->take_place()) kept_fd_ = fd;
    const bool kept = kept_fd_ >= 0;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            outcome = {"write failed", count < 0 ? error_or(EIO) : ENOSPC, {}};
            break;
        }
        done += std::size_t(count);
    }
    if (!outcome.ok() && !direct_ && done > 0) {
        // Cut back to whole steps; the bytes stay with the caller for another try.
        if (::ftruncate(fd, off_t(written_)) == 0) done = 0;
    }
    written_ += done;
    if (!kept && ::close(fd) != 0 && outcome.ok()) outcome = {"write failed", error_or(EIO), {}};
    return done;
}

StagedFile::Outcome StagedFile::commit() {
    const std::lock_guard lock(mutex_);
    return commit_locked();
}

StagedFile::Outcome StagedFile::commit_locked() {
    if (!staged_) return {};
    staged_ = false;
    Outcome outcome;
    // A kept file is closed before it is put in place; a failed close may have lost bytes.
    if (const int error = let_go_descriptor(); error != 0) outcome = {"write failed", error, {}};
    if (files_ != nullptr) files_->remove(this);
    files_ = nullptr;
    if (!direct_) {
        struct stat earlier {};
        if (written_ == 0 && ::stat(target_.c_str(), &earlier) == 0) {
            // Nothing written: the earlier file stays as it was.
            ::unlink(temp_.c_str());
        } else if (::rename(temp_.c_str(), target_.c_str()) != 0) {
            if (outcome.ok()) outcome = {"cannot put the output file in place", error_or(EIO), {}};
            ::unlink(temp_.c_str());
        }
    }
    release_lock();
    return outcome;
}

void StagedFile::discard() {
    const std::lock_guard lock(mutex_);
    if (!staged_) return;
    staged_ = false;
    let_go_descriptor();
    if (files_ != nullptr) files_->remove(this);
    files_ = nullptr;
    if (!direct_) ::unlink(temp_.c_str());
    release_lock();
}

int StagedFile::let_go_descriptor() {
    if (kept_fd_ < 0) return 0;
    errno = 0;
    const int error = ::close(kept_fd_) != 0 ? error_or(EIO) : 0;
    kept_fd_ = -1;
    files_->give_back();
    return error;
}

void StagedFile::release_lock() {
    if (lock_.empty()) return;
    ::unlink(lock_.c_str());
    lock_.clear();
}

}  // namespace stationspec::text
