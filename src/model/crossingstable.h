#pragma once

#include "limitcrossings.h"

#include <QAbstractTableModel>

// The crossings of a load as a table a view shows a screenful of at a time: frame, on-board
// time, field, value and bound crossed, each row's texts made only when it is drawn. While
// frames arrive live the newest crossing comes first; a read load lists them in frame order.
// It examines the frames it is given, only those it has not seen.
class CrossingsTable : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit CrossingsTable(QLocale locale, QObject *parent = nullptr);

    void setLimits(const LimitTable &limits);
    // A new load: nothing examined yet.
    void reset();
    // Examines what the table gained since the last call and shows it, newest first or in
    // frame order.
    void update(const FrameTable &frames, bool newestFirst);

    const LimitCrossings &crossings() const { return m_crossings; }
    // The frame a row stands for.
    std::size_t frameAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::size_t crossingAt(int row) const;

    LimitCrossings m_crossings;
    std::size_t m_shown = 0; // crossings the view knows of
    bool m_newestFirst = false;
};
