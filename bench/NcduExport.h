#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Totals of an ncdu JSON export, read as a stream: [1, 2, {meta}, [{dir}, {file}, [{dir}, ...]]].
// A directory is the first object of an array; every other object below the top array is a
// file. Objects there hold only flat values, so no general JSON parser is needed.
namespace bench {

struct NcduTotals {
    std::uint64_t fileBytes = 0;  // apparent sizes ("asize") of the non-directories
    std::uint64_t dirBytes = 0;   // the directories' own apparent sizes
    long files = 0;
    long dirs = 0;  // the top folder included
};

class NcduExportScanner {
public:
    void Feed(const char* data, std::size_t size);
    const NcduTotals& totals() const { return m_totals; }

private:
    void EndNumber();

    NcduTotals m_totals;
    int m_arrayDepth = 0;
    bool m_inString = false;
    bool m_escape = false;
    bool m_inObject = false;
    bool m_objectIsDir = false;
    bool m_readingSize = false;
    char m_last = 0;  // last structural character outside strings
    std::string m_string;
    std::string m_key;
    std::uint64_t m_number = 0;
    std::uint64_t m_size = 0;
};

}  // namespace bench
