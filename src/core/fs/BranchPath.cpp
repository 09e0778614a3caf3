/*
 * Turns a branch into text and back, and derives the branches above and below it. Text and Parse
 * are each other's inverse only while no name is empty or holds a backslash. Parent and Child
 * return changed copies, and both keep ordinals no longer than names.
 */
#include "BranchPath.h"

#include <utility>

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
    while (!rest.empty()) {
        // One backslash goes per round and empty names are dropped: "C:\a\\b" gives the names a
        // and b.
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
    // A leftover ordinal would otherwise pass to the next child added at this depth.
    if (parent.ordinals.size() > parent.names.size())
        parent.ordinals.resize(parent.names.size());
    return parent;
}

BranchPath BranchPath::Child(std::string name, std::uint32_t ordinal) const
{
    BranchPath child = *this;
    child.names.push_back(std::move(name));
    // Zeros fill the gap so that the ordinal lands at its name's index: ordinal 2 below two names
    // without ordinals gives {0, 0, 2}.
    if (ordinal != 0) {
        child.ordinals.resize(child.names.size() - 1, 0);
        child.ordinals.push_back(ordinal);
    }
    return child;
}

bool BranchPath::operator==(const BranchPath& other) const
{
    if (letter != other.letter || names != other.names)
        return false;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (Ordinal(i) != other.Ordinal(i))
            return false;
    return true;
}

}  // namespace platform
