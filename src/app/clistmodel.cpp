/*
 * List model base holding the app and its messenger (null outside a CMainApp) and serving m_roles
 * as roles.
 */
#include "clistmodel.h"

#include "cmainapp.h"
#include "cmessager.h"

CListModel::CListModel(QObject *parent) : QAbstractListModel(parent)
{
    m_app = CMainApp::instance();
    if (m_app)
        m_messager = m_app->messager(); // created here when nobody asked yet
}

QHash<int, QByteArray> CListModel::roleNames() const
{
    return m_roles;
}
