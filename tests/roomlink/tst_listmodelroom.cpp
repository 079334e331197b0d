// The room list model over the real messenger: roles, the status value and
// the model's reactions to the messenger's signals.
#include "clistmodelroom.h"
#include "cmainapp.h"
#include "cmessager.h"
#include "manualclock.h"
#include "testsupport.h"

#include <QSignalSpy>
#include <QtTest>

namespace {
// Every case and the application share this manual clock once main installs it. Tests move time
// with setNow and setTick instead of waiting, so each expected status value is fixed by the
// numbers written here.
ManualClock g_clock(50000, QDateTime(QDate(2026, 5, 1), QTime(20, 15, 0)));

// Builds the stbInfo report that RoomTable::update takes. Only the name and the closed flag vary:
// report("105", 1) gives a locked room named "105" whose QR code is "qr-105".
QJsonObject report(const QString &name, int closed)
{
    return QJsonObject {{"query", "stbInfo"},        {"roomName", name},   {"isCloseRoom", closed},
                        {"musicVolume", 30},         {"cprtPayStatus", 2}, {"cprtSigned", 1},
                        {"cprtQrCode", "qr-" + name}};
}
// The model with the messenger it reads shown to the test.
class Model : public CListModelRoom
{
public:
    // Exposes the protected messenger pointer so the test can compare it with the application's
    // messenger.
    CMessager *messenger() const { return m_messager; }
};
} // namespace

class TstListModelRoom : public QObject
{
    Q_OBJECT

    CMessager *messager() { return CMainApp::instance()->messager(); }

private slots:
    // QtTest runs slots in declaration order, and this case must come first: it checks that no
    // messenger exists until the first model is built.
    void modelsShareTheOneMessenger()
    {
        CMainApp *app = CMainApp::instance();
        QVERIFY(!app->hasMessager()); // nobody asked yet
        Model first;
        QVERIFY(app->hasMessager()); // the first model created it
        Model second;
        QCOMPARE(first.messenger(), app->messager());
        QCOMPARE(second.messenger(), app->messager());
        QCOMPARE(first.rowCount(), 0);
        // Sixteen roles, matching the list checked in roleNames below.
        QCOMPARE(second.roleNames().size(), 16);
        // A room the application's messenger hears shows in both.
        QSignalSpy firstInserted(&first, &QAbstractItemModel::rowsInserted);
        QSignalSpy secondInserted(&second, &QAbstractItemModel::rowsInserted);
        // A single update on the shared table must reach both models, so each spy counts exactly
        // one insert.
        app->messager()->rooms().update(report("100", 0), 100, "10.0.0.100", g_clock.tick(),
                                        nullptr);
        QCOMPARE(firstInserted.size(), 1);
        QCOMPARE(secondInserted.size(), 1);
        QCOMPARE(first.data(first.index(0), CListModelRoom::RoomNameRole).toString(),
                 QStringLiteral("100"));
        QCOMPARE(second.data(second.index(0), CListModelRoom::RoomNameRole).toString(),
                 QStringLiteral("100"));
        // Empties the board so the next case starts without room 100.
        app->messager()->rooms().clearBoard();
    }

    void roleNames()
    {
        CListModelRoom model;
        const auto roles = model.roleNames();
        const QList<QByteArray> expected = {
            "account",   "roomName",  "stbIp",       "musicVolume",   "isServer",   "isCloseRoom",
            "roomState", "time",      "bCheckedStb", "cprtPayStatus", "cprtQrCode", "cprtSigned",
            "areaName",  "houseName", "strJp",       "orderId"};
        // Roles are numbered consecutively from Qt::UserRole in this order, so "roomState" is
        // UserRole + 6.
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(roles.value(Qt::UserRole + i), expected.at(i));
    }

