#include "io/staged_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <fstream>
#include <sstream>
#include <vector>

#include "io/error_number.h"

namespace stationspec::io {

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

std::string host_name() {
    std::array<char, 256> name{};
    if (::gethostname(name.data(), name.size() - 1) != 0) return "localhost";
    return std::string(name.data());
}

// Whether the process a lock of this host names still runs.
bool lock_holder_alive(const LockHolder& holder) {
    if (!holder.start.empty() && !start_time_of("self").empty()) return start_time_of(holder.pid) == holder.start;
    // Without /proc only the process id is there to go by.
    return ::kill(pid_t(std::stol(holder.pid)), 0) == 0 || errno == EPERM;
}

// The text of the symlink at path; nothing when there is none to read.
std::optional<std::string> read_link(const std::string& path) {
    std::vector<char> text(1024);
    const ssize_t length = ::readlink(path.c_str(), text.data(), text.size());
    if (length < 0 || std::size_t(length) >= text.size()) return std::nullopt;
    return std::string(text.data(), std::size_t(length));
}

// What a name that is not a regular file of this user with one link is, for a message.
std::string what_is_there(const struct stat& status) {
    if (S_ISLNK(status.st_mode)) return "a symlink";
    if (S_ISDIR(status.st_mode)) return "a folder";
    if (!S_ISREG(status.st_mode)) return "not a regular file";
    if (status.st_nlink != 1) return "a hard link of a file with " + std::to_string(status.st_nlink) + " names";
    return "a file of another user";
}

// While it lives, no other run of this host takes over a lock in the folder. Where the
// system cannot lock a folder (some network filesystems), takeovers go unguarded.
class FolderTakeover {
public:
    explicit FolderTakeover(const std::string& folder)
        : fd_(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_ < 0) return;
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~FolderTakeover() {
        if (fd_ >= 0) ::close(fd_);
    }
    FolderTakeover(const FolderTakeover&) = delete;
    FolderTakeover& operator=(const FolderTakeover&) = delete;

private:
    int fd_;
};

constexpr const char* cannot_create = "cannot create or open the output file";

}  // namespace

StagingNames staging_names(const std::string& path) { return staging_names_beside(follow_symlinks(path)); }

StagingNames staging_names_beside(const std::string& path) {
    StagingNames names;
    names.target = path;
    const auto [folder, own] = split_path(names.target);
    names.part = folder + "." + own + ".part";
    names.lock = folder + "." + own + ".lock";
    return names;
}

std::optional<LockHolder> lock_holder_of(const std::string& text) {
    // host:pid:start, or pid:start from an earlier version; a host name holds no colon.
    LockHolder holder;
    const std::size_t last = text.rfind(':');
    if (last == std::string::npos) return std::nullopt;
    holder.start = text.substr(last + 1);
    const std::size_t before = last == 0 ? std::string::npos : text.rfind(':', last - 1);
    if (before == std::string::npos) {
        holder.pid = text.substr(0, last);
    } else {
        holder.host = text.substr(0, before);
        holder.pid = text.substr(before + 1, last - before - 1);
        if (holder.host.empty()) return std::nullopt;
    }
    const auto digits = [](const std::string& field) {
        return field.find_first_not_of("0123456789") == std::string::npos;
    };
    if (holder.pid.empty() || holder.pid.size() > 9 || !digits(holder.pid) || !digits(holder.start)) {
        return std::nullopt;
    }
    return holder;
}

std::string own_lock_text() {
    const std::string pid = std::to_string(::getpid());
    return host_name() + ":" + pid + ":" + start_time_of(pid);
}

StagedFiles::StagedFiles(std::size_t kept_open, std::size_t held_budget)
    : lock_text_(own_lock_text()), kept_open_limit_(kept_open), held_budget_(held_budget) {}

void StagedFiles::add_held(HeldWrites* set) {
    const std::lock_guard lock(held_mutex_);
    held_sets_.insert(set);
}

