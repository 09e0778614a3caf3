#include "PieView.h"

#include "document/ScanFileDrives.h"
#include "document/TallymapDoc.h"
#include "res/QtConvert.h"
#include "results/Comparison.h"
#include "results/DisplayName.h"
#include "settings/ProfileKeys.h"
#include "views/EntryKeys.h"
#include "views/PickTreeChild.h"
#include "views/PieAccessible.h"
#include "views/ViewHost.h"

#include <QAccessible>
#include <QBrush>
#include <QColor>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QList>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPen>
#include <QPointF>
#include <QStringList>
#include <QRectF>
#include <QResizeEvent>
#include <QToolTip>

#include <cctype>
#include <cmath>

namespace {

// A tooltip shows rich text whenever its text looks like markup; this one is always plain.
QString ToolTipMarkup(const QString& plain)
{
    return QStringLiteral("<p style='white-space:pre'>%1</p>")
        .arg(plain.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")));
}

// Tells a screen reader of a change to the pie (nWedge -1) or to one of its wedges.
void NotifyAccessible(QWidget* pie, QAccessible::Event type, int nWedge = -1)
{
    QAccessibleEvent event(pie, type);
    event.setChild(nWedge);
    QAccessible::updateAccessibility(&event);
}

// A ring's piece from nStart16 over nSpan16 (sixteenths of a degree, as the pie's wedges)
// between two radii around center; a whole turn is the ring itself.
QPainterPath RingPath(const QPointF& center, double dInner, double dOuter, int nStart16,
                      int nSpan16)
{
    const QRectF outer(center.x() - dOuter, center.y() - dOuter, 2 * dOuter, 2 * dOuter);
    const QRectF inner(center.x() - dInner, center.y() - dInner, 2 * dInner, 2 * dInner);
    QPainterPath path;
    if (nSpan16 >= pie::kFullCircleUnits) {
        path.addEllipse(outer);
        path.addEllipse(inner);  // the default fill rule leaves the inside out
        return path;
    }
    const double start = nStart16 / double(pie::kAngleUnitsPerDegree);
    const double span = nSpan16 / double(pie::kAngleUnitsPerDegree);
    path.arcMoveTo(outer, start);
    path.arcTo(outer, start, span);
    path.arcTo(inner, start + span, -span);
    path.closeSubpath();
    return path;
}

// Why a ring is empty outside a folder, as its tooltip says.
QString GapText(platform::RingGap gap, const CScanResults& r)
{
    switch (gap) {
    case platform::RingGap::NotKept:
        return r.m_bIncomplete
                   ? QStringLiteral("Its folders are not kept: the scan was stopped")
                   : QStringLiteral("Its folders are not kept: the last scan kept no figures "
                                    "of them (too many folders, or Refresh since)");
    case platform::RingGap::OtherMeasure:
        return QStringLiteral("Its folders are kept by the other measure only");
    case platform::RingGap::Unreadable:
        return QStringLiteral("Its folders could not be read");
    case platform::RingGap::OtherFileSystem:
        return QStringLiteral("On another file system: its folders were not scanned");
    case platform::RingGap::Changed:
        return QStringLiteral("Changed since the scan: its folders show when it is opened");
    case platform::RingGap::None:
        break;
    }
    return QString();
}

}  // namespace

CPieView::CPieView(CViewHost& host, const CTallymapDoc& doc, CResultsModel& model, QWidget* parent)
    : QWidget(parent), m_host(host), m_doc(doc), m_model(model)
{
    pie::MakeAccessible(*this);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);  // the wedge under the pointer shows its row
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    setAccessibleName(QStringLiteral("Pie chart"));
    // The size the view is created with is the first size it is told of; like that one,
    // it lays out nothing. Every resize the widget then receives lays the pie out.
    m_geometry.OnSize(width(), height());
    m_nRings = platform::keys::Read(platform::keys::kRings);
    connect(&m_model, &QAbstractItemModel::modelReset, this, [this] {
        m_nOutlined = -1;
        SetHovered(-1);
        m_hoveredPiece.reset();
        MakeSlices();
        DrillOn();
    });
    connect(&m_model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
                // Swatches turned grey or back by the area this pie found: no new slices.
                if (roles != QList<int>{Qt::DecorationRole})
                    MakeSlices();
            });
    MakeSlices();
}

