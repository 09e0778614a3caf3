#pragma once

#include "results/RingTree.h"
#include "units/PieSlices.h"
#include "units/Rings.h"
#include "views/ResultsModel.h"

#include <QWidget>

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CTallymapDoc;
class CViewHost;
class QItemSelectionModel;
class QKeyEvent;
class QMouseEvent;
class QPaintEvent;
class QFocusEvent;
class QPainter;
class QPointF;
class QRect;
class QRectF;
class QResizeEvent;

// The pie chart of the results' entries: one wedge per slice, the first at 3 o'clock, the
// rest counter-clockwise. It reads the results model the size list reads and outlines the
// entry selected there. A double-click on a wedge drills into its folder. With the option
// Rings above 1 the pie shrinks, and rings of the levels below lie around it, read from the
// kept totals (units/Rings.h).
class CPieView : public QWidget {
    Q_OBJECT
public:
    CPieView(CViewHost& host, const CTallymapDoc& doc, CResultsModel& model,
             QWidget* parent = nullptr);

    // The selection the size list keeps: its selected entry is the outlined wedge, and the
    // arrow keys move it here too.
    void ShareSelection(QItemSelectionModel* selection);

    // What a double-click at point (client coordinates) does: picks the slice it hits.
    void PickSlice(const QPoint& point);
    // The entry whose wedge lies at point (client coordinates), -1 for none or while a
    // scan runs.
    int EntryAt(const QPoint& point) const;
    // The tooltip of entry nEntry: its name, its size in the chosen unit and its share of
    // the branch (the free space: of the drive), as plain text; for an entry of the grey
    // area, "N smaller entries, SIZE" of all of them. While comparing, a line says what the
    // entry changed since the earlier scan.
    QString ToolTipText(int nEntry) const;

    // The wedge of entry nEntry is outlined (the row selected in the size list); -1 for none.
    void SetOutlinedEntry(int nEntry);
    int OutlinedEntry() const { return m_nOutlined; }

    const pie::PieGeometry& Geometry() const { return m_geometry; }
    // The slices of the results shown, made when the results or their display change.
    const std::vector<pie::Slice>& Slices() const { return m_slices; }
    // Their end angles, which picking works on.
    const std::vector<double>& ListAngles() const { return m_listAngles; }
    // The slices too thin to see at the present size, drawn as one grey area.
    const pie::SmallArea& SmallArea() const { return m_small; }
    // The grey area's colour: lighter than the palette's greys, so that it reads as none of them.
    static constexpr COLORREF kSmallAreaColor = CResultsModel::kSmallAreaColor;
    // The frame around the pane while it has the keyboard focus, in pixels.
    static constexpr int kFocusFrameWidth = 2;

    // The wedges as a screen reader lists them: each one wide enough to see, then the grey
    // area when there is one. Wedge k is entry k's; the grey area's number is that of the
    // first entry it holds, so ToolTipText of a wedge's number is what it says.
    int WedgeCount() const;
    // The wedge that shows entry nEntry (its own, or the grey area); -1 for none.
    int WedgeOfEntry(int nEntry) const;
    // The square around wedge nWedge, in client coordinates; empty for none.
    QRect WedgeRect(int nWedge) const;
    // Goes up whenever the wedges or the rings' pieces change: what a screen reader was told
    // of them is stale.
    unsigned WedgesVersion() const { return m_nWedgesVersion; }

    // The levels shown at once: 1 the pie alone, up to pie::kMaxRings. Remembered in the
    // profile ([Option] Rings); a value out of range is the pie alone.
    int RingLevels() const { return m_nRings; }
    void SetRings(int nLevels);
    // While comparing: the earlier scan's kept totals and its folder for the results' branch
    // (results/Comparison.h's kNewFolder, or kNone when it holds none; no totals when they
    // count otherwise). Empty when not comparing.
    using EarlierFn =
        std::function<std::pair<const platform::KeptTotals*, std::uint32_t>(const CScanResults&)>;
    void SetEarlier(EarlierFn earlier);
    // The rings' pieces tinted by how they grew since the earlier scan, while comparing.
    bool GrowthTint() const { return m_bGrowthTint; }
    void SetGrowthTint(bool bTint);
    // The colour piece is painted in: its ring's, or while comparing with the tint its growth's.
    COLORREF PieceColor(const pie::RingPiece& piece) const;

