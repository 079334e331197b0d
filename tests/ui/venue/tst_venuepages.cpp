// The area and room-type pages, their add and modify dialogs and the room
// binding dialog in the real main window with the real backend: everything
// driven by clicks and typing, results checked in the views, the binding
// dialog's choice lists and "roomData.conf".
#include "../windowdriver.h"
#include "cmainapp.h"
#include "cmessager.h"
#include "testsupport.h"

#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QFile>
#include <QJSValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QtTest>

namespace {
// The one application all slots share. Slots run in declaration order on one growing state: the
// areas and room types added by one slot are what later slots expect to see.
CMainApp *g_app = nullptr;

// Reads the binding file the backend writes under the run's working directory. A file that cannot
// be opened gives an empty object, and so does malformed content, because fromJson then returns a
// null document. Lookups on it yield empty arrays, so a missing file and a file without areas both
// pass an isEmpty check.
QJsonObject roomDataFile()
{
    QFile file(QStringLiteral("config/roomData.conf"));
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

// A list read from QML: a JavaScript array arrives as a QJSValue or as a
// variant list.
QVariantList toList(const QVariant &value)
{
    // A QJSValue is unwrapped through its own toVariant before toList. Any other value goes
    // straight to toList, which gives an empty list for anything that is not a list.
    if (value.userType() == qMetaTypeId<QJSValue>())
        return value.value<QJSValue>().toVariant().toList();
    return value.toList();
}

// Each element's string form, in list order; a value that is not a list gives an empty result.
QStringList names(const QVariant &list)
{
    QStringList result;
    const QVariantList items = toList(list);
    for (const QVariant &entry : items)
        result << entry.toString();
    return result;
}

// Every text a list-like item below root offers: JavaScript array models
// and item models (any role). Finds the filter dialog's choice lists
// without depending on how that dialog keeps them.
void collectListTexts(QObject *root, QStringList &texts)
{
    // A root without a model property reads as an invalid variant and adds nothing. Array and
    // string-list models add their elements, and item models add every role of every row.
    const QVariant model = root->property("model");
    if (model.userType() == qMetaTypeId<QJSValue>() || model.userType() == QMetaType::QVariantList
        || model.userType() == QMetaType::QStringList) {
        texts += names(model);
    } else if (auto *items = qobject_cast<QAbstractItemModel *>(model.value<QObject *>())) {
        // Every role's text of every row in column 0 is taken, numeric roles included, so a text
        // matches when any role holds it.
        const auto roles = items->roleNames().keys();
        for (int row = 0; row < items->rowCount(); ++row) {
            for (int role : roles)
                texts << items->data(items->index(row, 0), role).toString();
        }
    }
    // The walk goes through QObject children first, then through visual children whose QObject
    // parent is elsewhere. Items placed visually under a different owner are still reached, and a
    // child reached by both routes is visited once.
    const auto children = root->children();
    for (QObject *child : children)
        collectListTexts(child, texts);
    if (auto *item = qobject_cast<QQuickItem *>(root)) {
        const auto childItems = item->childItems();
        for (QQuickItem *child : childItems) {
            if (child->parent() != root)
                collectListTexts(child, texts);
        }
    }
}

} // namespace

// Later slots depend on earlier ones. "West" from addedAreaShowsEverywhere becomes "North" and is
// then bound to rooms, so running a single slot alone or reordering them changes the expected
// lists.
class TstVenuePages : public QObject
{
    Q_OBJECT

private:
    // Owns the engine and window for the whole run; opened once in initTestCase.
    WindowDriver d;

    // Each lookup searches the window by objectName on every call, so these rely on open having
    // made every page and dialog.
    QQuickItem *areaPage() const { return d.item("areaAdministrationPage"); }
    QQuickItem *housePage() const { return d.item("houseTypeManagementPage"); }
    QObject *bindingDialog() const { return d.item("dlgRoomDataEdit"); }

    // The page is reached through the settings menu, and the wait for opacity 1 lets its fade-in
    // finish before anything on it is clicked.
    void showPage(const char *menuButton, QQuickItem *page)
    {
        d.click("settingsText");
        d.click(menuButton);
        QTRY_COMPARE(page->opacity(), 1.0);
    }

    QObject *table(QQuickItem *page) const
    {
        return page->property("tableList").value<QObject *>();
    }