void CPieView::ShareSelection(QItemSelectionModel* selection)
{
    m_pSelection = selection;
    FindSmallArea();
    connect(selection, &QItemSelectionModel::selectionChanged, this, [this, selection] {
        const QModelIndexList rows = selection->selectedRows();
        SetOutlinedEntry(rows.isEmpty() ? -1 : m_model.EntryOfRow(rows.front().row()));
    });
}

void CPieView::MakeSlices()
{
    const CResultsModel::Display& display = m_model.GetDisplay();
    m_slices = pie::ComputeSlices(m_model.Results(), display.bShowUnused, display.bShowUnusedBlack);
    m_listAngles = pie::EndAngles(m_slices);
    m_dTreeRadius = -1.0;  // the rings are read again from the totals of now
    FindSmallArea();
    WedgesChanged();
    update();
}

void CPieView::FindSmallArea()
{
    m_radii = pie::ComputeRadii(OuterRadius(), m_nRings);
    m_small = pie::FindSmallArea(m_slices, RimRadius());
    // The list beside this pie gives the area's entries its grey.
    if (m_pSelection)
        m_model.SetSmallArea(m_small.nFirst, m_small.nEnd);
    MakeRings(false);
}

double CPieView::OuterRadius() const
{
    const pie::Rect& r = m_geometry.m_rectPie;
    return r.IsEmpty() ? 0.0 : (r.Width() - 1.0) / 2.0;
}

QPointF CPieView::DiscCenter() const
{
    const pie::Rect& r = m_geometry.m_rectPie;
    return QPointF(r.left + r.Width() / 2.0, r.top + r.Height() / 2.0);
}

QRectF CPieView::PieDisc() const
{
    const pie::Rect& r = m_geometry.m_rectPie;
    if (m_nRings <= 1)
        return QRectF(r.left + 0.5, r.top + 0.5, r.Width() - 1.0, r.Height() - 1.0);
    const QPointF c = DiscCenter();
    return QRectF(c.x() - m_radii.dPie, c.y() - m_radii.dPie, 2 * m_radii.dPie, 2 * m_radii.dPie);
}

void CPieView::SetRings(int nLevels)
{
    const platform::keys::IntKey& key = platform::keys::kRings;
    if (nLevels < key.lowest || nLevels > key.highest)
        nLevels = key.nDefault;
    platform::keys::Write(key, nLevels);
    if (nLevels == m_nRings)
        return;
    m_nRings = nLevels;
    m_hoveredPiece.reset();
    m_dTreeRadius = -1.0;
    FindSmallArea();  // the pie's rim moves, and with it the thin rule
    WedgesChanged();
    update();
}

void CPieView::SetEarlier(EarlierFn earlier)
{
    m_fnEarlier = std::move(earlier);
    m_dTreeRadius = -1.0;
    MakeRings(true);
    WedgesChanged();  // the pieces' names say what changed
    update();
}

void CPieView::SetGrowthTint(bool bTint)
{
    m_bGrowthTint = bTint;
    update();
}

COLORREF CPieView::PieceColor(const pie::RingPiece& piece) const
{
    if (piece.bGrey)
        return kSmallAreaColor;
    if (m_bGrowthTint && m_fnEarlier && piece.nNode < m_ringTree.nodes.size()) {
        const platform::RingNode& node = m_ringTree.nodes[piece.nNode];
        if (node.bThenKnown)
            return pie::GrowthColor(node.dBytes, node.dThen, node.bNew);
    }
    return piece.color;
}

void CPieView::MakeRings(bool bReadTree)
{
    if (m_nRings <= 1) {
        m_rings.clear();
        m_ringTree = {};
        m_dTreeRadius = -1.0;
        return;
    }
    const CScanResults& r = m_model.Results();
    if (bReadTree || m_dTreeRadius < 0.0 || OuterRadius() > m_dTreeRadius) {
        // A scan file's drive keeps its own totals; a local drive the last scan's.
        const CScanFileDrives::ScanFile* file =
            m_doc.ScanFileDrives().FindScanFile(r.m_branch.letter);
        const platform::KeptTotals& kept = file ? file->kept : m_doc.Kept();
        const std::string drive =
            file ? kept.drive
                 : std::string{char(std::toupper(static_cast<unsigned char>(r.m_branch.letter))),
                               ':'};
        m_ringTree = platform::BuildRingTree(kept, drive, r.m_branch, r.m_bDiskUsage, m_nRings,
                                             pie::MinVisibleShare(m_radii));
        m_dTreeRadius = OuterRadius();
        if (m_fnEarlier)
            if (const auto [then, folder] = m_fnEarlier(r); then)
                platform::CompareRingTree(m_ringTree, *then, folder);
    }
    m_rings = pie::ComputeRings(m_slices, m_small, r.m_listEntries, m_ringTree, m_radii);
}