    void insertAndStatusValue()
    {
        CListModelRoom model;
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy offline(messager(), &CMessager::offLineRoomCountChanged);
        RoomTable &rooms = messager()->rooms();
        rooms.update(report("101", 0), 101, "10.0.0.1", g_clock.tick(), nullptr);
        rooms.update(report("102", 1), 102, "10.0.0.2", g_clock.tick(), nullptr);
        QCOMPARE(inserted.count(), 2);
        QCOMPARE(model.rowCount(), 2);
        // One offline-count signal per insert, not one for both.
        QCOMPARE(offline.count(), 2); // a count pass after each insert
        QCOMPARE(messager()->openRoomCount(), 1);
        QCOMPARE(messager()->closeRoomCount(), 1);

        auto status = [&](int row) {
            return model.data(model.index(row), CListModelRoom::IsCloseRoomRole);
        };
        // An open room with no time limit shows an empty string, not a number.
        QCOMPARE(status(0), QVariant(QString())); // open without a limit
        QCOMPARE(status(1), QVariant(QStringLiteral("已锁房"))); // locked
        QCOMPARE(model.data(model.index(0), CListModelRoom::IsServerRole).toString(),
                 QStringLiteral("客户端"));

        // Opens room 101 for 90 minutes at 20:15:00, so it ends at 21:45:00 and the status is the
        // int 90.
        messager()->setRoomState("101", 0, 90);
        QCOMPARE(status(0).userType(), int(QMetaType::Int));
        QCOMPARE(status(0).toInt(), 90);
        g_clock.setNow(QDateTime(QDate(2026, 5, 1), QTime(21, 44, 30)));
        // At 21:44:30 only 30 seconds are left, yet the status reads 1, so a part minute counts as
        // a whole one.
        QCOMPARE(status(0).toInt(), 1);
        g_clock.setNow(QDateTime(QDate(2026, 5, 1), QTime(21, 45, 2)));
        // The status falls to 0 as soon as the end passes, but the room state stays 0 because it
        // only changes when the tick is processed.
        QCOMPARE(status(0).toInt(), 0); // passed, the tick has not acted yet
        QCOMPARE(model.data(model.index(0), CListModelRoom::RoomStateRole).toInt(), 0);

        // Moving the tick 15001 past the last report makes the room count as silent. The status
        // then shows the offline text and the room state becomes -1.
        g_clock.setTick(g_clock.tick() + 15001);
        QCOMPARE(status(0), QVariant(QStringLiteral("离线")));
        QCOMPARE(model.data(model.index(0), CListModelRoom::RoomStateRole).toInt(), -1);

        // roles outside the table and invalid indexes are empty
        QVERIFY(!model.data(model.index(0), Qt::DisplayRole).isValid());
        // The root index has no row, so every role on it gives an invalid QVariant.
        QVERIFY(!model.data(QModelIndex(), CListModelRoom::RoomNameRole).isValid());
    }

    void filtersResetTheModel()
    {
        // Rooms 101 and 102 from earlier cases are still on the shared table.
        messager()->rooms().clearBoard(); // the rooms of the cases before
        CListModelRoom model;
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        // With both flags false the model resets and then keeps out every room, including the
        // later report for 103.
        messager()->onRoomState(false, false);
        QCOMPARE(reset.count(), 1);
        QCOMPARE(model.rowCount(), 0);
        messager()->rooms().update(report("103", 0), 103, "10.0.0.3", g_clock.tick(), nullptr);
        QCOMPARE(model.rowCount(), 0); // stays empty while nothing is shown
        messager()->onRoomState(true, true);
        // The report is sent again after the filter opens, because the earlier one arrived while
        // it was closed and was not inserted.
        messager()->rooms().update(report("103", 0), 103, "10.0.0.3", g_clock.tick(), nullptr);
        QCOMPARE(model.rowCount(), 1);
    }

