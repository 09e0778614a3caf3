#include "PieView.h"

#include "document/TallymapDoc.h"
#include "res/QtConvert.h"
#include "views/EntryKeys.h"
#include "views/PickTreeChild.h"
#include "views/PieAccessible.h"
#include "views/ViewHost.h"

#include <QAccessible>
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
#include <QRectF>
#include <QResizeEvent>
#include <QToolTip>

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
    connect(&m_model, &QAbstractItemModel::modelReset, this, [this] {
        m_nOutlined = -1;
        SetHovered(-1);
        MakeSlices();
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
    FindSmallArea();
    WedgesChanged();
    update();
}

void CPieView::FindSmallArea()
{
    m_small = pie::FindSmallArea(m_slices, RimRadius());
    // The list beside this pie gives the area's entries its grey.
    if (m_pSelection)
        m_model.SetSmallArea(m_small.nFirst, m_small.nEnd);
}

void CPieView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    m_geometry.OnSize(width(), height());
    const pie::SmallArea before = m_small;
    FindSmallArea();  // how wide a wedge is at the rim depends on the radius
    if (m_small.nFirst != before.nFirst || m_small.nEnd != before.nEnd)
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
    const QRectF disc(r.left, r.top, r.Width(), r.Height());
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
    // are outside it.
    const QRectF disc(r.left + 0.5, r.top + 0.5, r.Width() - 1.0, r.Height() - 1.0);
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
}

int CPieView::EntryAt(const QPoint& point) const
{
    if (m_doc.IsScanning())
        return -1;
    const std::optional<int> k =
        pie::PickSlice(m_listAngles, m_geometry, pie::Point{point.x(), point.y()});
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
        const QString text = ToolTipText(EntryAt(help->pos()));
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
    SetHovered(EntryAt(e->position().toPoint()));
}

void CPieView::leaveEvent(QEvent* e)
{
    QWidget::leaveEvent(e);
    SetHovered(-1);
}

void CPieView::PickSlice(const QPoint& point)
{
    if (m_doc.IsScanning())
        return;
    const std::optional<int> k =
        pie::PickSlice(m_listAngles, m_geometry, pie::Point{point.x(), point.y()});
    if (!k || !m_model.Entry(*k))
        return;
    // Slice k is entry k.
    PickTreeChild(m_host, m_model.Entry(*k), UM_PIEPICK);
}

void CPieView::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::RightButton) {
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
