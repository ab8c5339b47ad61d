#pragma once

#include "base/common/Array.h"
#include "base/common/Optional.h"
#include "base/common/Stack.h"
#include "base/io/FilePath.h"
#include "base/string/String.h"

#include <functional>
#include <string>

namespace Tessra {

// The installation's web services: where benchmark results go and how they are signed, and the
// addresses of the pages the windows link to. None of it comes from the repository or the build.
// Each setting is read from its environment variable when that is set and not empty, else from a
// "name = value" line of services.conf in the resources folder:
//
//   environment                   services.conf     meaning
//   TESSRA_RESULTS_URL            results.url       results service, "https://host[:port]/path"
//   TESSRA_RESULTS_KEY            results.key       signing key, 40 lower-case hexadecimal digits
//   TESSRA_RESULTS_CAINFO         results.cainfo    certificate file of the installation's own CA
//   TESSRA_RESULTS_FOLLOWUP_URL   results.followup  page opened after an accepted submission
//   TESSRA_FORUM_URL              forum.url         the benchmark's forum page
//   TESSRA_HELPDESK_URL           helpdesk.url      the help desk's page
//   TESSRA_HELPDESK_LABEL         helpdesk.label    the help-desk link's text
//
// In services.conf, empty lines and lines starting with "#" are skipped. The file must be a
// regular file (not a link) of at most MAX_FILE_BYTES bytes of UTF-8 that neither its group nor
// others may write; otherwise it is ignored with a warning. A value that does not fit its setting
// is dropped with a warning that names the setting and where it was read, never the value. Where a
// results address or key is given but results cannot be submitted, one warning says each fault and
// what a submission needs. The signing key has no accessor: signing is its only use, and it is
// never logged, shown or copied.
class ServicesConfig {
public:
    static constexpr char const* FILE_NAME = "services.conf";
    static constexpr int MAX_FILE_BYTES = 64 * 1024;
    static constexpr char const* DEFAULT_HELPDESK_LABEL = "Tessra Help Desk";

    // The value of an environment variable, or nothing when it is not set.
    using Environment = std::function<Optional<String>(String const& name)>;

    // Reads the process environment and services.conf of the resources folder, now (nothing is
    // cached: a changed environment or file is seen by the next call).
    static ServicesConfig load();

    // Reads the given environment and file; a file that does not exist counts as empty.
    ServicesConfig(Environment const& environment, FilePath const& file);

    // Results can be submitted: the address and the key are both valid.
    bool canSubmitResults() const { return !resultsHost.isEmpty() && !key.empty(); }
    // The results service's host (with its port when given) and path; empty when not configured.
    String const& getResultsHost() const { return resultsHost; }
    String const& getResultsPath() const { return resultsPath; }
    // The CA certificate file for the results service; empty: the system's trusted certificates.
    String const& getResultsCaFile() const { return resultsCaFile; }
    // The 32 lower-case hexadecimal digits of the MD5 digest of the 8-bit text of `text` followed by
    // the key; empty without a key.
    String sign(String const& text) const;

    // The linked pages, each http or https; nothing when not configured.
    Optional<String> const& getFollowUpUrl() const { return followUpUrl; }
    Optional<String> const& getForumUrl() const { return forumUrl; }
    Optional<String> const& getHelpDeskUrl() const { return helpDeskUrl; }
    // The help-desk link's text: configured, else DEFAULT_HELPDESK_LABEL.
    String const& getHelpDeskLabel() const { return helpDeskLabel; }

    // What was ignored while reading, for the log; none holds a configured value.
    Stack<String> const& getWarnings() const { return warnings; }
    // Why results cannot be submitted although a results address or key is given: the faults and
    // what a submission needs (also among the warnings); nothing where they can be, or where
    // neither is given.
    Optional<String> const& getSubmissionOffReason() const { return submissionOffReason; }

private:
    // The values of services.conf by setting index; a file that is not fit leaves them empty.
    void readFile(FilePath const& file, Array<Optional<String>>& values);
    // Validates and stores the value of the setting at `index`, read from `source` (as a warning
    // names it); a results address or key that does not fit is kept in `submissionFaults`.
    void apply(int index, String const& value, String const& source, Stack<String>& submissionFaults);
    // Says why results cannot be submitted where an address or a key was given.
    void explainSubmissionOff(bool addressGiven, bool keyGiven, Stack<String> faults);

    String resultsHost;
    String resultsPath;
    String resultsCaFile;
    std::string key;
    Optional<String> followUpUrl;
    Optional<String> forumUrl;
    Optional<String> helpDeskUrl;
    String helpDeskLabel;
    Stack<String> warnings;
    Optional<String> submissionOffReason;
};

} // namespace Tessra
