#pragma once

class CTallymapDoc;
class CViewHost;

// The drill-down the pie and the size list share: after a double-click on entry nEntry of
// the document, the tree is asked (a posted nMsg, UM_PIEPICK or UM_GRIDPICK) to select
// that entry's folder among the children of its selected item. The selected item is
// opened first, whether or not a child will match. An entry without a folder (the loose
// files, the free space) or none at all (nEntry -1) posts nothing; while a scan runs
// nothing happens at all.
void PickTreeChild(CViewHost& host, const CTallymapDoc& doc, int nEntry, int nMsg);