void CPieView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    m_geometry.OnSize(width(), height());
    const pie::SmallArea before = m_small;
    FindSmallArea();  // how wide a wedge is at the rim depends on the radius
    if (m_small.nFirst != before.nFirst || m_small.nEnd != before.nEnd || !m_rings.empty())
        WedgesChanged();
}

void CPieView::WedgesChanged()
{
    ++m_nWedgesVersion;
    NotifyAccessible(this, QAccessible::ObjectReorder);
}

int CPieView::WedgeCount() const { return int(m_small.nFirst) + (m_small.IsEmpty() ? 0 : 1); }

int CPieView::WedgeOfEntry(int nEntry) const
{
    if (nEntry < 0 || std::size_t(nEntry) >= m_slices.size())
        return -1;
    return m_small.Holds(std::size_t(nEntry)) ? int(m_small.nFirst) : nEntry;
}

QRect CPieView::WedgeRect(int nWedge) const
{
    const pie::Rect& r = m_geometry.m_rectPie;
    if (nWedge < 0 || nWedge >= WedgeCount() || r.IsEmpty())
        return {};
    const QRectF disc = m_nRings > 1 ? PieDisc() : QRectF(r.left, r.top, r.Width(), r.Height());
    const bool small = std::size_t(nWedge) == m_small.nFirst;
    const pie::Slice& slice = m_slices[std::size_t(nWedge)];
    if (small ? m_small.bFullDisc : slice.bFullDisc)
        return disc.toAlignedRect();
    const double start = small ? m_small.dStart : slice.dStart;
    const double end = small ? m_small.dEnd : slice.dEnd;
    QPainterPath wedge(disc.center());
    wedge.arcTo(disc, start, end - start);
    wedge.closeSubpath();
    return wedge.boundingRect().toAlignedRect();
}

void CPieView::paintEvent(QPaintEvent* /*e*/)
{
    QPainter painter(this);
    if (hasFocus()) {
        // The pane takes the arrow keys: a frame in the highlight colour says so, however
        // the focus came (the style's own focus frame shows only after Tab).
        painter.setPen(QPen(palette().color(QPalette::Highlight), kFocusFrameWidth));
        painter.setBrush(Qt::NoBrush);
        const int inset = kFocusFrameWidth / 2;
        painter.drawRect(rect().adjusted(inset, inset, -inset - 1, -inset - 1));
    }
    if (m_slices.empty())
        return;
    DrawPie(painter);
}

