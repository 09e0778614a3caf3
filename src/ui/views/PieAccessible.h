#pragma once

// The pie as a screen reader reads it: a list whose items are its wedges, each named as its
// tooltip names it (name, size, share), the grey area of the thin wedges as one more item
// saying how many entries it holds, the selected entry's wedge selected (and focused while
// the pane has the focus); after the wedges every piece of every ring, named as its tooltip
// names it (path below the branch, size, share; or why its ring is empty).
class CPieView;

namespace pie {

// Gives the pie view the accessible interface above, at the end of its constructor.
void MakeAccessible(CPieView& pie);

}  // namespace pie
