/*
 * Pairs the folders of two scans by name and works out how the bytes below each of them differ.
 * CompareKept yields one flat list in which a folder points to its holder by index; LargestChanges
 * and NamesOf read that list and rely on the indices staying as CompareKept gave them. FindBelow
 * goes the other way, from names down to a folder in one tree, and the path helpers turn a native
 * path into a list of folder names.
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
    // The keys are views into kept's own names, so the map must not outlive kept. Siblings a, a, b
    // in listing order become (a,0), (a,1) and (b,0).
    std::map<Key, std::uint32_t> children;
    std::map<std::string_view, std::uint32_t> seen;
    // A folder missing on one side has no children there, so all that lies below it on the other
    // side comes out as one-sided.
    if (folder == KeptTotals::kNone)
        return children;
    for (std::uint32_t c = kept.folders[folder].firstChild; c != KeptTotals::kNone;
         c = kept.folders[c].nextSibling) {
        const std::string_view name = kept.Name(c);
        children.emplace(Key{name, seen[name]++}, c);
    }
    return children;
}

struct Pending {
    std::uint32_t then = KeptTotals::kNone;
    std::uint32_t now = KeptTotals::kNone;
    std::size_t change = FolderChange::kTop;  // its own among the changes
};

}  // namespace

std::int64_t FolderChange::Change() const
{
    // The smaller is taken from the larger so the unsigned difference cannot wrap, and it is
    // capped before the cast so that negating it fits: then 10, now 4 gives -6.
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
    std::vector<Pending> stack{{thenRoot, nowRoot, FolderChange::kTop}};
    std::vector<Pending> next;
    while (!stack.empty()) {
        // Copied, because the pop and the insert below end the life of the element itself.
        const Pending at = stack.back();
        stack.pop_back();
        const std::map<Key, std::uint32_t> a = ChildrenOf(then, at.then);
        const std::map<Key, std::uint32_t> b = ChildrenOf(now, at.now);
        next.clear();
        auto i = a.begin();
        auto j = b.begin();
        while (i != a.end() || j != b.end()) {
            Pending child;
            std::string_view name;
            // Both maps are sorted by the same key, so the smaller key is missing on the other
            // side. With a, b then and b, c now: a is gone, b is in both, c is new.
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
            FolderChange change;
            change.parent = at.change;
            change.name = name;
            change.inThen = child.then != KeptTotals::kNone;
            change.inNow = child.now != KeptTotals::kNone;
            change.then = change.inThen ? then.folders[child.then].bytesBelow : 0;
            change.now = change.inNow ? now.folders[child.now].bytesBelow : 0;
            // The index the push_back below fills; this folder's own children will carry it as
            // their parent.
            child.change = changes.size();
            changes.push_back(std::move(change));
            next.push_back(child);
        }
        // Pushed in reverse so the first sibling is popped next.
        stack.insert(stack.end(), next.rbegin(), next.rend());
    }
    return changes;
}

std::vector<std::size_t> LargestChanges(const std::vector<FolderChange>& changes, std::size_t count)
{
    std::vector<std::size_t> order;
    // A folder gone or new as a whole is one line: what lay below it went or came with it.
    // Parents come first, so the holder's mark is known.
    const auto whole = [&](std::size_t i) { return changes[i].inThen != changes[i].inNow; };
    // Looking at the direct holder is enough: below a one-sided folder everything is one-sided
    // too, so deeper ones are left out by their own holder. A new but empty folder is listed even
    // though both its sizes are 0.
    for (std::size_t i = 0; i < changes.size(); ++i)
        if ((changes[i].then != changes[i].now || whole(i)) &&
            !(changes[i].parent != FolderChange::kTop && whole(changes[i].parent)))
            order.push_back(i);
    const auto size = [&](std::size_t i) {
        const FolderChange& c = changes[i];
        return c.now >= c.then ? c.now - c.then : c.then - c.now;
    };
    // Equal sizes keep CompareKept's order: the index decides between them.
    const auto before = [&](std::size_t x, std::size_t y) {
        return size(x) != size(y) ? size(x) > size(y) : x < y;
    };
    const std::size_t kept = std::min(count, order.size());
    // Only the first kept places need an order; the rest is cut off.
    std::partial_sort(order.begin(), order.begin() + std::ptrdiff_t(kept), order.end(), before);
    order.resize(kept);
    return order;
}

std::vector<std::string> NamesOf(const std::vector<FolderChange>& changes, std::size_t at)
{
    std::vector<std::string> names;
    // A holder's index is smaller than its child's, so the walk up ends at kTop.
    for (std::size_t i = at; i != FolderChange::kTop; i = changes[i].parent)
        names.push_back(changes[i].name);
    std::reverse(names.begin(), names.end());
    return names;
}

std::uint32_t FindBelow(const KeptTotals& kept, std::uint32_t root,
                        const std::vector<std::string>& names,
                        const std::vector<std::uint32_t>& ordinals)
{
    std::uint32_t at = root;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (at == KeptTotals::kNone)
            break;
        // Counts down on matching names only: with ordinal 1 the first match is passed over and
        // the second taken.
        std::uint32_t skip = i < ordinals.size() ? ordinals[i] : 0;
        std::uint32_t found = KeptTotals::kNone;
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
    // When realpath fails, the text as given is kept. The buffer it allocates is the caller's to
    // free.
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        root = real;
        std::free(real);
    }
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root;
}

std::vector<std::string> PathNames(const std::string& path)
{
    std::vector<std::string> names;
    for (std::size_t start = 0; start < path.size();) {
        // With no further slash the end is the text's size, which also ends the loop. Empty runs
        // are skipped, so "//srv/" gives just srv.
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start)
            names.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

}  // namespace platform
