#pragma once

struct CEntry;
class CViewHost;

// The drill-down the pie and the size list share: after a double-click on an entry of the
// results, the tree is asked (a posted nMsg, UM_PIEPICK or UM_GRIDPICK) to select
// that entry's folder among the children of its selected item. The selected item is
// opened first, whether or not a child will match. An entry without a folder (the loose
// files, the free space) or none at all (nullptr) posts nothing; while a scan runs nothing
// happens at all.
void PickTreeChild(CViewHost& host, const CEntry* entry, int nMsg);
