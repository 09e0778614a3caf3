/*
 * Adds up file and folder sizes from a JSON stream, one character at a time. The parsing state
 * lives in members, so a chunk may end in the middle of a key, an escape or a number and the next
 * Feed carries on from there. An entry is counted at its closing brace, when its size is known.
 */
#include "NcduExport.h"

namespace bench {

void NcduExportScanner::EndNumber()
{
    if (m_readingSize)
        m_size = m_number;
    m_readingSize = false;
}

void NcduExportScanner::Feed(const char* data, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (m_inString) {
            if (m_escape)
                m_escape = false;
            else if (c == '\\')
                m_escape = true;
            else if (c == '"')
                m_inString = false;
            else if (m_string.size() < 16)  // only short keys matter
                m_string += c;
            continue;
        }
        if (m_readingSize) {
            if (c >= '0' && c <= '9') {
                m_number = m_number * 10 + std::uint64_t(c - '0');
                continue;
            }
            // A number has no closing mark, so the first non-digit ends it and is then handled
            // below: in "asize":12} the brace first stores 12 and then counts the entry.
            EndNumber();
        }
        switch (c) {
        case ' ':
        case '\n':
        case '\r':
        case '\t':
            // Leaves m_last alone, so an object still counts as a folder when white space
            // separates it from its "[".
            continue;
        case '"':
            m_inString = true;
            m_string.clear();
            break;
        case ':':
            m_key = m_string;
            break;
        case '[':
            ++m_arrayDepth;
            break;
        case ']':
            --m_arrayDepth;
            break;
        case '{':
            m_inObject = true;
            m_objectIsDir = m_last == '[';
            m_size = 0;
            break;
        case '}':
            m_inObject = false;
            // The metadata object sits at depth 1 and is not counted; entries begin at depth 2.
            if (m_arrayDepth >= 2) {
                if (m_objectIsDir) {
                    ++m_totals.dirs;
                    m_totals.dirBytes += m_size;
                } else {
                    ++m_totals.files;
                    m_totals.fileBytes += m_size;
                }
            }
            break;
        default:
            if (m_inObject && m_last == ':' && m_key == "asize" && c >= '0' && c <= '9') {
                m_readingSize = true;
                m_number = std::uint64_t(c - '0');
            }
            break;
        }
        m_last = c;
    }
}

}  // namespace bench