    // Texts of the table's rows as "name|order", read from the delegates.
    QStringList tableRows(QQuickItem *page) const
    {
        auto *list = qobject_cast<QQuickItem *>(table(page));
        QStringList rows;
        // count is the model's row count. A row whose delegate "row<n>" is not found is skipped,
        // so the result can be shorter than count.
        const int count = list->property("count").toInt();
        QQuickItem *content = list->property("contentItem").value<QQuickItem *>();
        for (int row = 0; row < count; ++row) {
            QQuickItem *delegate = WindowDriver::find(content, QStringLiteral("row%1").arg(row));
            if (!delegate)
                continue;
            // A row named West with sort number 7 reads "West|7".
            rows << WindowDriver::find(delegate, "rowName")->property("text").toString() + "|"
                    + WindowDriver::find(delegate, "rowOrder")->property("text").toString();
        }
        return rows;
    }

    // Returns the named child of the first row whose name text matches exactly, or nullptr when no
    // row matches. WindowDriver::click fails its QVERIFY on a nullptr.
    QQuickItem *rowButton(QQuickItem *page, const QString &name, const char *button) const
    {
        auto *list = qobject_cast<QQuickItem *>(table(page));
        QQuickItem *content = list->property("contentItem").value<QQuickItem *>();
        const int count = list->property("count").toInt();
        for (int row = 0; row < count; ++row) {
            QQuickItem *delegate = WindowDriver::find(content, QStringLiteral("row%1").arg(row));
            if (delegate
                && WindowDriver::find(delegate, "rowName")->property("text").toString() == name)
                return WindowDriver::find(delegate, QLatin1String(button));
        }
        return nullptr;
    }

    // Every text the filter dialog's choice lists offer.
    QStringList filterTexts() const
    {
        QStringList texts;
        // The whole filter dialog "dlgRoomScreen" is searched, wherever its lists sit.
        collectListTexts(d.item("dlgRoomScreen"), texts);
        return texts;
    }
    bool filterDialogHasLists() const
    {
        // True only when one of the two heading texts appears among the list texts. It guards the
        // later contains checks: without it, a search that found no lists would make the negative
        // checks pass for nothing.
        const QStringList texts = filterTexts();
        return texts.contains(QStringLiteral("区域选择"))
            || texts.contains(QStringLiteral("选择区域"));
    }

    // Adds an entry through the add dialog of the page shown.
    void addThroughDialog(QQuickItem *page, const QString &name, const QString &order)
    {
        // The page's addButton opens the shared dlgRoomEdit. Each field gets focus by a click on
        // its placeholder and is then typed into key by key. Save must hide the dialog. An empty
        // order types nothing, and the table then shows 0, as "东区|0".
        QQuickItem *dialog = d.item("dlgRoomEdit");
        WindowDriver::click(WindowDriver::find(page, "addButton"));
        QTRY_COMPARE(dialog->opacity(), 1.0);
        d.click("namePlaceholder");
        d.type(name);
        d.click("orderPlaceholder");
        d.type(order);
        d.click("roomEditSave");
        QTRY_VERIFY(!dialog->isVisible());
    }

private slots:
    void initTestCase()
    {
        KORVELLA_REQUIRE_SANDBOX();
        // The default start is past the log-in page with every page made; open returns false on
        // any QML warning.
        QVERIFY(d.open(*g_app));
    }

    void emptyNameIsRefused()
    {
        showPage("areaMenuButton", areaPage());
        QCOMPARE(WindowDriver::find(areaPage(), "breadcrumb")->property("text").toString(),
                 QStringLiteral("设置 > 区域管理"));
        QQuickItem *dialog = d.item("dlgRoomEdit");
        WindowDriver::click(WindowDriver::find(areaPage(), "addButton"));
        QTRY_COMPARE(dialog->opacity(), 1.0);
        QCOMPARE(d.item("roomEditTitle")->property("text").toString(), QStringLiteral("新增区域"));
        QQuickItem *placeholder = d.item("namePlaceholder");
        d.click("namePlaceholder");
        // Clicking the placeholder hides it so the input underneath takes the typing.
        QVERIFY(!placeholder->isVisible());

        // Saving with an empty name shows the placeholder again in red and keeps the dialog open.
        // The 100 ms wait gives a closing fade time to begin before opacity is checked, and
        // nothing reaches the name cache or the file.
        d.click("roomEditSave");
        QVERIFY(placeholder->isVisible());
        QCOMPARE(placeholder->property("color").value<QColor>(), QColor("red"));
        QTest::qWait(100);
        QCOMPARE(dialog->opacity(), 1.0);
        QVERIFY(g_app->messager()->getAreaNema().isEmpty());
        QVERIFY(roomDataFile().value("areaOrder").toArray().isEmpty());

        // the input limits: 20 characters, sort numbers up to 999999
        d.click("namePlaceholder");
        // The string is 23 characters; the input keeps the first 20, so "KLM" is dropped.
        d.type(QStringLiteral("一二三四五六七八九十abcdefghijKLM"));
        QCOMPARE(d.item("nameInput")->property("text").toString(),
                 QStringLiteral("一二三四五六七八九十abcdefghij"));
        d.click("orderPlaceholder");
        // The minus is refused and only six digits are kept, so "-12345678" ends as "123456".
        d.type(QStringLiteral("-12345678"));
        QCOMPARE(d.item("orderInput")->property("text").toString(), QStringLiteral("123456"));

        // Cancel clears both fields and brings the placeholders back
        d.click("roomEditCancel");
        QTRY_VERIFY(!dialog->isVisible());
        QVERIFY(dialog->property("namePlaceholderShown").toBool());
        QVERIFY(dialog->property("orderPlaceholderShown").toBool());
        QCOMPARE(placeholder->property("color").value<QColor>(), QColor("#333333"));
        QCOMPARE(d.item("nameInput")->property("text").toString(), QString());
        QVERIFY(g_app->messager()->getAreaNema().isEmpty());
    }