void StagedFiles::remove_held(HeldWrites* set) {
    const std::lock_guard lock(held_mutex_);
    held_sets_.erase(set);
}

std::unique_ptr<char[]> StagedFiles::take_block() {
    const std::lock_guard lock(blocks_mutex_);
    if (!free_blocks_.empty()) {
        std::unique_ptr<char[]> block = std::move(free_blocks_.back());
        free_blocks_.pop_back();
        ++blocks_taken_;
        return block;
    }
    if ((blocks_made_ + 1) * held_block > held_budget_) return nullptr;
    ++blocks_made_;
    ++blocks_taken_;
    return std::make_unique_for_overwrite<char[]>(held_block);
}

void StagedFiles::give_back_block(std::unique_ptr<char[]> block) {
    const std::lock_guard lock(blocks_mutex_);
    free_blocks_.push_back(std::move(block));
    --blocks_taken_;
}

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

// Asleep while the places are taken: a waiter that spun would take the time from those
// making the names.
StagedFiles::PuttingInPlace::PuttingInPlace(StagedFiles& files) : files_(files) {
    std::unique_lock lock(files_.places_mutex_);
    files_.place_free_.wait(lock, [this] { return files_.sets_in_place_ < sets_in_place_at_once; });
    ++files_.sets_in_place_;
}

