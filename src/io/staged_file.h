#pragma once
// An output file written under a temporary name beside its target and renamed into place
// when the run ends, fails or is stopped. Until then the target keeps its earlier content
// untouched, so that whatever ends the process, even SIGKILL or a full disk, a file under
// its final name holds whole time steps: the earlier run's or this one's.
//
// A run keeps a bounded number of temporary files open between writes, the first files to
// ask; every other write opens its file, appends and closes it. A run of a few stations
// then writes each step without opening a file, and one of any number of stations needs
// no more than the bound and a few descriptors at once. A file let go returns its place.
// A write cut short (a full disk) is cut back to the end of the step before it.
//
// A lock beside the target (a symlink naming this process) tells another run that the
// file is being written; a lock whose process has ended is taken over. A name that leads to
// a device or a FIFO is written directly, without a temporary file or lock.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

namespace stationspec::text {

class StagedFile;

// The files of a run still under their temporary names, so that a stop taken on another
// thread can put them in place.
class StagedFiles {
public:
    // kept_open bounds the files kept open between writes; 0 opens a file for each write.
    explicit StagedFiles(std::size_t kept_open = kept_open_bound());
    StagedFiles(const StagedFiles&) = delete;
    StagedFiles& operator=(const StagedFiles&) = delete;

    bool empty() const;
    // Puts every staged file in place and lets go its lock; a file being written at this
    // moment is left as it is (its earlier content stays under its name).
    void commit_all();
    // What this process writes into its locks.
    const std::string& lock_text() const { return lock_text_; }
    // How many files are kept open now.
    std::size_t kept_open() const { return kept_open_.load(); }

    // A quarter of the soft descriptor limit, at most 256, and none under a limit of 128:
    // the scans and the console keep the rest.
    static std::size_t kept_open_bound();

private:
    friend class StagedFile;
    void add(StagedFile* file);
    void remove(StagedFile* file);
    // A place for one more open file, if the bound leaves one; give_back returns it.
    bool take_place();
    void give_back();

    mutable std::mutex mutex_;
    std::unordered_set<StagedFile*> files_;
    std::string lock_text_;
    const std::size_t kept_open_limit_;
    std::atomic<std::size_t> kept_open_{0};
};

class StagedFile {
public:
    // What failed and its error number; a refusal carries its whole message instead.
    struct Outcome {
        const char* failed = nullptr;
        int error = 0;
        std::string refusal;
        bool ok() const { return failed == nullptr && refusal.empty(); }
    };

    StagedFile() = default;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    // A file still staged is put in place: a failure ending the run keeps what was written.
    ~StagedFile();

    bool is_staged() const;
    // The temporary file, or the target itself when it is written directly.
    const std::string& staged_path() const { return temp_; }

    // Takes the lock and creates the empty temporary file; nothing is left behind when
    // either fails. files, when given, learns of the file until it is committed.
    Outcome create(const std::string& path, StagedFiles* files);
    // Appends the bytes whole, or none of them where a cut is possible: the bytes written.
    std::size_t append(std::string_view bytes, Outcome& outcome);
    // Renames the temporary file over the target; one that received no byte replaces
    // nothing that exists. Then the lock goes.
    Outcome commit();
    // Removes the temporary file and the lock, the target untouched.
    void discard();

private:
    friend class StagedFiles;
    // Both with mutex_ held.
    Outcome commit_locked();
    void release_lock();
    // Closes the kept descriptor and returns its place; the close's error number, or 0.
    int let_go_descriptor();

    mutable std::mutex mutex_;
    StagedFiles* files_ = nullptr;
    bool staged_ = false;
    bool direct_ = false;
    std::string target_;
    std::string temp_;
    std::string lock_;  // empty when no lock is held
    std::uint64_t written_ = 0;
    int kept_fd_ = -1;  // the temporary file kept open between writes, or -1
};

// A file is staged as ".NAME.part" beside NAME, its lock ".NAME.lock": a name leaves room
// for them when it is this much shorter than the longest name its folder takes.
inline constexpr std::size_t staged_name_room = 6;

}  // namespace stationspec::text
