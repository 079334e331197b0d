#pragma once

#include <QDate>
#include <QSqlDatabase>
#include <QString>

// The events table, partitioned by the month of ts (UTC): one partition
// per month, events_yYYYYmMM, and events_default for what falls outside the
// months kept (a venue's clock far off). The primary key is the table's
// own key with ts added: a duplicate carries the venue's own ts, lands in
// the same partition and is still refused. Old months go whole.
namespace hqpartitions {

constexpr int MonthsAhead = 3;
constexpr int DefaultKeepMonths = 13;

// Turns an unpartitioned events table into the partitioned one (its rows
// moved over), inside setUpSchema's transaction; nothing when it is
// partitioned already.
bool setUp(QSqlDatabase db, const QDate &today, QString *error);

// Makes the partitions of the keepMonths months up to this one and
// MonthsAhead months ahead (moving their rows out of the default partition
// first), and drops the months before them. Its own transaction; two serve
// processes take turns.
bool maintain(QSqlDatabase db, const QDate &today, int keepMonths, QString *error,
              int *dropped = nullptr);

// The first month kept (its first day).
QDate firstKeptMonth(const QDate &today, int keepMonths);
QString partitionName(const QDate &month);

} // namespace hqpartitions