StagedFiles::PuttingInPlace::~PuttingInPlace() {
    {
        const std::lock_guard lock(files_.places_mutex_);
        --files_.sets_in_place_;
    }
    files_.place_free_.notify_one();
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
    {
        // Writing takes each file's own lock, and a file being made takes the registry's
        // while holding its own: the held steps are written before the registry is locked.
        const std::lock_guard held(held_mutex_);
        for (HeldWrites* set : held_sets_) set->write_held();
    }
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

bool StagedFile::is_renamed_into_place() const {
    const std::lock_guard lock(mutex_);
    return staged_ && !direct_;
}

bool StagedFile::keeps_descriptor() const {
    const std::lock_guard lock(mutex_);
    return kept_fd_ >= 0;
}

namespace {

// The lock at lock_path taken for this run (true), or the refusal or failure that keeps it
// from being taken. A lock holding this run's own text is this run's already: the file has
// another name in the same run, which the checks of the outputs refuse.
struct LockTaking {
    bool taken = false;
    StagedFile::Outcome outcome;
};

std::string clear_hint(const std::string& lock_path) {
    return "if no run there writes it any more, remove the lock " + std::string("\"") + lock_path + "\" and run again";
}

LockTaking take_lock(const std::string& lock_path, const std::string& own) {
    const std::string folder = split_path(lock_path).first;
    const std::string own_host = lock_holder_of(own).value_or(LockHolder{}).host;
    for (int attempt = 0; attempt < 5; ++attempt) {
        errno = 0;
        if (::symlink(own.c_str(), lock_path.c_str()) == 0) return {true, {}};
        if (errno != EEXIST) return {false, {"cannot create the lock", error_or(EIO), {}, lock_path}};
        struct stat status {};
        if (::lstat(lock_path.c_str(), &status) != 0) {
            if (errno == ENOENT) continue;  // let go meanwhile
            return {false, {"cannot look at the lock", error_or(EIO), {}, lock_path}};
        }
        const std::optional<std::string> text = S_ISLNK(status.st_mode) ? read_link(lock_path) : std::nullopt;
        const std::optional<LockHolder> holder = text ? lock_holder_of(*text) : std::nullopt;
        if (!holder) {
            return {false,
                    {nullptr,
                     0,
                     "cannot be locked: \"" + lock_path + "\" beside it is " +
                         (S_ISLNK(status.st_mode) ? std::string("a symlink") : what_is_there(status)) +
                         ", not a lock of this program; move it away and run again",
                     {}}};
        }
        if (*text == own) return {false, {}};
        if (!holder->host.empty() && holder->host != own_host) {
            return {false,
                    {nullptr,
                     0,
                     "is locked by a run on host \"" + holder->host + "\" (process " + holder->pid + "); " +
                         clear_hint(lock_path),
                     {}}};
        }
        if (lock_holder_alive(*holder)) {
            return {false,
                    {nullptr,
                     0,
                     "is being written by another run (process " + holder->pid +
                         "); wait for it to end or choose another output name",
                     {}}};
        }
        // Left by a run that was killed. One takeover at a time in the folder, and only of
        // the lock judged stale: another run may have taken it over since it was read.
        const FolderTakeover one_at_a_time(folder);
        if (read_link(lock_path) != text) continue;
        // Named by the process alone, so that a name near the longest a folder takes still
        // has a lock taken over beside it.
        const std::string fresh = folder + ".takeover-" + std::to_string(::getpid()) + ".lock";
        // A fresh lock this process left, its id used again, is a symlink of no one alive.
        if (const std::optional<std::string> left = read_link(fresh); left && *left != own) ::unlink(fresh.c_str());
        errno = 0;
        if (::symlink(own.c_str(), fresh.c_str()) != 0 && (errno != EEXIST || read_link(fresh) != own)) {
            return {false, {"cannot create the lock", error_or(EIO), {}, fresh}};
        }
        if (::rename(fresh.c_str(), lock_path.c_str()) != 0) {
            const int error = error_or(EIO);
            ::unlink(fresh.c_str());
            return {false, {"cannot take over the lock", error, {}, lock_path}};
        }
        if (read_link(lock_path) == own) return {true, {}};
    }
    return {false, {nullptr, 0, "is being locked and let go by other runs; run again", {}}};
}

}  // namespace

StagedFile::Outcome StagedFile::create(const std::string& path, StagedFiles* files, KnownAbsent absent) {
    const std::lock_guard lock(mutex_);
    struct stat status {};
    errno = 0;
    if (absent.target) {
        errno = ENOENT;
    } else if (::stat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) return {cannot_create, EISDIR, {}, {}};
        if (!S_ISREG(status.st_mode)) {
            // A device or a FIFO: there is nothing to keep whole, and nothing to rename.
            if (::access(path.c_str(), W_OK) != 0) return {cannot_create, error_or(EACCES), {}, {}};
            direct_ = true;
            target_ = temp_ = path;
            staged_ = true;
            written_ = 0;
            files_ = files;
            if (files_ != nullptr) files_->add(this);
            return {};
        }
        // Replacing a file the user may not write would pass over its protection.
        if (::access(path.c_str(), W_OK) != 0) return {cannot_create, error_or(EACCES), {}, {}};
    } else if (errno != ENOENT) {
        return {cannot_create, error_or(EIO), {}, {}};
    }

    direct_ = false;
    const StagingNames names = absent.target ? staging_names_beside(path) : staging_names(path);
    target_ = names.target;
    lock_text_ = files != nullptr ? files->lock_text() : own_lock_text();
    LockTaking locking = take_lock(names.lock, lock_text_);
    if (!locking.outcome.ok()) return locking.outcome;
    if (locking.taken) lock_ = names.lock;

    // What a killed run left is removed only when nothing but that file can be lost.
    const auto clear_leftover = [&]() -> std::optional<Outcome> {
        struct stat left {};
        if (::lstat(names.part.c_str(), &left) != 0) return std::nullopt;
        if (!S_ISREG(left.st_mode) || left.st_uid != ::geteuid() || left.st_nlink != 1) {
            release_lock();
            return Outcome{nullptr,
                           0,
                           "cannot be staged: \"" + names.part + "\" beside it is " + what_is_there(left) +
                               ", not a file a killed run left; move it away and run again",
                           {}};
        }
        ::unlink(names.part.c_str());
        return std::nullopt;
    };
    if (!absent.part) {
        if (std::optional<Outcome> refusal = clear_leftover()) return *refusal;
    }
    // Made here and now, never through a link: opened for appending, so that a kept
    // descriptor writes after a cut, not beyond it.
    const auto make_part = [&names] {
        errno = 0;
        return ::open(names.part.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    };
    int fd = make_part();
    if (fd < 0 && errno == EEXIST && absent.part) {
        // Left there since the folder was listed: looked at as any leftover is.
        if (std::optional<Outcome> refusal = clear_leftover()) return *refusal;
        fd = make_part();
    }
    struct stat made {};
    if (fd < 0 || ::fstat(fd, &made) != 0) {
        const int error = error_or(EIO);
        if (fd >= 0) {
            ::close(fd);
            ::unlink(names.part.c_str());
        }
        release_lock();
        return {"cannot create the temporary file", error, {}, names.part};
    }
    temp_ = names.part;
    part_device_ = std::uint64_t(made.st_dev);
    part_inode_ = std::uint64_t(made.st_ino);
    // The file that replaces an earlier one keeps its permissions.
    struct stat earlier {};
    if (!absent.target && ::stat(target_.c_str(), &earlier) == 0 && S_ISREG(earlier.st_mode)) {
        ::fchmod(fd, earlier.st_mode & 07777);
    }
    staged_ = true;
    written_ = 0;
    taken_back_ = false;
    files_ = files;
    if (files_ != nullptr) files_->add(this);
    if (files_ != nullptr && files_->take_place()) {
        kept_fd_ = fd;
    } else {
        ::close(fd);
    }
    return {};
}

int StagedFile::reopen(Outcome& outcome) const {
    errno = 0;
    // A device or a FIFO is written where its name leads; a temporary file never through a link.
    const int fd = ::open(temp_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | (direct_ ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        outcome = {"write failed", error_or(EIO), {}, direct_ ? std::string() : temp_};
        return -1;
    }
    if (direct_) return fd;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || std::uint64_t(status.st_dev) != part_device_ ||
        std::uint64_t(status.st_ino) != part_inode_ || status.st_nlink != 1) {
        ::close(fd);
        outcome = {
            nullptr,
            0,
            "was not written: its temporary file \"" + temp_ + "\" was replaced or linked to while the run wrote it",
            {}};
        return -1;
    }
    return fd;
}

bool StagedFile::part_is_ours() const {
    struct stat status {};
    return ::lstat(temp_.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           std::uint64_t(status.st_dev) == part_device_ && std::uint64_t(status.st_ino) == part_inode_;
}

void StagedFile::remove_part() {
    if (part_is_ours()) ::unlink(temp_.c_str());
}

std::size_t StagedFile::append(std::string_view bytes, Outcome& outcome) {
    return append_pieces(std::span<const std::string_view>(&bytes, 1), outcome);
}

std::size_t StagedFile::append_pieces(std::span<const std::string_view> pieces, Outcome& outcome) {
    const std::lock_guard lock(mutex_);
    outcome = {};
    std::vector<iovec> parts;
    std::size_t total = 0;
    for (const std::string_view piece : pieces) {
        if (piece.empty()) continue;
        parts.push_back({const_cast<char*>(piece.data()), piece.size()});
        total += piece.size();
    }
    // Already put in place by a stop: the process is ending.
    if (!staged_ || total == 0) return total;
    const int fd = kept_fd_ >= 0 ? kept_fd_ : reopen(outcome);
    if (fd < 0) return 0;
    // A place let go by a file put in place is taken by the next file that opens.
    if (kept_fd_ < 0 && !direct_ && files_ != nullptr && files_->take_place()) kept_fd_ = fd;
    const bool kept = kept_fd_ >= 0;
    std::size_t done = 0;
    std::size_t part = 0;
    errno = 0;
    while (done < total) {
        const int count_of_parts = int(std::min<std::size_t>(parts.size() - part, IOV_MAX));
        const ssize_t count = parts.size() - part == 1 ? ::write(fd, parts[part].iov_base, parts[part].iov_len)
                                                       : ::writev(fd, parts.data() + part, count_of_parts);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            outcome = {"write failed", count < 0 ? error_or(EIO) : ENOSPC, {}, {}};
            break;
        }
        done += std::size_t(count);
        // Past the parts written whole, into the one written in part.
        for (std::size_t left = std::size_t(count); left > 0;) {
            const std::size_t taken = std::min(left, parts[part].iov_len);
            parts[part].iov_base = static_cast<char*>(parts[part].iov_base) + taken;
            parts[part].iov_len -= taken;
            left -= taken;
            if (parts[part].iov_len == 0) ++part;
        }
    }
    if (!outcome.ok() && !direct_ && done > 0) {
        // Cut back to whole steps; the bytes stay with the caller for another try.
        if (::ftruncate(fd, off_t(written_)) == 0) done = 0;
    }
    written_ += done;
    if (!kept && ::close(fd) != 0 && outcome.ok()) outcome = {"write failed", error_or(EIO), {}, {}};
    return done;
}

int StagedFile::sync() {
    const std::lock_guard lock(mutex_);
    if (!staged_ || direct_) return 0;
    Outcome outcome;
    const int fd = kept_fd_ >= 0 ? kept_fd_ : reopen(outcome);
    if (fd < 0) return outcome.error != 0 ? outcome.error : EIO;
    errno = 0;
    const int error = ::fsync(fd) != 0 ? error_or(EIO) : 0;
    if (kept_fd_ < 0) ::close(fd);
    return error;
}

std::uint64_t StagedFile::size() const {
    const std::lock_guard lock(mutex_);
    return written_;
}

bool StagedFile::cut_back(std::uint64_t length) {
    const std::lock_guard lock(mutex_);
    if (!staged_ || direct_ || length > written_) return false;
    taken_back_ = taken_back_ || length == 0;
    if (length == written_) return true;
    Outcome outcome;
    const int fd = kept_fd_ >= 0 ? kept_fd_ : reopen(outcome);
    if (fd < 0) return false;
    const bool cut = ::ftruncate(fd, off_t(length)) == 0;
    if (kept_fd_ < 0) ::close(fd);
    if (cut) written_ = length;
    return cut;
}

void StagedFile::write_outside(const std::function<void()>& write) {
    const std::lock_guard lock(mutex_);
    if (!staged_) return;
    write();
    if (direct_) return;
    struct stat status {};
    if (::stat(temp_.c_str(), &status) == 0) written_ = std::uint64_t(status.st_size);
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
    if (const int error = let_go_descriptor(); error != 0) outcome = {"write failed", error, {}, {}};
    if (!direct_) {
        struct stat earlier {};
        if (written_ == 0 && (taken_back_ || ::stat(target_.c_str(), &earlier) == 0)) {
            // Nothing written: the earlier file stays as it was. One whose lines were all
            // taken back makes no file either, as its set's other files make none.
            remove_part();
        } else if (!part_is_ours()) {
            // Whatever is under the temporary name now is not this run's to put in place.
            if (outcome.ok()) outcome = {"cannot put the output file in place", ENOENT, {}, temp_};
        } else if (::rename(temp_.c_str(), target_.c_str()) != 0) {
            if (outcome.ok()) outcome = {"cannot put the output file in place", error_or(EIO), {}, {}};
            remove_part();
        }
    }
    // Still registered while it is put in place: a stop that comes meanwhile finds a file
    // staged, and waits for the run to end in order rather than ending the process with
    // this one under its temporary name.
    if (files_ != nullptr) files_->remove(this);
    files_ = nullptr;
    release_lock();
    return outcome;
}

void StagedFile::discard() {
    const std::lock_guard lock(mutex_);
    if (!staged_) return;
    staged_ = false;
    let_go_descriptor();
    if (!direct_) remove_part();
    if (files_ != nullptr) files_->remove(this);
    files_ = nullptr;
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
    // Only this run's own lock goes: one taken over meanwhile is another run's.
    if (read_link(lock_) == lock_text_) ::unlink(lock_.c_str());
    lock_.clear();
}

}  // namespace stationspec::io