    // A report or a refresh that changes nothing tells the views nothing;
    // a change tells them its row and its roles only.
    void refreshesAnnounceOnlyWhatChanged()
    {
        messager()->rooms().clearBoard();
        CListModelRoom model;
        RoomTable &rooms = messager()->rooms();
        rooms.update(report("104", 0), 104, "10.0.0.4", g_clock.tick(), nullptr);
        rooms.update(report("105", 0), 105, "10.0.0.5", g_clock.tick(), nullptr);
        QCOMPARE(model.rowCount(), 2);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

        // Repeating an identical report and then refreshing must emit no dataChanged.
        rooms.update(report("104", 0), 104, "10.0.0.4", g_clock.tick(), nullptr);
        messager()->updateMsgData();
        QCOMPARE(changed.count(), 0);

        // Locking 105 changes row 1 only, with exactly the status and state roles.
        rooms.update(report("105", 1), 105, "10.0.0.5", g_clock.tick(), nullptr);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 1);
        QCOMPARE(changed.at(0).at(1).toModelIndex().row(), 1);
        auto roles = changed.at(0).at(2).value<QVector<int>>();
        // Sorting makes the check independent of the order the roles were listed in.
        // IsCloseRoomRole comes before RoomStateRole in the enum, so the expected vector is
        // already sorted.
        std::sort(roles.begin(), roles.end());
        QCOMPARE(roles,
                 (QVector<int> {CListModelRoom::IsCloseRoomRole, CListModelRoom::RoomStateRole}));
        // A second refresh finds nothing new, because the change was announced when the report
        // arrived.
        messager()->updateMsgData(); // already told
        QCOMPARE(changed.count(), 1);

        // silence is found by the refresh: both rows, their state only
        g_clock.setTick(g_clock.tick() + 15001);
        messager()->updateMsgData();
        // One earlier signal plus one per row: both rooms fall silent together and are announced
        // separately.
        QCOMPARE(changed.count(), 3);
        for (int i = 1; i < 3; ++i) {
            roles = changed.at(i).at(2).value<QVector<int>>();
            QVERIFY(roles.contains(CListModelRoom::RoomStateRole));
            QVERIFY(!roles.contains(CListModelRoom::RoomNameRole));
        }
        QCOMPARE(reset.count(), 0);
    }

    // The front desk opening or locking a room repaints that room's tile:
    // its row and the roles that changed, no reset of the board.
    void settingARoomStateAnnouncesItsRowOnly()
    {
        messager()->rooms().clearBoard();
        CListModelRoom model;
        RoomTable &rooms = messager()->rooms();
        for (int account = 106; account <= 108; ++account)
            rooms.update(report(QString::number(account), 0), account,
                         QStringLiteral("10.0.0.%1").arg(account - 100), g_clock.tick(), nullptr);
        QCOMPARE(model.rowCount(), 3);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        // Each step is applied to room 107, which is row 1 of the three, and gives the roles its
        // dataChanged must carry.
        const struct
        {
            int state;
            int minutes;
            QVector<int> roles;
        } steps[] = {
            {1, 0, {CListModelRoom::IsCloseRoomRole, CListModelRoom::RoomStateRole}}, // lock
            {0, 30, {CListModelRoom::IsCloseRoomRole, CListModelRoom::RoomStateRole}}, // timed
            {0, 45, {CListModelRoom::IsCloseRoomRole}}, // another time
            {0, 0, {CListModelRoom::IsCloseRoomRole}}, // open without a limit
        };
        for (const auto &step : steps) {
            changed.clear();
            messager()->setRoomState(QStringLiteral("107"), step.state, step.minutes);
            QCOMPARE(changed.count(), 1);
            QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 1);
            QCOMPARE(changed.at(0).at(1).toModelIndex().row(), 1);
            auto roles = changed.at(0).at(2).value<QVector<int>>();
            std::sort(roles.begin(), roles.end());
            QCOMPARE(roles, step.roles);
        }
        changed.clear();
        // Repeating the current state, or naming an account that is not on the board, must
        // announce nothing.
        messager()->setRoomState(QStringLiteral("107"), 0, 0); // as it is
        messager()->setRoomState(QStringLiteral("999"), 1, 0); // not on the board
        QCOMPARE(changed.count(), 0);
        QCOMPARE(reset.count(), 0);
        // After all steps, room 107 ends open with state 0.
        QCOMPARE(model.data(model.index(1), CListModelRoom::RoomStateRole).toInt(), 0);
    }
};

int main(int argc, char **argv)
{
    // Keeps the files the application writes inside a temporary working directory.
    testsupport::TempWorkDir workDir;
    // The clock is installed before CMainApp is built, so the application reads the manual time
    // from the start.
    Clock::setCurrent(&g_clock);
    // The application must exist before qExec, since every case reaches the messenger through
    // CMainApp::instance().
    CMainApp app(argc, argv);
    TstListModelRoom tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_listmodelroom.moc"
