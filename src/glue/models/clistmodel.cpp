/*
 * Binds each list model to the backend's messenger, when a backend exists, and reports the role
 * names that subclasses fill in.
 */
#include "clistmodel.h"

#include "backend.h"
#include "cmessager.h"

CListModel::CListModel(QObject *parent) : QAbstractListModel(parent)
{
    if (Backend *backend = Backend::instance())
        m_messager = backend->messager(); // created here when nobody asked yet
}

QHash<int, QByteArray> CListModel::roleNames() const
{
    return m_roles;
}
