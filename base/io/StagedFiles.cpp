#include "base/io/StagedFiles.h"

#include "base/io/LinkFollowing.h"
#include "base/io/ReplacementSteps.h"
#include "base/io/StopCleanup.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace Tessra::Io {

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

FilePath StagedFiles::stage(FilePath const& target, Order const order) {
    Entry entry;
    entry.target = target;
    entry.destination = followedPath(target);
    // A target that could not be put in place would fail only its rename, after other targets had
    // changed.
    Detail::refuseUnplaceable(target, entry.destination);
    entry.pipe = Detail::PipeHold(target, entry.destination);
    entry.direct = Detail::isWrittenDirectly(entry.destination);
    entry.order = order;
    if (entry.direct) {
        entry.temporary = entry.destination;
    } else {
        entry.file = std::make_unique<Detail::TemporaryFile>(target, entry.destination);
        entry.temporary = entry.file->path();
        // The writer opens it by this path, which must fit the system's limit.
        Detail::refuseUnopenable(target, entry.temporary);
    }
    std::lock_guard<std::mutex> const guard(mLock);
    FilePath const temporary = entry.temporary;
    mEntries.push_back(std::move(entry));
    return temporary;
}

bool StagedFiles::makeFolders(FilePath const& path, FilePath const& own) {
    std::lock_guard<std::mutex> const guard(mLock);
    return mMadeFolders.make(path, own);
}

void StagedFiles::write(FilePath const& target, std::function<void(FilePath const& temporary)> const& write) {
    FilePath const temporary = stage(target);
    try {
        write(temporary);
    } catch (Exception const& error) {
        String const message = messageNamingTargets(error);
        discard(temporary);
        throw Exception(message);
    }
}

String StagedFiles::messageNamingTargets(Exception const& error) const {
    std::lock_guard<std::mutex> const guard(mLock);
    return namedByTargets(error.getMessage());
}

String StagedFiles::namedByTargets(String message) const {
    // The user knows the targets, not the temporary names or the files links name.
    for (Entry const& entry : mEntries) {
        message = Detail::namingTarget(message, entry.target, entry.temporary, entry.destination);
    }
    return message;
}

void StagedFiles::discard(FilePath const& temporary) {
    std::lock_guard<std::mutex> const guard(mLock);
    auto const found = std::find_if(mEntries.begin(), mEntries.end(), [&](Entry const& entry) {
        return entry.temporary.text() == temporary.text() && !entry.placed;
    });
    if (found != mEntries.end()) {
        mEntries.erase(found);
    }
}

void StagedFiles::commit() {
    std::lock_guard<std::mutex> const guard(mLock);
    try {
        // Step 1: every file on the disk. A full disk shows here at the latest, before any target
        // has changed.
        for (Entry const& entry : mEntries) {
            if (!entry.placed && !entry.direct) {
                Detail::syncFile(entry.temporary);
                Detail::keepPermissions(entry.destination, entry.temporary);
            }
        }
        // Step 2: every name checked once more, so that a target that cannot be put in place fails
        // the set before any target has changed.
        for (Entry const& entry : mEntries) {
            if (!entry.placed && !entry.direct) {
                Detail::refuseUnplaceable(entry.target, entry.destination);
            }
        }
        // Step 3: the renames, the files that name the others last. Their arguments are made
        // first, so that the step that no stop divides makes the system's renames alone.
        std::vector<Entry*> inOrder;
        std::vector<Detail::TemporaryFile::Rename> renames;
        for (Order const order : {Order::IN_TURN, Order::LAST}) {
            for (Entry& entry : mEntries) {
                if (!entry.placed && entry.order == order) {
                    inOrder.push_back(&entry);
                    renames.push_back(entry.direct ? Detail::TemporaryFile::Rename{} : entry.file->rename());
                }
            }
        }
        int error = 0;
        std::size_t const done = renameUndivided(renames, error);
        // Step 4: what the renames did, told after the step: the first that failed names its
        // target, the ones before it are in place.
        for (std::size_t index = 0; index < done; ++index) {
            inOrder[index]->placed = true;
            if (inOrder[index]->file) {
                inOrder[index]->file->markPlaced();
            }
        }
        if (done < renames.size()) {
            throw Exception::fileAccess(inOrder[done]->destination, error);
        }
        // Step 5: a placed file needs its staging folder no more, and a pipe its writer: the folder
        // goes with the last file of the process that it holds, so that none stays beside the
        // targets. Releasing a folder's registration waits for the step above, so it comes after.
        for (Entry& entry : mEntries) {
            entry.file.reset();
            entry.pipe.release();
        }
        mMadeFolders.keep();
    } catch (Exception const& error) {
        throw Exception(namedByTargets(error.getMessage()));
    }
}

} // namespace Tessra::Io
