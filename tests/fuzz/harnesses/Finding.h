#pragma once

#include <stdexcept>
#include <string>

namespace Tessra::Fuzzing {

// A fault a harness sees in what a reader accepted (an index outside its array, a picture of the
// wrong size, a refusal that changed what it refused to change). It is no Tessra::Exception, so a
// fuzzer ends on it as on a crash and a test that feeds the harness fails with its text.
class Finding : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Throws a Finding with the text unless the condition holds.
inline void expect(bool const holds, std::string const& what) {
    if (!holds) {
        throw Finding(what);
    }
}

} // namespace Tessra::Fuzzing