    void addedAreaShowsEverywhere()
    {
        // The filter dialog's lists must be found before later checks rely on what they contain.
        QVERIFY(filterDialogHasLists());
        addThroughDialog(areaPage(), QStringLiteral("West"), QStringLiteral("7"));
        QElapsedTimer sinceSave;
        sinceSave.start();
        // the binding dialog offers it at once
        QCOMPARE(names(bindingDialog()->property("areaNames")), QStringList {"West"});
        QVERIFY(filterTexts().contains("West"));

        addThroughDialog(areaPage(), QStringLiteral("东区"), QString());
        QCOMPARE(names(bindingDialog()->property("areaNames")), (QStringList {"West", "东区"}));
        // Restarted at the second save, so the bound below is one 500 ms refresh plus 100 ms of
        // slack from that save. Rows stay in the order they were added.
        sinceSave.restart();
        // the table follows with the next refresh (every 500 ms)
        QTRY_COMPARE_WITH_TIMEOUT(tableRows(areaPage()), (QStringList {"West|7", "东区|0"}), 600);
        QVERIFY(sinceSave.elapsed() <= 600);
    }

    void modifyRenamesInTableAndLists()
    {
        QQuickItem *edit = rowButton(areaPage(), "West", "editButton");
        WindowDriver::click(edit);
        QQuickItem *dialog = d.item("dlgModifyArea");
        QTRY_COMPARE(dialog->opacity(), 1.0);
        QCOMPARE(d.item("modifyTitle")->property("text").toString(), QStringLiteral("修改区域"));
        QQuickItem *name = d.item("modifyNameInput");
        QCOMPARE(name->property("text").toString(), QStringLiteral("West"));
        QCOMPARE(d.item("modifyOrderInput")->property("text").toString(), QStringLiteral("7"));
        // Focus plus selectAll makes the typed text replace "West" instead of being appended to
        // it.
        name->forceActiveFocus();
        QMetaObject::invokeMethod(name, "selectAll");
        d.type(QStringLiteral("North"));
        d.click("modifySave");
        QTRY_VERIFY(!dialog->isVisible());
        // The renamed entry keeps its place and its sort number: North stands first with 7.
        QCOMPARE(names(bindingDialog()->property("areaNames")), (QStringList {"North", "东区"}));
        QTRY_COMPARE_WITH_TIMEOUT(tableRows(areaPage()), (QStringList {"North|7", "东区|0"}), 600);
    }

    void deleteUnusedArea()
    {
        QVERIFY(filterTexts().contains("东区"));
        WindowDriver::click(rowButton(areaPage(), "东区", "deleteButton"));
        QTRY_COMPARE(d.item("dlgQuestionBox")->opacity(), 1.0);
        QCOMPARE(d.item("questionTitle")->property("text").toString(),
                 QStringLiteral("删除区域？"));
        QCOMPARE(d.item("questionTip")->property("text").toString(),
                 QStringLiteral("该区域将从列表中删除，无法恢复。"));
        // answerQuestion waits for the box, clicks OK and waits for it to hide. The name lists are
        // already updated then, while the table follows within one refresh.
        d.answerQuestion("questionOk");
        QCOMPARE(names(bindingDialog()->property("areaNames")), QStringList {"North"});
        QVERIFY(!filterTexts().contains("东区"));
        QVERIFY(filterTexts().contains("North"));
        QTRY_COMPARE_WITH_TIMEOUT(tableRows(areaPage()), QStringList {"North|7"}, 600);
        QVERIFY(areaPage()->isVisible());
    }

