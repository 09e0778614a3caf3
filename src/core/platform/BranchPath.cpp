/*
 * Converts a branch between its letter-and-names form and backslash text. Parse undoes Text only
 * while no name is empty or holds a backslash.
 */
#include "BranchPath.h"

namespace platform {

std::string BranchPath::Text() const
{
    std::string text;
    if (letter == 0)
        return text;
    text += letter;
    text += ':';
    for (const std::string& name : names) {
        text += '\\';
        text += name;
    }
    return text;
}

BranchPath BranchPath::Parse(std::string_view text)
{
    BranchPath path;
    if (text.size() < 2 || text[1] != ':')
        return path;
    path.letter = text[0];
    std::string_view rest = text.substr(2);
    // Each pass drops one leading backslash, so a doubled one yields an empty piece that is
    // skipped: "C:\a\\b" gives a, then b.
    while (!rest.empty()) {
        if (rest.front() == '\\')
            rest.remove_prefix(1);
        const std::size_t end = std::min(rest.find('\\'), rest.size());
        if (end > 0)
            path.names.emplace_back(rest.substr(0, end));
        rest.remove_prefix(end);
    }
    return path;
}

BranchPath BranchPath::Parent() const
{
    BranchPath parent = *this;
    if (!parent.names.empty())
        parent.names.pop_back();
    return parent;
}

}  // namespace platform
