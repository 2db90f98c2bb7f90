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
// The temporary file has a fixed name, ".NAME.part" beside the target, so that the next run
// replaces what a killed run left. A leftover is removed only when it is a regular file of
// this user with one link; the new one is made exclusively and never through a symlink, and
// it is reopened only when it is still the file made. Anything else under that name (a
// symlink, a hard link to another file, a folder) is refused by name, since removing or
// writing it could destroy a file the run does not own.
//
// A lock beside the target, ".NAME.lock", is a symlink whose text names the host, the
// process and its start: it tells another run that the file is being written. A lock left
// by a process of this host that has ended is taken over atomically: a lock of this run's
// own (made as ".takeover-PID.lock") is renamed over it, then the one in place is checked
// to be this run's. Takeovers of one folder are made one at a time, so that two runs that
// both found a stale lock do not both take it. A lock of another host is never taken: that
// run may well be alive, on another node of a shared filesystem. A name that leads to a
// device or a FIFO is written directly, without a temporary file or lock.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace stationspec::io {

class StagedFile;

// The names a file staged for path lives under until it is in place: the target, path
// with its symlinks followed, and the temporary file and lock beside that target.
struct StagingNames {
    std::string target;
    std::string part;
    std::string lock;
};
StagingNames staging_names(const std::string& path);
// The same for a name known to lead nowhere yet, which has no symlink to follow.
StagingNames staging_names_beside(const std::string& path);

// What the caller knows, from a listing of the folder, not to be there: the target and the
// temporary file beside it, which then are not looked at before they are made.
struct KnownAbsent {
    bool target = false;
    bool part = false;
};

// What a lock's text tells: the host (empty in a lock of an earlier version, taken as this
// host's), the process id and the process's start time (empty where unknown).
struct LockHolder {
    std::string host;
    std::string pid;
    std::string start;
};
std::optional<LockHolder> lock_holder_of(const std::string& text);
// The text of a lock held by this process.
std::string own_lock_text();

// Whole steps held back from a set of staged files, for files opened once for several steps
// rather than for each: a stop taken on another thread has them written before the files
// are put in place.
class HeldWrites {
public:
    // Writes what is held, as well as it can; a set being written at this moment is left.
    virtual void write_held() = 0;

protected:
    ~HeldWrites() = default;
};

// The files of a run still under their temporary names, so that a stop taken on another
// thread can put them in place.
class StagedFiles {
public:
    // kept_open bounds the files kept open between writes; 0 opens a file for each write.
    // held_budget bounds the bytes held back from files not kept open; 0 holds none.
    explicit StagedFiles(std::size_t kept_open = kept_open_bound(), std::size_t held_budget = default_held_budget);
    StagedFiles(const StagedFiles&) = delete;
    StagedFiles& operator=(const StagedFiles&) = delete;

    bool empty() const;
    // Writes what every set holds back, then puts every staged file in place and lets go its
    // lock; a file being written at this moment is left as it is (its earlier content stays
    // under its name).
    void commit_all();
    // While registered, a set's held steps are written by commit_all.
    void add_held(HeldWrites* set);
    void remove_held(HeldWrites* set);
    // A block of the held budget, of held_block bytes; null when the budget has none left.
    // Blocks given back are kept for the next: the memory held stays within the budget
    // however the blocks pass between threads.
    std::unique_ptr<char[]> take_block();
    void give_back_block(std::unique_ptr<char[]> block);
    // Less than half of the held budget's blocks are taken.
    bool held_budget_roomy() const { return 2 * blocks_taken_.load() * held_block < held_budget_; }
    static constexpr std::size_t held_block = std::size_t(16) << 10;

    // While one lives, a set of files is made or put in place, with at most two others at
    // the same moment. Thousands of stations starting or ending at once would each take
    // their folder's lock in the system for every name made, renamed or removed, and the
    // system spins while another holds it: the few sets at a time that the lock lets work
    // go as fast, and the rest wait asleep.
    class PuttingInPlace {
    public:
        explicit PuttingInPlace(StagedFiles& files);
        ~PuttingInPlace();
        PuttingInPlace(const PuttingInPlace&) = delete;
        PuttingInPlace& operator=(const PuttingInPlace&) = delete;

    private:
        StagedFiles& files_;
    };
    StagedFiles& putting_in_place() { return *this; }
    // What this process writes into its locks.
    const std::string& lock_text() const { return lock_text_; }
    // How many files are kept open now.
    std::size_t kept_open() const { return kept_open_.load(); }