    // Cancel deletes nothing and leaves the page and its list as they were.
    void cancelKeepsEntryAndList()
    {
        WindowDriver::click(rowButton(areaPage(), "North", "deleteButton"));
        d.answerQuestion("questionCancel");
        // Nothing is expected to change, so a fixed wait gives any stray update time to show
        // before the state is compared.
        QTest::qWait(300);
        QVERIFY(areaPage()->isVisible());
        QCOMPARE(areaPage()->opacity(), 1.0);
        QCOMPARE(tableRows(areaPage()), QStringList {"North|7"});
        QCOMPARE(g_app->messager()->getAreaNema(), QVariantList {"North"});
        QCOMPARE(names(bindingDialog()->property("areaNames")), QStringList {"North"});
        QCOMPARE(d.item("navigateBar")->property("navigation").toInt(), 3);
    }

    void roomTypeAddAndDelete()
    {
        showPage("houseMenuButton", housePage());
        QCOMPARE(WindowDriver::find(housePage(), "breadcrumb")->property("text").toString(),
                 QStringLiteral("设置 > 房型管理"));
        addThroughDialog(housePage(), QStringLiteral("大包"), QStringLiteral("3"));
        addThroughDialog(housePage(), QStringLiteral("小包"), QStringLiteral("1"));
        // Order of adding, not sort number: 大包 (3) comes before 小包 (1), in the cache and in the
        // table alike.
        QCOMPARE(g_app->messager()->getHouseNema(), (QVariantList {"大包", "小包"}));
        QCOMPARE(g_app->messager()->getAreaNema(), QVariantList {"North"}); // kind 0, not areas
        QCOMPARE(names(bindingDialog()->property("houseNames")), (QStringList {"大包", "小包"}));
        QTRY_COMPARE_WITH_TIMEOUT(tableRows(housePage()), (QStringList {"大包|3", "小包|1"}), 600);

        QVERIFY(filterTexts().contains("大包"));
        QVERIFY(filterTexts().contains("小包"));
        // Cancel is tried first on 小包, and both entries must survive it before 大包 is really
        // deleted.
        WindowDriver::click(rowButton(housePage(), "小包", "deleteButton"));
        d.answerQuestion("questionCancel");
        QTest::qWait(300);
        QVERIFY(housePage()->isVisible());
        QCOMPARE(tableRows(housePage()), (QStringList {"大包|3", "小包|1"}));
        QCOMPARE(g_app->messager()->getHouseNema(), (QVariantList {"大包", "小包"}));

        WindowDriver::click(rowButton(housePage(), "大包", "deleteButton"));
        QTRY_COMPARE(d.item("dlgQuestionBox")->opacity(), 1.0);
        QCOMPARE(d.item("questionTip")->property("text").toString(),
                 QStringLiteral("该房型将从列表中删除，无法恢复。"));
        d.answerQuestion("questionOk");
        QCOMPARE(names(bindingDialog()->property("houseNames")), QStringList {"小包"});
        QVERIFY(!filterTexts().contains("大包"));
        QVERIFY(filterTexts().contains("小包"));
        QTRY_COMPARE_WITH_TIMEOUT(tableRows(housePage()), QStringList {"小包|1"}, 600);
        QCOMPARE(g_app->messager()->getAreaNema(), QVariantList {"North"});
    }

    void bindingDialogShowsRoom_data()
    {
        QTest::addColumn<QString>("orderId");
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("placeholder");
        // Sort number "0" shows an empty field with its placeholder; "15" shows in the field with
        // the placeholder hidden.
        QTest::newRow("sort number 0") << "0"
                                       << "" << true;
        QTest::newRow("sort number 15") << "15"
                                        << "15" << false;
    }