void CPieView::DrawPie(QPainter& painter)
{
    const std::vector<pie::Slice>& slices = m_slices;
    const pie::Rect& r = m_geometry.m_rectPie;
    if (r.IsEmpty())
        return;  // a pane too small for a pie: nothing to see, still something to pick
    // The outline lies on the square's outermost pixels, as the right and bottom edges
    // are outside it; with rings the pie is the smaller disc inside them.
    const QRectF disc = PieDisc();
    painter.setRenderHint(QPainter::Antialiasing);
    const auto draw = [&painter](const QRectF& rect, bool bFullDisc, int nStart16, int nSpan16) {
        if (bFullDisc)
            painter.drawEllipse(rect);
        else
            painter.drawPie(rect, nStart16, nSpan16);
    };
    // The thin wedges first, as one area without outlines: the last wide wedge's outline
    // then lies on top of its edge.
    if (!m_small.IsEmpty()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ToQColor(kSmallAreaColor));
        draw(disc, m_small.bFullDisc, m_small.nStart16, m_small.nSpan16);
    }
    const QPen outline(Qt::black, 1.0);
    const double pixelsPerDegree = RimRadius() * pie::kPi / 180.0;
    for (std::size_t k = 0; k < m_small.nFirst; ++k) {
        const pie::Slice& slice = slices[k];
        if (!slice.bVisible)
            continue;  // too thin to see; its angle is kept above
        // A narrow wedge's outline would hide its colour: its neighbours' colours part it.
        const bool outlined =
            (slice.dEnd - slice.dStart) * pixelsPerDegree >= pie::kMinOutlinedRimPixels;
        painter.setPen(outlined ? outline : QPen(Qt::NoPen));
        painter.setBrush(ToQColor(slice.color));
        draw(disc, slice.bFullDisc, slice.nStart16, slice.nSpan16);
    }
    // The wedge of the row selected in the list, outlined on top of its neighbours; a row
    // among the thin ones outlines their area.
    const QRectF inside = disc.adjusted(1.5, 1.5, -1.5, -1.5);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(
        QPen(palette().color(QPalette::Text), 4.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    if (m_nOutlined >= 0 && m_small.Holds(std::size_t(m_nOutlined))) {
        draw(inside, m_small.bFullDisc, m_small.nStart16, m_small.nSpan16);
    } else if (m_nOutlined >= 0 && std::size_t(m_nOutlined) < slices.size()) {
        const pie::Slice& slice = slices[std::size_t(m_nOutlined)];  // slice k is entry k
        if (slice.bVisible)
            draw(inside, slice.bFullDisc, slice.nStart16, slice.nSpan16);
    }
    if (m_nRings > 1)
        DrawRings(painter);
}

void CPieView::DrawRings(QPainter& painter)
{
    const QPointF center = DiscCenter();
    const QPen outline(Qt::black, 1.0);
    for (std::size_t r = 0; r < m_rings.size(); ++r) {
        const double inner = m_radii.Inner(int(r));
        const double outer = m_radii.Outer(int(r));
        // The grey pieces first, without outlines, as the pie's grey area: their coloured
        // neighbours' outlines then lie on top.
        for (const bool grey : {true, false}) {
            for (const pie::RingPiece& piece : m_rings[r]) {
                if (piece.bGrey != grey || piece.gap != platform::RingGap::None)
                    continue;  // an empty piece is left empty: its tooltip says why
                painter.setPen(piece.bOutlined ? outline : QPen(Qt::NoPen));
                painter.setBrush(ToQColor(PieceColor(piece)));
                const QPainterPath path =
                    RingPath(center, inner, outer, piece.nStart16, piece.nSpan16);
                painter.drawPath(path);
                // New since the earlier scan: hatched as well, for those who do not tell
                // the hues apart.
                if (!grey && m_bGrowthTint && m_fnEarlier && m_ringTree.nodes[piece.nNode].bNew) {
                    painter.setPen(Qt::NoPen);
                    painter.setBrush(QBrush(Qt::black, Qt::BDiagPattern));
                    painter.drawPath(path);
                }
            }
        }
    }
    if (!m_hoveredPiece)
        return;
    // The piece under the pointer, every piece it lies outside of and its wedge.
    painter.setBrush(Qt::NoBrush);
    // In the highlight colour, so that it reads apart from the pieces' own outlines.
    painter.setPen(
        QPen(palette().color(QPalette::Highlight), 3.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    const auto chain = pie::Ancestry(m_rings, m_hoveredPiece->nRing, m_hoveredPiece->nPiece);
    for (std::size_t k = 0; k < chain.size(); ++k)
        painter.drawPath(RingPath(center, m_radii.Inner(int(k)), m_radii.Outer(int(k)),
                                  chain[k]->nStart16, chain[k]->nSpan16));
    if (!chain.empty()) {
        const pie::Slice& slice = m_slices[std::size_t(chain.front()->nSlice)];
        if (slice.bFullDisc)
            painter.drawEllipse(PieDisc());
        else
            painter.drawPie(PieDisc(), slice.nStart16, slice.nSpan16);
    }
}

std::optional<pie::RingHit> CPieView::RingPieceAt(const QPoint& point) const
{
    if (m_rings.empty() || m_doc.IsScanning())
        return std::nullopt;
    const QPointF c = DiscCenter();
    const std::optional<pie::RingHit> hit =
        pie::PickRing(m_rings, m_radii, c.x(), c.y(), point.x(), point.y());
    if (!hit || hit->nRing < 0)
        return std::nullopt;
    return hit;
}

QPoint CPieView::RingPiecePoint(int nRing, int nPiece) const
{
    if (nRing < 0 || std::size_t(nRing) >= m_rings.size() || nPiece < 0 ||
        std::size_t(nPiece) >= m_rings[std::size_t(nRing)].size())
        return {};
    const pie::RingPiece& piece = m_rings[std::size_t(nRing)][std::size_t(nPiece)];
    const double a = (piece.dStart + piece.dEnd) / 2 * pie::kPi / 180.0;
    const double d = (m_radii.Inner(nRing) + m_radii.Outer(nRing)) / 2;
    const QPointF c = DiscCenter();
    return QPoint(int(std::lround(c.x() + std::cos(a) * d)),
                  int(std::lround(c.y() - std::sin(a) * d)));
}

int CPieView::RingPieceCount() const
{
    int n = 0;
    for (const pie::Ring& ring : m_rings)
        n += int(ring.size());
    return n;
}

std::optional<pie::RingHit> CPieView::RingPieceOfIndex(int nIndex) const
{
    if (nIndex < 0)
        return std::nullopt;
    for (std::size_t r = 0; r < m_rings.size(); ++r) {
        if (std::size_t(nIndex) < m_rings[r].size())
            return pie::RingHit{int(r), nIndex};
        nIndex -= int(m_rings[r].size());
    }
    return std::nullopt;
}

int CPieView::IndexOfRingPiece(const pie::RingHit& hit) const
{
    int n = 0;
    for (int r = 0; r < hit.nRing; ++r)
        n += int(m_rings[std::size_t(r)].size());
    return n + hit.nPiece;
}

QRect CPieView::RingPieceRect(int nRing, int nPiece) const
{
    if (nRing < 0 || std::size_t(nRing) >= m_rings.size() || nPiece < 0 ||
        std::size_t(nPiece) >= m_rings[std::size_t(nRing)].size())
        return {};
    const pie::RingPiece& piece = m_rings[std::size_t(nRing)][std::size_t(nPiece)];
    return RingPath(DiscCenter(), m_radii.Inner(nRing), m_radii.Outer(nRing), piece.nStart16,
                    piece.nSpan16)
        .boundingRect()
        .toAlignedRect();
}

QString CPieView::RingToolTipText(int nRing, int nPiece) const
{
    if (nRing < 0 || std::size_t(nRing) >= m_rings.size() || nPiece < 0 ||
        std::size_t(nPiece) >= m_rings[std::size_t(nRing)].size())
        return QString();
    const CScanResults& r = m_model.Results();
    const pie::RingPiece& piece = m_rings[std::size_t(nRing)][std::size_t(nPiece)];
    // The path below the branch, names as shown: of the piece itself, or for a grey or an
    // empty piece of the folder it lies outside of.
    const auto pathOf = [this, &r](const pie::RingPiece& p, bool bOwn) {
        QStringList names;
        if (p.nNode != platform::KeptTotals::kNone) {
            const auto chain = m_ringTree.Chain(p.nNode);
            for (std::size_t k = 0; k + (bOwn ? 0 : 1) < chain.size(); ++k)
                names << (chain[k]->bLooseFiles ? QStringLiteral("..Files")
                                                : FromBytes(DisplayName(chain[k]->strFoundName)));
        }
        if (names.isEmpty())
            names << FromBytes(
                r.m_listEntries[std::size_t(m_slices[std::size_t(p.nSlice)].nEntry)].strName);
        return names.join(QLatin1Char('\\'));
    };
    if (piece.gap != platform::RingGap::None)
        return pathOf(piece, true) + QLatin1Char('\n') + GapText(piece.gap, r);
    const double share = r.m_dBranchBytes > 0.0 ? piece.dBytes * 100.0 / r.m_dBranchBytes : 0.0;
    const QString figures =
        QStringLiteral("%1, %2% of the branch")
            .arg(m_model.SizeInWords(piece.dBytes), QString::number(share, 'f', 1));
    QString text;
    if (piece.bGrey) {
        text = pathOf(piece, false) + QLatin1Char('\n') +
               QStringLiteral("%1 %2, %3")
                   .arg(QString::fromStdString(FormatSize(double(piece.nCount), 0)),
                        piece.nCount == 1 ? QStringLiteral("smaller entry")
                                          : QStringLiteral("smaller entries"),
                        figures);
    } else {
        text = pathOf(piece, true) + QLatin1Char('\n') + figures;
    }
    if (r.m_bBothMeasures && m_ringTree.bBothMeasures)
        text += QLatin1Char('\n') +
                FromBytes(FormatBothMeasures(piece.dBytes, piece.dOtherBytes, r.m_bDiskUsage,
                                             m_model.GetDisplay().nUnits));
    // While comparing: what it changed since the earlier scan.
    if (m_fnEarlier && !piece.bGrey) {
        const platform::RingNode& node = m_ringTree.nodes[piece.nNode];
        if (node.bThenKnown) {
            const CEntryChange change{true, node.bNew, node.dThen, node.dBytes - node.dThen};
            text +=
                QLatin1Char('\n') + FromBytes(ChangeInWords(change, m_model.GetDisplay().nUnits));
        }
    }
    return text;
}

int CPieView::EntryAt(const QPoint& point) const
{
    if (m_doc.IsScanning())
        return -1;
    std::optional<int> k;
    if (m_nRings <= 1) {
        k = pie::PickSlice(m_listAngles, m_geometry, pie::Point{point.x(), point.y()});
    } else {
        // Within the smaller disc, by the same angles.
        const QPointF c = DiscCenter();
        const double dx = point.x() - c.x();
        const double dy = c.y() - point.y();
        if (std::sqrt(dx * dx + dy * dy) < m_radii.dPie) {
            double deg = std::atan2(dy, dx) * 180.0 / pie::kPi;
            if (deg < 0.0)
                deg += 360.0;
            std::size_t n = 0;
            while (n < m_listAngles.size() && m_listAngles[n] < deg)
                ++n;
            if (n < m_listAngles.size())
                k = int(n);
        }
    }
    return k && m_model.Entry(*k) ? *k : -1;
}

QString CPieView::ToolTipText(int nEntry) const
{
    const CScanResults& r = m_model.Results();
    const CEntry* entry = r.Entry(nEntry);
    if (!entry)
        return QString();
    if (m_small.Holds(std::size_t(nEntry))) {
        const std::size_t n = m_small.Count();
        QString text =
            QStringLiteral("%1 %2, %3")
                .arg(QString::fromStdString(FormatSize(double(n), 0)),
                     n == 1 ? QStringLiteral("smaller entry") : QStringLiteral("smaller entries"),
                     m_model.SizeInWords(m_small.dBytes));
        // Short figures hide in the area as well as anywhere.
        std::size_t unread = 0;
        for (std::size_t k = m_small.nFirst; k < m_small.nEnd; ++k)
            unread += r.m_listEntries[std::size_t(m_slices[k].nEntry)].bUnreadable ? 1 : 0;
        if (unread > 0)
            text += QStringLiteral("\n%1 of them %2")
                        .arg(QString::fromStdString(FormatSize(double(unread), 0)),
                             QLatin1String(kUnreadableMark));
        return text;
    }
    const std::string& name = entry->strName;
    const double size = entry->dBytes;
    // The free space is no part of the branch: its share is of the drive.
    const bool free = entry->kind == EntryKind::FreeSpace;
    const double whole = free ? r.m_dCapacity : r.m_dBranchBytes;
    const double share = whole > 0.0 ? size * 100.0 / whole : 0.0;
    QString text = FromBytes(name) + QLatin1Char('\n') +
                   QStringLiteral("%1, %2% of the %3")
                       .arg(m_model.SizeInWords(size), QString::number(share, 'f', 1),
                            free ? QStringLiteral("drive") : QStringLiteral("branch"));
    if (entry->bUnreadable)
        text += QLatin1Char('\n') + QLatin1String(kUnreadableMark);
    // The other measure of a folder or the loose files, where the results hold it.
    if (r.m_bBothMeasures && !free)
        text += QLatin1Char('\n') +
                FromBytes(FormatBothMeasures(size, entry->dOtherBytes, r.m_bDiskUsage,
                                             m_model.GetDisplay().nUnits));
    // While comparing: what it changed since the earlier scan.
    if (const QString change = m_model.ChangeInWords(nEntry); !change.isEmpty())
        text += QLatin1Char('\n') + change;
    return text;
}

void CPieView::SetOutlinedEntry(int nEntry)
{
    if (nEntry == m_nOutlined)
        return;
    const int before = WedgeOfEntry(m_nOutlined);
    m_nOutlined = nEntry;
    update();
    // The selected wedge is the one a screen reader reads as selected, and as focused while
    // the pane has the focus; within the grey area the wedge stays the same.
    const int after = WedgeOfEntry(nEntry);
    if (after == before)
        return;
    if (before >= 0)
        NotifyAccessible(this, QAccessible::SelectionRemove, before);
    if (after >= 0) {
        NotifyAccessible(this, QAccessible::Selection, after);
        if (hasFocus())
            TellFocusedWedge();
    }
}

void CPieView::focusInEvent(QFocusEvent* e)
{
    QWidget::focusInEvent(e);
    TellFocusedWedge();
}

void CPieView::TellFocusedWedge()
{
    // Once the event at hand is done: the pane is told as focused after its focus-in, and the
    // list tells its current row as focused when the shared selection moves, focus or not.
    // The selected wedge has the focus, so it is told last.
    if (m_bFocusToTell)
        return;
    m_bFocusToTell = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_bFocusToTell = false;
            if (const int wedge = WedgeOfEntry(m_nOutlined); wedge >= 0 && hasFocus())
                NotifyAccessible(this, QAccessible::Focus, wedge);
        },
        Qt::QueuedConnection);
}

void CPieView::SetHovered(int nEntry)
{
    if (nEntry == m_nHovered)
        return;
    m_nHovered = nEntry;
    emit hoveredEntryChanged(nEntry);
}

bool CPieView::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(e);
        const std::optional<pie::RingHit> piece = RingPieceAt(help->pos());
        const QString text = piece ? RingToolTipText(piece->nRing, piece->nPiece)
                                   : ToolTipText(EntryAt(help->pos()));
        if (text.isEmpty()) {
            QToolTip::hideText();
            e->ignore();
        } else {
            // Names from the disk are text, never markup.
            QToolTip::showText(help->globalPos(), ToolTipMarkup(text), this);
        }
        return true;
    }
    return QWidget::event(e);
}

