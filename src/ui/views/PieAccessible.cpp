#include "PieAccessible.h"

#include "views/PieView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPoint>
#include <QRect>
#include <QString>

#include <optional>
#include <vector>

namespace pie {
namespace {

class PieAccessible;

// One wedge, or past the wedges one piece of a ring. What it says and where it lies are read
// from the pie when asked; once the wedges or the rings change it is no longer valid, and the
// pie makes new ones.
class WedgeAccessible : public QAccessibleInterface {
public:
    WedgeAccessible(PieAccessible& pie, int nWedge, unsigned nVersion)
        : m_pie(pie), m_nWedge(nWedge), m_nVersion(nVersion)
    {
    }

    int Wedge() const { return m_nWedge; }
    const PieAccessible& Owner() const { return m_pie; }

    bool isValid() const override;
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override;

private:
    PieAccessible& m_pie;
    const int m_nWedge;
    const unsigned m_nVersion;  // the pie's wedges this one was made for
};

class PieAccessible : public QAccessibleWidget {
public:
    explicit PieAccessible(CPieView* pie) : QAccessibleWidget(pie, QAccessible::List) {}
    ~PieAccessible() override { DropWedges(); }

    CPieView& Pie() const { return *static_cast<CPieView*>(widget()); }

    int childCount() const override { return Pie().WedgeCount() + Pie().RingPieceCount(); }

    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        if (m_nVersion != Pie().WedgesVersion()) {
            DropWedges();
            m_nVersion = Pie().WedgesVersion();
        }
        if (m_listIds.size() <= std::size_t(index))
            m_listIds.resize(std::size_t(index) + 1, 0);
        QAccessible::Id& id = m_listIds[std::size_t(index)];
        if (id == 0) {
            // The accessibility cache owns it from here; DropWedges deletes it through there.
            id = QAccessible::registerAccessibleInterface(
                new WedgeAccessible(const_cast<PieAccessible&>(*this), index, m_nVersion));
        }
        return QAccessible::accessibleInterface(id);
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const auto* wedge = dynamic_cast<const WedgeAccessible*>(child);
        return wedge && &wedge->Owner() == this && wedge->isValid() ? wedge->Wedge() : -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        const CPieView& pie = Pie();
        const QPoint at = pie.mapFromGlobal(QPoint(x, y));
        if (const std::optional<RingHit> piece = pie.RingPieceAt(at))
            return child(pie.WedgeCount() + pie.IndexOfRingPiece(*piece));
        return child(pie.WedgeOfEntry(pie.EntryAt(at)));
    }

    QAccessibleInterface* focusChild() const override
    {
        const CPieView& pie = Pie();
        if (pie.hasFocus())
            if (QAccessibleInterface* selected = child(pie.WedgeOfEntry(pie.OutlinedEntry())))
                return selected;
        return QAccessibleWidget::focusChild();
    }

private:
    void DropWedges() const
    {
        for (const QAccessible::Id id : m_listIds)
            if (id != 0)
                QAccessible::deleteAccessibleInterface(id);
        m_listIds.clear();
    }

    mutable std::vector<QAccessible::Id> m_listIds;  // by wedge; 0 for one not asked for yet
    mutable unsigned m_nVersion = 0;
};

bool WedgeAccessible::isValid() const
{
    return m_pie.isValid() && m_nVersion == m_pie.Pie().WedgesVersion() &&
           m_nWedge < m_pie.childCount();
}

QWindow* WedgeAccessible::window() const { return m_pie.window(); }

QAccessibleInterface* WedgeAccessible::parent() const { return &m_pie; }

QString WedgeAccessible::text(QAccessible::Text t) const
{
    if (t != QAccessible::Name || !isValid())
        return QString();
    // The tooltip's lines, read as one: a piece's path, size and share.
    const CPieView& pie = m_pie.Pie();
    const std::optional<RingHit> piece = pie.RingPieceOfIndex(m_nWedge - pie.WedgeCount());
    return (piece ? pie.RingToolTipText(piece->nRing, piece->nPiece) : pie.ToolTipText(m_nWedge))
        .replace(QLatin1Char('\n'), QStringLiteral(", "));
}

QRect WedgeAccessible::rect() const
{
    if (!isValid())
        return QRect();
    const CPieView& pie = m_pie.Pie();
    const std::optional<RingHit> piece = pie.RingPieceOfIndex(m_nWedge - pie.WedgeCount());
    const QRect r =
        piece ? pie.RingPieceRect(piece->nRing, piece->nPiece) : pie.WedgeRect(m_nWedge);
    return r.isEmpty() ? QRect() : QRect(pie.mapToGlobal(r.topLeft()), r.size());
}

QAccessible::State WedgeAccessible::state() const
{
    QAccessible::State s;
    if (!isValid()) {
        s.invalid = true;
        return s;
    }
    const CPieView& pie = m_pie.Pie();
    s.invisible = !pie.isVisible();
    if (m_nWedge >= pie.WedgeCount())
        return s;  // a ring's piece: read, not selected (the list holds the pie's entries)
    s.selectable = true;
    s.focusable = true;
    s.selected = pie.WedgeOfEntry(pie.OutlinedEntry()) == m_nWedge;
    s.focused = s.selected && pie.hasFocus();
    return s;
}

QAccessibleInterface* Factory(const QString& key, QObject* object)
{
    if (key == QLatin1String(CPieView::staticMetaObject.className()))
        if (auto* pie = qobject_cast<CPieView*>(object))
            return new PieAccessible(pie);  // owned by the accessibility cache
    return nullptr;
}

}  // namespace

void MakeAccessible(CPieView& pie)
{
    QAccessible::installFactory(Factory);  // once: a second time changes nothing
    // One made while the view was still being built (its parent is told of a new child then)
    // is a plain widget's; once it is gone, the next one asked for is the pie's.
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(&pie);
    if (made && !dynamic_cast<PieAccessible*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

}  // namespace pie
