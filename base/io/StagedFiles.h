#pragma once

#include "base/common/Exception.h"
#include "base/common/Object.h"
#include "base/io/FilePath.h"
#include "base/io/MadeFolders.h"
#include "base/io/ReplacementSteps.h"
#include "base/io/TemporaryFile.h"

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
// the system's renames runs in it, every name made before it and every failure told after it. Targets are
// followed through links and keep their permissions as a replacement does, and devices and pipes
// are written directly, as FileReplacement.h describes. The targets are not locked, so a set may
// hold any number of files.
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

    // Makes every missing folder along `path`, then along `own` inside it, for the set's files:
    // those it makes go with the set unless it is committed. The folders of `own` are the set's own,
    // made writable by their owner alone and refused when one is not this user's own
    // (MadeFolders.h). False with errno as Io::createDirs; throws Exception naming a folder of
    // `own` that is not this user's own.
    bool makeFolders(FilePath const& path, FilePath const& own = FilePath());

    // Makes the empty file at which the target's new content is to be written and returns its
    // path. Throws Exception::fileAccess naming the target and the reason for a target that could
    // not be put in place (a folder, a name too long), a pipe without a reader and a temporary file
    // that cannot be made.
    FilePath stage(FilePath const& target, Order order = Order::IN_TURN);

    // Stages the target and has `write` fill its temporary file. When `write` throws, the
    // temporary file is removed and the Exception is thrown on with the target's name in place of
    // the temporary one.
    void write(FilePath const& target, std::function<void(FilePath const& temporary)> const& write);

    // The message of a writer's exception with the targets' names in place of the temporary ones.
    String messageNamingTargets(Exception const& error) const;

    // Syncs every file staged since the last commit, checks that each can be put in place, then
    // puts them in place, and keeps the folders made; the writers have closed them. Throws Exception
    // naming the target and the system's reason when a step fails.
    void commit();

private:
    struct Entry {
        FilePath target;
        FilePath destination;
        // Null for a target written directly, and once the file is placed.
        std::unique_ptr<Detail::TemporaryFile> file;
        FilePath temporary;
        bool direct = false;
        Order order = Order::IN_TURN;
        bool placed = false;
        // Held until the commit, when the target is a pipe.
        Detail::PipeHold pipe;
    };

    // Drops the entry of a temporary file whose writing failed, and the file.
    void discard(FilePath const& temporary);
    // The message with the targets' names in place of the temporary ones; under the lock.
    String namedByTargets(String message) const;

    mutable std::mutex mLock;
    // Declared before the entries, so that their temporary files go first.
    Detail::MadeFolders mMadeFolders;
    std::vector<Entry> mEntries;
};

} // namespace Tessra::Io