    void bindingDialogShowsRoom()
    {
        QFETCH(QString, orderId);
        QObject *dialog = bindingDialog();
        // The arguments come back as the title's room number, the account, the IP, the initials
        // (hiding their placeholder), the area, the room type and the sort number.
        WindowDriver::call(dialog, "setRoomMessage",
                           {"A101", 8101, "10.213.7.2", "ab", "North", "小包", orderId});
        // The dialog is shown directly, yet cancelling opens dlgSetRoomStatus. The test hides that
        // again so the next data row starts from the same state.
        WindowDriver::call(dialog, "show");
        QTRY_COMPARE(dialog->property("opacity").toDouble(), 1.0);
        QTEST(d.item("roomOrderInput")->property("text").toString(), "field");
        QTEST(d.item("roomOrderPlaceholder")->isVisible(), "placeholder");
        QCOMPARE(d.item("roomDataTitle")->property("text").toString(),
                 QStringLiteral("房号：A101"));
        QCOMPARE(d.item("accountText")->property("text").toString(), QStringLiteral("账号：8101"));
        QCOMPARE(d.item("ipText")->property("text").toString(), QStringLiteral("IP：10.213.7.2"));
        QCOMPARE(d.item("areaCombo")->property("editText").toString(), QStringLiteral("North"));
        QCOMPARE(d.item("houseCombo")->property("editText").toString(), QStringLiteral("小包"));
        QVERIFY(!d.item("initialsPlaceholder")->isVisible());
        d.click("roomDataCancel");
        QTRY_VERIFY(!dialog->property("visible").toBool());
        // Cancel also clears the area selection to index -1.
        QCOMPARE(d.item("areaCombo")->property("currentIndex").toInt(), -1);
        // back to the room state dialog it came from
        QTRY_VERIFY(d.item("dlgSetRoomStatus")->isVisible());
        WindowDriver::call(d.item("dlgSetRoomStatus"), "hide");
        QTRY_VERIFY(!d.item("dlgSetRoomStatus")->isVisible());
    }

    void typedUnknownAreaIsStored()
    {
        QObject *dialog = bindingDialog();
        // Empty initials, area and room type and sort number 0, so the placeholders show and the
        // fields start empty.
        WindowDriver::call(dialog, "setRoomMessage", {"A102", 8102, "10.213.7.3", "", "", "", "0"});
        WindowDriver::call(dialog, "show");
        QTRY_COMPARE(dialog->property("opacity").toDouble(), 1.0);
        QVERIFY(d.item("initialsPlaceholder")->isVisible());
        WindowDriver::click(d.item("initialsInput"));
        d.type(QStringLiteral("ylq"));
        WindowDriver::click(d.item("roomOrderInput"));
        // "0042" is stored and shown as 42: the leading zeros do not survive.
        d.type(QStringLiteral("0042"));
        QQuickItem *area = d.item("areaCombo");
        // Clicked 40 px in from the left edge instead of at the middle. The text typed afterwards
        // becomes the combo's edit text, and "Nowhere" matches no area in the list.
        WindowDriver::click(area, Qt::LeftButton, QPointF(40, area->height() / 2));
        d.type(QStringLiteral("Nowhere"));
        QQuickItem *house = d.item("houseCombo");
        WindowDriver::click(house, Qt::LeftButton, QPointF(40, house->height() / 2));
        d.type(QStringLiteral("小包"));
        d.click("roomDataSave");
        QTRY_VERIFY(!dialog->property("visible").toBool());
        // the room state dialog opens again with what was saved
        QQuickItem *roomState = d.item("dlgSetRoomStatus");
        QTRY_VERIFY(roomState->isVisible());
        QCOMPARE(roomState->property("areaName").toString(), QStringLiteral("Nowhere"));
        QCOMPARE(roomState->property("houseName").toString(), QStringLiteral("小包"));
        QCOMPARE(roomState->property("strJp").toString(), QStringLiteral("ylq"));
        QCOMPARE(roomState->property("orderId").toString(), QStringLiteral("42"));
        WindowDriver::call(roomState, "hide");

        // A single room is stored, since A101 was only shown and cancelled. The hand-typed area
        // has id 0 and order 0, while the listed room type carries its non-zero id and its sort
        // number 1.
        const QJsonArray rooms = roomDataFile().value("roomData").toArray();
        QCOMPARE(rooms.size(), 1);
        const QJsonObject room = rooms.first().toObject();
        QCOMPARE(room.value("roomId").toInt(), 8102);
        QCOMPARE(room.value("roomJp").toString(), QStringLiteral("ylq"));
        QCOMPARE(room.value("orderId").toInt(), 42);
        QCOMPARE(room.value("areaName").toString(), QStringLiteral("Nowhere"));
        QCOMPARE(room.value("areaId").toInt(), 0);
        QCOMPARE(room.value("areaOrder").toInt(), 0);
        QCOMPARE(room.value("houseName").toString(), QStringLiteral("小包"));
        QVERIFY(room.value("houseId").toInt() != 0);
        QCOMPARE(room.value("houseOrder").toInt(), 1);
    }
};

int main(int argc, char *argv[])
{
    testsupport::TempWorkDir workDir; // holds config/ for this run
    g_app = new CMainApp(argc, argv); // never destroyed, as in the program
    // Made after the application, so every slot can reach g_app and its messager.
    TstVenuePages test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_venuepages.moc"
