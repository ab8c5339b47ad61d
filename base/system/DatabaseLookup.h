#pragma once

#include <cerrno>
#include <cstddef>
#include <vector>

namespace Tessra::Detail {

// The first size of the buffers the database entries' text is read into; doubled while too small.
constexpr std::size_t FIRST_LOOKUP_BUFFER_SIZE = 1024;
// Beyond this an entry is taken as unreadable rather than grown for without end.
constexpr std::size_t LARGEST_LOOKUP_BUFFER_SIZE = std::size_t(1) << 24;

enum class Lookup { Found, Missing, Failed };

// Runs one reentrant look-up of the user or group database (getpwuid_r, getgrgid_r, getpwnam_r,
// getpwent_r), growing its buffer while the entry does not fit. `call` takes the entry, the
// buffer, its size and the result pointer, as those functions do.
template <typename Entry, typename Call>
Lookup lookUp(Entry& entry, std::vector<char>& buffer, Call const& call) {
    if (buffer.size() < FIRST_LOOKUP_BUFFER_SIZE) {
        buffer.resize(FIRST_LOOKUP_BUFFER_SIZE);
    }
    while (true) {
        Entry* result = nullptr;
        int const error = call(&entry, buffer.data(), buffer.size(), &result);
        if (error == ERANGE && buffer.size() < LARGEST_LOOKUP_BUFFER_SIZE) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (result) {
            return Lookup::Found;
        }
        // They report the end of the entries, or no such entry, as no result with 0 or ENOENT.
        return error == 0 || error == ENOENT ? Lookup::Missing : Lookup::Failed;
    }
}

} // namespace Tessra::Detail