    // A quarter of the soft descriptor limit, at most 256, and none under a limit of 128:
    // the scans and the console keep the rest.
    static std::size_t kept_open_bound();
    // The bytes held back at most: some three steps of two thousand stations' spectra of
    // 28 by 35 bins, or of two fifths of eight thousand, small beside the scans' memory.
    static constexpr std::size_t default_held_budget = std::size_t(64) << 20;

private:
    friend class StagedFile;
    void add(StagedFile* file);
    void remove(StagedFile* file);
    // A place for one more open file, if the bound leaves one; give_back returns it.
    bool take_place();
    void give_back();

    mutable std::mutex mutex_;
    std::unordered_set<StagedFile*> files_;
    std::mutex held_mutex_;
    std::unordered_set<HeldWrites*> held_sets_;
    std::string lock_text_;
    const std::size_t kept_open_limit_;
    std::atomic<std::size_t> kept_open_{0};
    const std::size_t held_budget_;
    // The sets being made or put in place, at most sets_in_place_at_once.
    static constexpr int sets_in_place_at_once = 3;
    std::mutex places_mutex_;
    std::condition_variable place_free_;
    int sets_in_place_ = 0;
    std::mutex blocks_mutex_;
    std::vector<std::unique_ptr<char[]>> free_blocks_;
    std::size_t blocks_made_ = 0;
    std::atomic<std::size_t> blocks_taken_{0};
};

class StagedFile {
public:
    // What failed, its error number and the file it failed on when that is not the
    // target (the temporary file or the lock); a refusal carries its whole message instead.
    struct Outcome {
        const char* failed = nullptr;
        int error = 0;
        std::string refusal;
        std::string file;
        bool ok() const { return failed == nullptr && refusal.empty(); }
    };

    StagedFile() = default;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    // A file still staged is put in place: a failure ending the run keeps what was written.
    ~StagedFile();

    bool is_staged() const;
    // Staged under a temporary name (not a device or FIFO written directly).
    bool is_renamed_into_place() const;
    // Its descriptor kept open between writes.
    bool keeps_descriptor() const;
    // The temporary file, or the target itself when it is written directly.
    const std::string& staged_path() const { return temp_; }

    // Takes the lock and creates the empty temporary file; nothing is left behind when
    // either fails. files, when given, learns of the file until it is committed.
    Outcome create(const std::string& path, StagedFiles* files, KnownAbsent absent = {});
    // Appends the bytes whole, or none of them where a cut is possible: the bytes written.
    std::size_t append(std::string_view bytes, Outcome& outcome);
    // The same for bytes in pieces, written as one: the file is opened once for them all.
    std::size_t append_pieces(std::span<const std::string_view> pieces, Outcome& outcome);
    // Renames the temporary file over the target; one that received no byte replaces
    // nothing that exists, and one whose bytes were all cut back makes nothing. Then the
    // lock goes.
    Outcome commit();
    // Removes the temporary file and the lock, the target untouched.
    void discard();

    // For a temporary file that a library writes by its name (staged_path()): write runs
    // with the file held, so that a stop taken meanwhile leaves it out rather than put it
    // in place halfway, and the file's length afterwards counts as written.
    void write_outside(const std::function<void()>& write);

    // Has the system write the temporary file's bytes to its disk, so that a crash of the
    // machine after the commit finds them there; the error number, or 0.
    int sync();

    // The bytes handed to the temporary file so far.
    std::uint64_t size() const;
    // Cuts the temporary file back to length bytes (a mark taken by size), so that the
    // file keeps the same whole steps as the others of its set; false when it cannot be
    // cut (a file written directly, or a failed cut).
    bool cut_back(std::uint64_t length);

private:
    friend class StagedFiles;
    // Both with mutex_ held.
    Outcome commit_locked();
    void release_lock();
    // Closes the kept descriptor and returns its place; the close's error number, or 0.
    int let_go_descriptor();
    // The temporary file opened for appending, when it is still the file made; -1 with
    // outcome set otherwise.
    int reopen(Outcome& outcome) const;
    // Whether the temporary file's name still leads to the file made.
    bool part_is_ours() const;
    void remove_part();

    mutable std::mutex mutex_;
    StagedFiles* files_ = nullptr;
    bool staged_ = false;
    bool direct_ = false;
    std::string target_;
    std::string temp_;
    std::string lock_;       // empty when no lock is held
    std::string lock_text_;  // what this run wrote into the lock
    std::uint64_t written_ = 0;
    bool taken_back_ = false;  // every byte written was cut back
    int kept_fd_ = -1;         // the temporary file kept open between writes, or -1
    // The temporary file as made, by device and inode.
    std::uint64_t part_device_ = 0;
    std::uint64_t part_inode_ = 0;
};

// A file is staged as ".NAME.part" beside NAME, its lock ".NAME.lock": a name leaves room
// for them when it is this much shorter than the longest name its folder takes.
inline constexpr std::size_t staged_name_room = 6;

}  // namespace stationspec::io
