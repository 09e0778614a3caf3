/*
 * Compares two kept trees folder by folder, matching children by name rather than by index, and
 * ranks the differences. The lookup helpers go from a path to a folder index: a path is resolved,
 * cut into names, and the names are followed down the sibling chains. The totals are only read
 * throughout.
 */
#include "KeptCompare.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <map>
#include <string_view>
#include <utility>

namespace platform {
namespace {

using Key = std::pair<std::string_view, std::uint32_t>;  // name and which sibling of it

// A folder's children by name and position among same-named siblings.
std::map<Key, std::uint32_t> ChildrenOf(const KeptTotals& kept, std::uint32_t folder)
{
    // Two children both named "a" get the keys (a, 0) and (a, 1), so neither displaces the other.
    // The keys are views into kept.names, which must stay unchanged while the map is in use.
    std::map<Key, std::uint32_t> children;
    std::map<std::string_view, std::uint32_t> seen;
    // A folder missing on one side has no children there, so its whole subtree is reported as
    // present on the other side only.
    if (folder == KeptTotals::kNone)
        return children;
    for (std::uint32_t c = kept.folders[folder].firstChild; c != KeptTotals::kNone;
         c = kept.folders[c].nextSibling) {
        const std::string_view name = kept.Name(c);
        children.emplace(Key{name, seen[name]++}, c);
    }
    return children;
}

// A pair of matched folders whose children are still to be compared; kNone marks the side that
// lacks the folder, and names lead down from the compared roots.
struct Pending {
    std::uint32_t then = KeptTotals::kNone;
    std::uint32_t now = KeptTotals::kNone;
    std::vector<std::string> names;
};

}  // namespace

std::int64_t FolderChange::Change() const
{
    // Subtracting the smaller from the larger keeps the unsigned difference from wrapping: then
    // 10, now 4 gives -6. The clamp keeps the cast and the negation within range.
    constexpr auto kMax = std::uint64_t(std::numeric_limits<std::int64_t>::max());
    if (now >= then)
        return std::int64_t(std::min(now - then, kMax));
    return -std::int64_t(std::min(then - now, kMax));
}

std::vector<FolderChange> CompareKept(const KeptTotals& then, std::uint32_t thenRoot,
                                      const KeptTotals& now, std::uint32_t nowRoot)
{
    std::vector<FolderChange> changes;
    // Depth first without recursion: a deep tree costs no stack.
    std::vector<Pending> stack{{thenRoot, nowRoot, {}}};
    while (!stack.empty()) {
        Pending at = std::move(stack.back());
        stack.pop_back();
        const std::map<Key, std::uint32_t> a = ChildrenOf(then, at.then);
        const std::map<Key, std::uint32_t> b = ChildrenOf(now, at.now);
        std::vector<Pending> next;
        auto i = a.begin();
        auto j = b.begin();
        // Merges two sorted maps: the smaller key exists on one side only, equal keys advance
        // both. With x, y then and y, z now, x is gone, y is paired and z is new.
        while (i != a.end() || j != b.end()) {
            Pending child;
            std::string_view name;
            if (j == b.end() || (i != a.end() && i->first < j->first)) {
                name = i->first.first;
                child.then = (i++)->second;
            } else if (i == a.end() || j->first < i->first) {
                name = j->first.first;
                child.now = (j++)->second;
            } else {
                name = i->first.first;
                child.then = (i++)->second;
                child.now = (j++)->second;
            }
            child.names = at.names;
            child.names.emplace_back(name);
            FolderChange change;
            change.names = child.names;
            change.inThen = child.then != KeptTotals::kNone;
            change.inNow = child.now != KeptTotals::kNone;
            change.then = change.inThen ? then.folders[child.then].bytesBelow : 0;
            change.now = change.inNow ? now.folders[child.now].bytesBelow : 0;
            changes.push_back(std::move(change));
            next.push_back(std::move(child));
        }
        // Pushed in reverse so that the first child in key order is popped first.
        for (auto it = next.rbegin(); it != next.rend(); ++it)
            stack.push_back(std::move(*it));
    }
    return changes;
}

std::vector<FolderChange> LargestChanges(std::vector<FolderChange> changes, std::size_t count)
{
    // A folder that holds 0 bytes but appeared or vanished stays in, because its presence differs.
    std::erase_if(changes,
                  [](const FolderChange& c) { return c.then == c.now && c.inThen == c.inNow; });
    const auto size = [](const FolderChange& c) {
        return c.now >= c.then ? c.now - c.then : c.then - c.now;
    };
    // Stable, so changes of equal size keep the order they came in.
    std::stable_sort(
        changes.begin(), changes.end(),
        [&](const FolderChange& x, const FolderChange& y) { return size(x) > size(y); });
    if (changes.size() > count)
        changes.resize(count);
    return changes;
}

std::uint32_t FindBelow(const KeptTotals& kept, std::uint32_t root,
                        const std::vector<std::string>& names,
                        const std::vector<std::uint32_t>& ordinals)
{
    std::uint32_t at = root;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (at == KeptTotals::kNone)
            break;
        // A name without an ordinal means the first sibling so called.
        std::uint32_t skip = i < ordinals.size() ? ordinals[i] : 0;
        std::uint32_t found = KeptTotals::kNone;
        // The count drops only on a matching name: ordinal 1 passes over the first match and takes
        // the second. Without a match, found stays kNone and the search ends there.
        for (std::uint32_t c = kept.folders[at].firstChild; c != KeptTotals::kNone;
             c = kept.folders[c].nextSibling)
            if (kept.Name(c) == names[i] && skip-- == 0) {
                found = c;
                break;
            }
        at = found;
    }
    return at;
}

std::string ResolvedPath(const std::string& path)
{
    std::string root = path;
    // With a null buffer realpath allocates the result, which must be freed here. When it fails,
    // the path is used as given.
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        root = real;
        std::free(real);
    }
    // Matters for a path that could not be resolved; a lone "/" is kept.
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root;
}

std::vector<std::string> PathNames(const std::string& path)
{
    std::vector<std::string> names;
    // Empty pieces are skipped, so "/a//b/" gives a and b, and "/" gives nothing.
    for (std::size_t start = 0; start < path.size();) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start)
            names.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

}  // namespace platform