void CPieView::mouseMoveEvent(QMouseEvent* e)
{
    QWidget::mouseMoveEvent(e);
    const std::optional<pie::RingHit> piece = RingPieceAt(e->position().toPoint());
    // On a ring, the row of the wedge it lies outside of.
    int entry = EntryAt(e->position().toPoint());
    if (piece) {
        const pie::RingPiece& p = m_rings[std::size_t(piece->nRing)][std::size_t(piece->nPiece)];
        entry = m_slices[std::size_t(p.nSlice)].nEntry;
    }
    SetHovered(entry);
    SetHoveredPiece(piece);
}

void CPieView::leaveEvent(QEvent* e)
{
    QWidget::leaveEvent(e);
    SetHovered(-1);
    SetHoveredPiece(std::nullopt);
}

void CPieView::SetHoveredPiece(std::optional<pie::RingHit> hit)
{
    const auto same = [](const std::optional<pie::RingHit>& a,
                         const std::optional<pie::RingHit>& b) {
        return a.has_value() == b.has_value() &&
               (!a || (a->nRing == b->nRing && a->nPiece == b->nPiece));
    };
    if (same(hit, m_hoveredPiece))
        return;
    m_hoveredPiece = hit;
    update();
}

void CPieView::PickSlice(const QPoint& point)
{
    if (m_doc.IsScanning())
        return;
    if (m_nRings > 1) {
        if (const std::optional<pie::RingHit> hit = RingPieceAt(point)) {
            DrillTo(PathOfPiece(hit->nRing, hit->nPiece));
            return;
        }
        const int entry = EntryAt(point);
        if (entry >= 0)
            PickTreeChild(m_host, m_model.Entry(entry), UM_PIEPICK);
        return;
    }
    const std::optional<int> k =
        pie::PickSlice(m_listAngles, m_geometry, pie::Point{point.x(), point.y()});
    if (!k || !m_model.Entry(*k))
        return;
    // Slice k is entry k.
    PickTreeChild(m_host, m_model.Entry(*k), UM_PIEPICK);
}

