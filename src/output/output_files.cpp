/*
 * Derives the names of a run's output files, opens three of them as one set and moves finished
 * steps into them so that all three keep the same steps. Without a HeldSteps, each flush writes
 * the pending text at once; with one, the text of many steps gathers in blocks borrowed from the
 * shared StagedFiles and goes out together. When a write fails, all three files are cut back to
 * the last step they share. Held text has to be written before the sinks close, and a mutex guards
 * it because it may be asked for from outside the set's own flow.
 */
#include "output/output_files.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "core/failure.h"
#include "output/file_identity.h"

namespace stationspec::output {

// Finds the first dot of the file name, not the last, and ignores dots in folders: "out.d/st1.eng"
// gives 9 and "a.b.eng" gives 1. A name without a dot gives nothing.
std::optional<std::size_t> file_type_dot(std::string_view eng_path) {
    const std::size_t slash = eng_path.rfind('/');
    const std::size_t dot = eng_path.find('.', slash == std::string_view::npos ? 0 : slash + 1);
    if (dot == std::string_view::npos) return std::nullopt;
    return dot;
}

// Replaces as many characters after the dot as type has and keeps the rest: "st1.eng.old" with dot
// 3 and "txt" becomes "st1.txt.old".
std::string with_file_type(std::string_view eng_path, std::size_t dot, std::string_view type) {
    const std::string_view head = eng_path.substr(0, dot + 1);
    // substr throws when it starts past the end, so the start is capped for a name with a shorter
    // ending, such as "st1.e".
    const std::string_view tail = eng_path.substr(std::min(eng_path.size(), dot + 1 + type.size()));
    return std::string(head) + std::string(type) + std::string(tail);
}

// Three characters make way for two, which with_file_type would not do: "st1.eng" becomes
// "st1.nc", where replacing two would leave "st1.ncg".
std::string netcdf_output_path(std::string_view eng_path, std::size_t dot) {
    const std::string_view head = eng_path.substr(0, dot + 1);
    const std::string_view tail = eng_path.substr(std::min(eng_path.size(), dot + 4));
    return std::string(head) + "nc" + std::string(tail);
}

void open_output_files(OutputFileSet& files, const std::string& eng_path, const std::string& txt_path,
                       const std::string& dat_path, io::StagedFiles* staged, const ListedFolders* listed) {
    // Tells open_sink which looks it can skip: the first flag is for the output name, the second
    // for its temporary file. Without a listing, or when the output may exist, nothing is claimed.
    const auto absent = [listed](const std::string& path) {
        if (listed == nullptr || listed->may_exist(path)) return io::KnownAbsent{};
        return io::KnownAbsent{true, !listed->may_exist(io::staging_names_beside(path).part)};
    };
    try {
        // Declared inside the try, so it is released before the handler discards the sinks.
        std::optional<io::StagedFiles::PuttingInPlace> few_sets_at_a_time;
        if (staged != nullptr) few_sets_at_a_time.emplace(staged->putting_in_place());
        io::open_sink(files.model_spectrum, eng_path, model_spectrum_channel, staged, absent(eng_path));
        io::open_sink(files.spectral_table, txt_path, table_channel, staged, absent(txt_path));
        io::open_sink(files.parameter_series, dat_path, series_channel, staged, absent(dat_path));
        // Needs all three sinks open, since names of files still to be made are compared by their
        // temporary files.
        if (auto refusal = outputs_sharing_a_file(files, listed)) core::fail(std::move(*refusal));
        // Kept for time_step_file_among_outputs, which relies on this order.
        files.under_names = {identity_of(eng_path, listed), identity_of(txt_path, listed),
                             identity_of(dat_path, listed)};
    } catch (const core::RunFailure&) {
        // All three are discarded whichever one failed, so that a failed call leaves no partly
        // opened set.
        io::discard_sink(files.model_spectrum);
        io::discard_sink(files.spectral_table);
        io::discard_sink(files.parameter_series);
        throw;
    }
}

// The object is registered by its address, so it must stay in place until the destructor removes
// it, and both references must outlive it.
HeldSteps::HeldSteps(OutputFileSet& files, io::StagedFiles& staged) : files_(files), staged_(staged) {
    staged_.add_held(this);
}

// Writes what is still held but drops any failure, since a destructor must not throw; close() is
// the way to have it reported. After close() nothing is held and this writes nothing.
HeldSteps::~HeldSteps() {
    staged_.remove_held(this);
    const std::lock_guard lock(mutex_);
    write_locked();
}

namespace {

// This order gives the index k its meaning in steps, pieces, marks and FailedWrite.
std::array<io::TextSink*, 3> sinks_of(OutputFileSet& files) {
    return {&files.model_spectrum, &files.spectral_table, &files.parameter_series};
}

}  // namespace

// Appends all the bytes or none. Every block needed is taken before anything is copied, so a
// refusal leaves used_ and the earlier text as they were.
bool HeldSteps::hold(std::string_view bytes) {
    constexpr std::size_t block = io::StagedFiles::held_block;
    const std::size_t blocks_before = blocks_.size();
    while (used_ + bytes.size() > blocks_.size() * block) {
        std::unique_ptr<char[]> more = staged_.take_block();
        if (!more) {
            // Gives back just the blocks this call took; those before them hold earlier text.
            while (blocks_.size() > blocks_before) {
                staged_.give_back_block(std::move(blocks_.back()));
                blocks_.pop_back();
            }
            return false;
        }
        blocks_.push_back(std::move(more));
    }
    for (std::size_t done = 0; done < bytes.size();) {
        const std::size_t at = used_ % block;
        // Copies up to the end of the current block, then goes on in the next. If blocks were 100
        // bytes, with 250 used, 80 bytes would go as 50 into the third block and 30 into a fourth.
        const std::size_t count = std::min(block - at, bytes.size() - done);
        std::copy_n(bytes.data() + done, count, blocks_[used_ / block].get() + at);
        done += count;
        used_ += count;
    }
    return true;
}

// Cuts a stretch of held text at the block borders, the reverse of hold(). The views point into
// the blocks and end with them.
void HeldSteps::pieces_of(std::size_t at, std::size_t length, std::vector<std::string_view>& pieces) const {
    constexpr std::size_t block = io::StagedFiles::held_block;
    while (length > 0) {
        const std::size_t count = std::min(block - at % block, length);
        pieces.emplace_back(blocks_[at / block].get() + at % block, count);
        at += count;
        length -= count;
    }
}

void HeldSteps::take_step() {
    const std::lock_guard lock(mutex_);
    const std::array<io::TextSink*, 3> sinks = sinks_of(files_);
    std::array<std::string, 3> pending;
    bool worth_holding = false;
    for (std::size_t k = 0; k < sinks.size(); ++k) {
        // The text is taken from each sink before it is known whether the step can be held, so
        // from here on this function has to hold it or write it.
        pending[k] = io::take_pending(*sinks[k]);
        worth_holding = worth_holding || io::holds_back_well(*sinks[k]);
    }
    const std::size_t before = used_;
    bool held = worth_holding;
    // Stops at the first text that does not fit, which may leave earlier texts of the same step
    // copied.
    for (std::size_t k = 0; held && k < pending.size(); ++k) held = hold(pending[k]);
    if (held) {
        // Three lengths describe the step, since its texts lie one after another in the blocks.
        steps_.push_back({pending[0].size(), pending[1].size(), pending[2].size()});
        // The limit is chosen anew at each step, by how much room the shared budget has. Past it,
        // all held steps are written, this one included.
        if (used_ <= (staged_.held_budget_roomy() ? held_per_set : held_per_set_when_shared)) return;
        if (std::optional<FailedWrite> failure = write_locked()) {
            io::fail_writing(*sinks[failure->file], failure->outcome);
        }
        return;
    }
    // The step did not fit: written after those held, from where it is.
    used_ = before;
    // Views into pending, which lives until the write is done.
    const Step last = {pending[0], pending[1], pending[2]};
    if (std::optional<FailedWrite> failure = write_locked(&last)) {
        io::fail_writing(*sinks[failure->file], failure->outcome);
    }
}

void HeldSteps::close() {
    const std::lock_guard lock(mutex_);
    // Comes before the sinks are closed, as the held steps still have to go into them.
    if (std::optional<FailedWrite> failure = write_locked()) {
        io::fail_writing(*sinks_of(files_)[failure->file], failure->outcome);
    }
    // A device or FIFO among them may wait on its reader: the set then waits on no other.
    const std::array<io::TextSink*, 3> sinks = sinks_of(files_);
    std::optional<io::StagedFiles::PuttingInPlace> few_sets_at_a_time;
    if (std::all_of(sinks.begin(), sinks.end(),
                    [](const io::TextSink* sink) { return io::is_staged_under_temporary_name(*sink); })) {
        few_sets_at_a_time.emplace(staged_.putting_in_place());
    }
    io::close_sink(files_.spectral_table);
    io::close_sink(files_.model_spectrum);
    io::close_sink(files_.parameter_series);
}

void HeldSteps::write_held() {
    // Gives up at once if the mutex is taken, so the caller does not wait behind a step being
    // taken or written. It is not told whether anything was written.
    const std::unique_lock lock(mutex_, std::try_to_lock);
    if (lock.owns_lock()) write_locked();
}

// The caller must hold mutex_. Whatever the outcome, nothing is held afterwards, so a failed step
// is not tried again by a later call.
std::optional<HeldSteps::FailedWrite> HeldSteps::write_locked(const Step* last) {
    // Each step's pieces in each file: steps_.size() (and last) by three.
    std::vector<std::vector<std::string_view>> pieces;
    std::size_t at = 0;
    for (const std::array<std::size_t, 3>& step : steps_) {
        for (const std::size_t length : step) {
            pieces.emplace_back();
            pieces_of(at, length, pieces.back());
            // Walks the blocks in the order take_step filled them, so the offsets need not be
            // stored.
            at += length;
        }
    }
    if (last != nullptr) {
        for (const std::string_view bytes : *last) pieces.push_back({bytes});
    }
    std::optional<FailedWrite> failure = write_steps(pieces);
    // Only after the write, because the pieces point into these blocks.
    for (std::unique_ptr<char[]>& block : blocks_) staged_.give_back_block(std::move(block));
    blocks_.clear();
    used_ = 0;
    steps_.clear();
    return failure;
}

// Tries the fast way first, one append per file for all steps, and falls back to one step at a
// time if any file fails. The list runs step by step, so file k of step s is at s * 3 + k: with
// two steps, the table's texts are 1 and 4.
std::optional<HeldSteps::FailedWrite> HeldSteps::write_steps(std::span<const std::vector<std::string_view>> pieces) {
    if (pieces.empty()) return std::nullopt;
    const std::array<io::TextSink*, 3> sinks = sinks_of(files_);
    const std::size_t steps = pieces.size() / sinks.size();
    std::array<std::uint64_t, 3> marks{};
    // The sizes to return to if the joint write fails partway.
    for (std::size_t k = 0; k < sinks.size(); ++k) marks[k] = io::written_size(*sinks[k]);
    // Every step at once, file by file.
    bool written = true;
    for (std::size_t k = 0; k < sinks.size() && written; ++k) {
        std::vector<std::string_view> file;
        for (std::size_t s = 0; s < steps; ++s) {
            const std::vector<std::string_view>& step = pieces[s * sinks.size() + k];
            file.insert(file.end(), step.begin(), step.end());
        }
        io::StagedFile::Outcome outcome;
        io::append_pieces_to_file(*sinks[k], file, outcome);
        written = outcome.ok();
    }
    if (written) return std::nullopt;
    // Back to the steps before these, then each step as it would have been written alone:
    // the files keep every step that all three can take.
    for (std::size_t k = 0; k < sinks.size(); ++k) io::cut_back_file(*sinks[k], marks[k]);
    for (std::size_t s = 0; s < steps; ++s) {
        std::array<std::uint64_t, 3> before{};
        for (std::size_t k = 0; k < sinks.size(); ++k) before[k] = io::written_size(*sinks[k]);
        for (std::size_t k = 0; k < sinks.size(); ++k) {
            io::StagedFile::Outcome outcome;
            io::append_pieces_to_file(*sinks[k], pieces[s * sinks.size() + k], outcome);
            if (outcome.ok()) continue;
            // Cuts back the failing file too, which may have taken part of the text. If the second
            // of three steps fails in the table, the first stays in all three files and the third
            // is not tried.
            for (std::size_t j = 0; j < sinks.size(); ++j) io::cut_back_file(*sinks[j], before[j]);
            return FailedWrite{k, outcome};
        }
    }
    return std::nullopt;
}

// The HeldSteps keeps a reference to files, so the set must not move while it is held.
void hold_steps(OutputFileSet& files, io::StagedFiles& staged) {
    files.held = std::make_unique<HeldSteps>(files, staged);
}

void flush_output_files(OutputFileSet& files) {
    if (files.held) {
        files.held->take_step();
        return;
    }
    const std::array<io::TextSink*, 3> sinks = {&files.model_spectrum, &files.spectral_table, &files.parameter_series};
    std::array<std::uint64_t, 3> marks{};
    // Taken before any sink is flushed, so that a failure in a later file can also undo the
    // earlier ones.
    for (std::size_t k = 0; k < sinks.size(); ++k) marks[k] = io::written_size(*sinks[k]);
    try {
        for (io::TextSink* sink : sinks) io::flush_sink(*sink);
    } catch (const core::RunFailure&) {
        // The step that failed in one file is taken back from the others.
        for (std::size_t k = 0; k < sinks.size(); ++k) io::cut_back_sink(*sinks[k], marks[k]);
        throw;
    }
}

void close_output_files(OutputFileSet& files) {
    if (files.held) {
        files.held->close();
        // Reached once the sinks are closed; the destructor then finds nothing left to write.
        files.held.reset();
        return;
    }
    io::close_sink(files.spectral_table);
    io::close_sink(files.model_spectrum);
    io::close_sink(files.parameter_series);
}

}  // namespace stationspec::output