    // The rings outside the pie, ring 0 innermost, and what they are made of.
    const std::vector<pie::Ring>& Rings() const { return m_rings; }
    const platform::RingTree& RingTree() const { return m_ringTree; }
    const pie::RingRadii& RingRadii() const { return m_radii; }
    // The piece of a ring at point (client coordinates); nothing in the pie or outside,
    // or while a scan runs.
    std::optional<pie::RingHit> RingPieceAt(const QPoint& point) const;
    // A point in the middle of a ring's piece, to aim at.
    QPoint RingPiecePoint(int nRing, int nPiece) const;
    // A piece's tooltip: its path below the branch, its size by both measures and its share
    // of the branch; for a grey piece how many it stands for; for an empty one why it is.
    QString RingToolTipText(int nRing, int nPiece) const;
    // Every ring's pieces in ring order, as a screen reader lists them after the wedges.
    int RingPieceCount() const;
    std::optional<pie::RingHit> RingPieceOfIndex(int nIndex) const;
    int IndexOfRingPiece(const pie::RingHit& hit) const;
    QRect RingPieceRect(int nRing, int nPiece) const;

signals:
    // The pointer has moved onto the wedge of another entry (-1: onto none).
    void hoveredEntryChanged(int nEntry);

protected:
    bool event(QEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void DrawPie(QPainter& painter);
    void SetHovered(int nEntry);
    void MakeSlices();
    // Selects entry nEntry in the shared selection.
    void SelectEntry(int nEntry);
    // The right-click menu over the selected entry's wedge, or at the centre for none.
    void ShowMenuForSelection();
    void FindSmallArea();
    // The wedges changed: a screen reader is told to read them again.
    void WedgesChanged();
    // A screen reader is told that the selected wedge has the focus.
    void TellFocusedWedge();
    double RimRadius() const
    {
        return m_nRings > 1 ? m_radii.dPie : m_geometry.m_rectPie.Width() / 2.0;
    }
    // The rings: the radii for the present size, the pieces for the slices of now; the
    // tree of sizes is read again when asked, or when the disc outgrew the one it was read
    // for (a larger disc shows smaller pieces).
    void MakeRings(bool bReadTree);
    void DrawRings(QPainter& painter);
    // The disc the pie's wedges lie in, as painted; its centre.
    QRectF PieDisc() const;
    QPointF DiscCenter() const;
    double OuterRadius() const;
    // What a double-click on a piece of a ring does: the tree goes down to its folder, one
    // level at a time, each step once the last one's results are shown.
    void DrillTo(std::vector<std::pair<std::string, std::uint32_t>> path);
    void DrillOn();
    std::vector<std::pair<std::string, std::uint32_t>> PathOfPiece(int nRing, int nPiece) const;
    void SetHoveredPiece(std::optional<pie::RingHit> hit);

    CViewHost& m_host;
    const CTallymapDoc& m_doc;
    CResultsModel& m_model;
    QItemSelectionModel* m_pSelection = nullptr;  // the list's, shared
    pie::PieGeometry m_geometry;
    std::vector<pie::Slice> m_slices;
    std::vector<double> m_listAngles;
    pie::SmallArea m_small;
    int m_nOutlined = -1;
    int m_nHovered = -1;
    unsigned m_nWedgesVersion = 0;
    bool m_bFocusToTell = false;  // TellFocusedWedge has queued its word
    int m_nRings = 1;
    pie::RingRadii m_radii;
    platform::RingTree m_ringTree;
    double m_dTreeRadius = -1.0;  // the outer radius the tree was read for; < 0: read it
    std::vector<pie::Ring> m_rings;
    std::optional<pie::RingHit> m_hoveredPiece;  // under the pointer, in rings mode
    EarlierFn m_fnEarlier;
    bool m_bGrowthTint = false;
    // The folders still to go down to, and the branch the last step is to show.
    std::vector<std::pair<std::string, std::uint32_t>> m_listDrill;
    platform::BranchPath m_drillBranch;
};
