#pragma once

#include "base/common/Exception.h"
#include "base/common/Object.h"
#include "base/io/FilePath.h"
#include "base/io/HeldName.h"
#include "base/io/MadeFolders.h"
#include "base/io/OutputFile.h"
#include "base/io/ReplacementSteps.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Tessra::Io {

// Files that replace earlier ones together, as the files of one scene export: each new file is
// written to a temporary file in its target's folder (TemporaryFile.h), and no target changes
// until every file is written. `commit` then syncs every temporary file, checks every target's
// name again and only after that renames them over their targets, those staged LAST after all
// others. Whatever fails before the renames, every target keeps its previous content and every
// temporary file is removed, with the folders the set made for itself (at the latest when the set
// ends; SIGINT, SIGTERM and SIGHUP remove them too, StopCleanup.h). The renames are one step that
// no stop divides: a stop waits for their end, and one that has begun renames none; nothing but
// the system's renames runs in it, every name made before it and every failure told after it.
// Each target is walked once, or walked from a folder the set holds (makeFolders), and every step
// after works through the held folder, as FileReplacement.h describes; targets are followed
// through links and keep their permissions as a replacement does, and devices and pipes are written
// directly. The targets are not locked, so a set may hold any number of files.
// Staging and writing may run on several threads at once.
//
// A set killed before its commit leaves its temporary files to the next run that makes a
// temporary file in the same folders (TemporaryFile.h), and the folders it made to the next set.
class StagedFiles : public Noncopyable {
public:
    enum class Order {
        // Renamed in the order of staging.
        IN_TURN,
        // Renamed after every file staged IN_TURN: the file that names the others.
        LAST,
    };

    StagedFiles() = default;
    // Removes the temporary files not put in place.
    ~StagedFiles();

    // Makes every missing folder along `path`, walked once as every writer walks a path, then along
    // `own` inside it, for the set's files: those it makes go with the set unless it is committed.
    // The folders of `own` are the set's own, made writable by their owner alone and refused when one
    // is not this user's own (MadeFolders.h); `made` holds the last folder from then on, for the
    // files staged in it. False with errno as Io::createDirs; throws Exception naming a folder that
    // is refused.
    bool makeFolders(FilePath const& path, FilePath const& own, HeldFolder& made);
    // The same inside the held folder `in`, along `shared` (folders that other users' sets share, as
    // an export's "geometry/", each taken only where it is this user's own or shared with a group of
    // this user's, SharedFolders.h), then along `own`.
    bool makeFolders(HeldFolder const& in, FilePath const& shared, FilePath const& own, HeldFolder& made);

    // Makes the empty file at which the target's new content is to be written and hands it over
    // open. Throws Exception::fileAccess naming the target and the reason for a target that could
    // not be put in place (a folder, a name too long), a pipe without a reader and a temporary file
    // that cannot be made.
    OutputFile stage(FilePath const& target, Order order = Order::IN_TURN);
    // The same for the file `name` in a folder the set holds, walked from there as a path is (a link
    // followed, one another user may have planted refused).
    OutputFile stage(HeldFolder const& folder, String const& name, Order order = Order::IN_TURN);
    // The dry run of staging `name` in the held folder: the steps of `stage` short of writing, whose
    // temporary file goes at once; throws as `stage`.
    static void checkStage(HeldFolder const& folder, String const& name);

    // Stages the target and has `write` fill the file it is handed. When `write` throws, the
    // temporary file is removed and the Exception is thrown on.
    void write(FilePath const& target, std::function<void(OutputFile file)> const& write);
    void write(HeldFolder const& folder, String const& name, std::function<void(OutputFile file)> const& write);

    // Syncs every file staged since the last commit, checks that each can be put in place, then
    // puts them in place, and keeps the folders made; the writers have closed them. Throws Exception
    // naming the target and the system's reason when a step fails.
    void commit();

private:
    struct Entry {
        FilePath target;
        std::unique_ptr<Detail::HeldReplacement> replacement;
        Order order = Order::IN_TURN;
        bool placed = false;
    };

    // Stages the target at the held name; the entry stays the set's until it is placed or discarded.
    Entry& stageAt(FilePath const& target, Detail::HeldName destination, Order order);
    // Has `write` fill the staged entry's file; drops the entry when it throws.
    void fill(Entry& entry, std::function<void(OutputFile file)> const& write);
    // Drops the entry of a temporary file whose writing failed, and the file.
    void discard(Entry const& entry);

    mutable std::mutex mLock;
    // Declared before the entries, so that their temporary files go first.
    Detail::MadeFolders mMadeFolders;
    std::vector<std::unique_ptr<Entry>> mEntries;
};

} // namespace Tessra::Io
