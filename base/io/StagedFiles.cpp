#include "base/io/StagedFiles.h"

#include "base/io/ReplacementSteps.h"
#include "base/io/StopCleanup.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace Tessra::Io {

using Detail::HeldName;
using Detail::HeldReplacement;

namespace {

// The renames of a set as one step that no stop divides: a stop taken by another thread meanwhile
// removes the staging folders only once every file is in place, and one that has begun renames
// none. The step holds the stop's lock, so only the system's renames run in it: nothing there
// allocates or throws, and a stop signal's handler that waits for the step never waits for an
// allocation that the thread it interrupted holds. Entries without a source are written directly
// and skipped. Returns how many renames were done, `error` the errno of the one that failed.
std::size_t renameUndivided(std::vector<Detail::TemporaryFile::Rename> const& renames, int& error) noexcept {
    Detail::UndividedByStop const undivided;
    for (std::size_t index = 0; index < renames.size(); ++index) {
        Detail::TemporaryFile::Rename const& rename = renames[index];
        if (rename.from != nullptr && ::renameat(rename.fromFolder, rename.from, rename.toFolder, rename.to) != 0) {
            error = errno;
            return index;
        }
    }
    return renames.size();
}

} // namespace

// Every temporary file not put in place goes with its entry.
StagedFiles::~StagedFiles() = default;

bool StagedFiles::makeFolders(FilePath const& path, FilePath const& own, HeldFolder& made) {
    std::lock_guard<std::mutex> const guard(mLock);
    return mMadeFolders.make(path, own, made);
}

bool StagedFiles::makeFolders(HeldFolder const& in, FilePath const& shared, FilePath const& own, HeldFolder& made) {
    std::lock_guard<std::mutex> const guard(mLock);
    return mMadeFolders.make(in, shared, own, made);
}

StagedFiles::Entry& StagedFiles::stageAt(FilePath const& target, HeldName destination, Order const order) {
    auto entry = std::make_unique<Entry>();
    entry->target = target;
    entry->order = order;
    // A target that could not be put in place would fail only its rename, after other targets had
    // changed: the replacement refuses it now.
    entry->replacement = std::make_unique<HeldReplacement>(target, std::move(destination), NewFileAccess::BY_UMASK,
                                                           HeldReplacement::Run::WRITE);
    std::lock_guard<std::mutex> const guard(mLock);
    mEntries.push_back(std::move(entry));
    return *mEntries.back();
}

OutputFile StagedFiles::stage(FilePath const& target, Order const order) {
    return stageAt(target, HeldName::walked(target), order).replacement->output();
}

OutputFile StagedFiles::stage(HeldFolder const& folder, String const& name, Order const order) {
    return stageAt(folder.shown / name, HeldName::walkedIn(folder, FilePath(name)), order).replacement->output();
}

void StagedFiles::checkStage(HeldFolder const& folder, String const& name) {
    // The replacement's construction alone; it ends uncommitted, and its temporary file with it.
    HeldReplacement const dryRun(folder.shown / name, HeldName::walkedIn(folder, FilePath(name)),
                                 NewFileAccess::BY_UMASK, HeldReplacement::Run::DRY);
}

void StagedFiles::fill(Entry& entry, std::function<void(OutputFile file)> const& write) {
    try {
        write(entry.replacement->output());
    } catch (Exception const&) {
        discard(entry);
        throw;
    }
}

void StagedFiles::write(FilePath const& target, std::function<void(OutputFile file)> const& write) {
    fill(stageAt(target, HeldName::walked(target), Order::IN_TURN), write);
}

void StagedFiles::write(HeldFolder const& folder, String const& name,
                        std::function<void(OutputFile file)> const& write) {
    fill(stageAt(folder.shown / name, HeldName::walkedIn(folder, FilePath(name)), Order::IN_TURN), write);
}

void StagedFiles::discard(Entry const& entry) {
    std::lock_guard<std::mutex> const guard(mLock);
    auto const found = std::find_if(mEntries.begin(), mEntries.end(),
                                    [&](std::unique_ptr<Entry> const& staged) { return staged.get() == &entry; });
    if (found != mEntries.end() && !(*found)->placed) {
        mEntries.erase(found);
    }
}

void StagedFiles::commit() {
    std::lock_guard<std::mutex> const guard(mLock);
    // Step 1: every file on the disk, with its mode. A full disk shows here at the latest, before any
    // target has changed.
    for (std::unique_ptr<Entry> const& entry : mEntries) {
        if (!entry->placed) {
            entry->replacement->prepare();
        }
    }
    // Step 2: every name checked once more in its held folder, so that a target that cannot be put
    // in place fails the set before any target has changed.
    for (std::unique_ptr<Entry> const& entry : mEntries) {
        if (!entry->placed && !entry->replacement->isDirect()) {
            Detail::refuseUnplaceable(entry->target, entry->replacement->destination());
        }
    }
    // Step 3: the renames, the files that name the others last. Their arguments are made first, so
    // that the step that no stop divides makes the system's renames alone.
    std::vector<Entry*> inOrder;
    std::vector<Detail::TemporaryFile::Rename> renames;
    for (Order const order : {Order::IN_TURN, Order::LAST}) {
        for (std::unique_ptr<Entry> const& entry : mEntries) {
            if (!entry->placed && entry->order == order) {
                Detail::TemporaryFile* const temporary = entry->replacement->temporary();
                inOrder.push_back(entry.get());
                renames.push_back(temporary != nullptr ? temporary->rename() : Detail::TemporaryFile::Rename{});
            }
        }
    }
    int error = 0;
    std::size_t const done = renameUndivided(renames, error);
    // Step 4: what the renames did, told after the step: the first that failed names its target, the
    // ones before it are in place.
    for (std::size_t index = 0; index < done; ++index) {
        inOrder[index]->placed = true;
        if (Detail::TemporaryFile* const temporary = inOrder[index]->replacement->temporary()) {
            temporary->markPlaced();
        }
    }
    if (done < renames.size()) {
        throw Exception::fileAccess(inOrder[done]->target, error);
    }
    // Step 5: a placed file needs its staging folder no more, and a file written directly its
    // writer: the folder goes with the last file of the process that it holds, so that none stays
    // beside the targets. Releasing a folder's registration waits for the step above, so it comes
    // after.
    for (std::unique_ptr<Entry>& entry : mEntries) {
        entry->replacement.reset();
    }
    mEntries.clear();
    mMadeFolders.keep();
}

} // namespace Tessra::Io