std::vector<std::pair<std::string, std::uint32_t>> CPieView::PathOfPiece(int nRing,
                                                                         int nPiece) const
{
    std::vector<std::pair<std::string, std::uint32_t>> path;
    const pie::RingPiece& piece = m_rings[std::size_t(nRing)][std::size_t(nPiece)];
    // A folder's own piece is that folder; the files, a grey piece and an empty one are of
    // the folder they lie outside of (an empty one continued outwards names it itself).
    const bool own =
        piece.IsFolder(m_ringTree) || (piece.gap != platform::RingGap::None && piece.nParent >= 0);
    if (piece.nNode != platform::KeptTotals::kNone) {
        const auto chain = m_ringTree.Chain(piece.nNode);
        for (std::size_t k = 0; k + (own ? 0 : 1) < chain.size(); ++k)
            path.emplace_back(chain[k]->strFoundName, chain[k]->ordinal);
    }
    if (path.empty()) {
        const CEntry& entry =
            m_model.Results()
                .m_listEntries[std::size_t(m_slices[std::size_t(piece.nSlice)].nEntry)];
        path.emplace_back(entry.strFoundName, entry.ordinal);
    }
    return path;
}

void CPieView::DrillTo(std::vector<std::pair<std::string, std::uint32_t>> path)
{
    m_listDrill = std::move(path);
    m_drillBranch = m_model.Results().m_branch;
    DrillOn();
}

