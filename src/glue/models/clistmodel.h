#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>

class CMessager;

// Base of the list models over the messenger's tables. Models keep no rows
// of their own: rowCount() and data() read the messenger on every call.
class CListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit CListModel(QObject *parent = nullptr);
    QHash<int, QByteArray> roleNames() const override;

protected:
    CMessager *m_messager = nullptr;
    QHash<int, QByteArray> m_roles;
};