void CPieView::DrillOn()
{
    if (m_listDrill.empty())
        return;
    // Each step waits for the results of the last: those of the folder expected, or of a
    // scan still running; anything else (another branch chosen meanwhile) ends the walk.
    if (!(m_model.Results().m_branch == m_drillBranch)) {
        if (!m_doc.IsScanning())
            m_listDrill.clear();
        return;
    }
    auto [name, ordinal] = std::move(m_listDrill.front());
    m_listDrill.erase(m_listDrill.begin());
    m_drillBranch = m_drillBranch.Child(name, ordinal);
    m_host.PickTreeChild(name, ordinal, UM_PIEPICK);
}

void CPieView::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::RightButton) {
        // A folder's piece of a ring: that folder's own items, as its row would have.
        if (const auto hit = RingPieceAt(e->position().toPoint())) {
            const pie::RingPiece& piece =
                m_rings[std::size_t(hit->nRing)][std::size_t(hit->nPiece)];
            if (!piece.bGrey && piece.nNode != platform::KeptTotals::kNone &&
                !m_ringTree.nodes[piece.nNode].bLooseFiles) {
                platform::BranchPath folder = m_model.Results().m_branch;
                for (const platform::RingNode* node : m_ringTree.Chain(piece.nNode))
                    folder = folder.Child(node->strFoundName, node->ordinal);
                m_host.ShowFolderContextMenu(e->globalPosition().toPoint(), folder,
                                             m_ringTree.nodes[piece.nNode].strFoundName);
            }
            return;
        }
        m_host.ShowEntryContextMenu(int(e->modifiers()), e->globalPosition().toPoint(),
                                    EntryAt(e->position().toPoint()));
        return;
    }
    QWidget::mousePressEvent(e);
}

void CPieView::mouseDoubleClickEvent(QMouseEvent* e)
{
    QWidget::mouseDoubleClickEvent(e);  // a right double-click still opens the menu
    if (e->button() == Qt::LeftButton)
        PickSlice(e->position().toPoint());
}

void CPieView::SelectEntry(int nEntry)
{
    if (!m_pSelection || !m_model.Entry(nEntry))
        return;
    m_pSelection->setCurrentIndex(m_model.index(m_model.RowOfEntry(nEntry), CResultsModel::kName),
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void CPieView::ShowMenuForSelection()
{
    const int entry = m_doc.IsScanning() ? -1 : m_nOutlined;
    QPoint at(m_geometry.m_ptCenter.x, m_geometry.m_ptCenter.y);
    // Over the middle of its wedge, or of the grey area it lies in.
    if (entry >= 0 && std::size_t(entry) < m_slices.size()) {
        const pie::Slice& slice = m_slices[std::size_t(entry)];
        const bool small = m_small.Holds(std::size_t(entry));
        const double mid =
            small ? (m_small.dStart + m_small.dEnd) / 2 : (slice.dStart + slice.dEnd) / 2;
        const double r = pie::kPi * mid / 180.0;
        const double d = m_geometry.m_nRadius * 0.6;
        at += QPoint(int(std::lround(std::cos(r) * d)), -int(std::lround(std::sin(r) * d)));
    }
    m_host.ShowEntryContextMenu(0, mapToGlobal(at), entry);
}

void CPieView::keyPressEvent(QKeyEvent* e)
{
    if (IsMenuKey(*e)) {
        ShowMenuForSelection();
        return;
    }
    if (IsOpenKey(*e)) {
        // As a double-click on the selected entry's wedge.
        if (!m_doc.IsScanning() && m_model.Entry(m_nOutlined))
            PickTreeChild(m_host, m_model.Entry(m_nOutlined), UM_PIEPICK);
        return;
    }
    const int count = int(m_model.Results().EntryCount());  // the rows of gone folders aside
    if (count > 0 && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // The slices run counter-clockwise, largest first: Right and Down go to the next,
        // smaller entry, as Down does in the list.
        int next = -1;
        switch (e->key()) {
        case Qt::Key_Right:
        case Qt::Key_Down:
            next = m_nOutlined < 0 ? 0 : qMin(m_nOutlined + 1, count - 1);
            break;
        case Qt::Key_Left:
        case Qt::Key_Up:
            next = m_nOutlined < 0 ? 0 : qMax(m_nOutlined - 1, 0);
            break;
        case Qt::Key_Home:
            next = 0;
            break;
        case Qt::Key_End:
            next = count - 1;
            break;
        default:
            break;
        }
        if (next >= 0) {
            SelectEntry(next);
            return;
        }
    }
    QWidget::keyPressEvent(e);
}
