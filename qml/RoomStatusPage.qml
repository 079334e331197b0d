import QtQuick 2.15
import QtQuick.Controls 2.15 as Controls

// The front desk's main screen: service calls on the left, the tool bar
// (counters and state filters, sorting, filter panel, room-state control,
// copyright-fee switch) and the grid of room tiles on the right.
FadePage {
    id: root

    property bool checkOpen: true
    property bool checkLock: true
    property bool checkOff: true
    property int sortOrder: 0
    property bool sortMenuOpen: false
    property bool filterTipShown: false
    property bool legendOpen: false
    property int lastCallCount: 0
    // indexNum of the call last clicked (-1: none) and the number of calls
    // then: the mark stays with that entry as the list reorders and goes
    // when entries come or go
    property int clickedIndexNum: -1
    property int clickedCallCount: 0
    // A row's Done waits 5 s for an Undo before its calls are read: the
    // index numbers of the calls, the room's name, and the entry the row
    // showed (-1: nothing waits).
    property var pendingDone: []
    property string pendingDoneRoom: ""
    property int pendingDoneIndexNum: -1
    readonly property var sortNames: [
        QT_TR_NOOP("待续费优先"), QT_TR_NOOP("区域顺序"), QT_TR_NOOP("区域倒序"),
        QT_TR_NOOP("房型顺序"), QT_TR_NOOP("房型倒序"), QT_TR_NOOP("排序号顺序"),
        QT_TR_NOOP("排序号倒序")
    ]
    property alias grid: roomGrid
    // The board's width for tiles; the tiles grow with it, so that a wide
    // window shows at least six larger tiles a row (five at 1280 x 720).
    readonly property real gridRoom: width - roomGrid.x - 6 - slider.backWidth - 9
    readonly property real tileScale: Math.max(1, Math.min(1.5, gridRoom / (6 * 172)))
    readonly property int gridColumns: Math.max(5, Math.floor(gridRoom / roomGrid.cellWidth))
    property alias callList: callList
    // The tiles' blinking marks (renewal due, last ten minutes before a
    // timed lock) are steps of one timer, two a second, not animations: a
    // cycle of ten steps (5 s) fades in at half, shows for 2 s, fades out at
    // half and stays off for 2 s; only the four steps that change the
    // opacity repaint. The timer stands still while no tile blinks or the
    // board is hidden.
    // The same timer steps the calling rooms' tiles: their wait chips
    // flash and their waits move on once a second.
    property int blinkingTiles: 0
    property int blinkStep: 0
    readonly property real blinkOpacity: blinkStep === 0 || blinkStep === 5 ? 0.5
                                                                            : (blinkStep < 5 ? 1 : 0)
    // A calling tile's chip (its flash and wait), and the call list's ages,
    // change together once a second (every other step): one frame a second.
    property int callStep: 0
    readonly property int callSecond: Math.floor(callStep / 2)
    readonly property bool callFlash: callSecond % 2 === 0

    function onBack() {
        hide()
    }

    function updateFilterTip() {
        filterTipShown = dlgRoomScreen.item !== null && dlgRoomScreen.item.bScreen
    }

    function openSortMenu() {
        updateFilterTip()
        sortMenuOpen = true
    }

    function chooseOrder(n) {
        sortMenuOpen = false
        sortOrder = n
        messager.onOrder(n)
    }

    function openFilter() {
        sortMenuOpen = false
        updateFilterTip()
        dlgRoomScreen.make().showIn(1)
    }

    function checkCallMark() {
        if (serverList.callCount() !== clickedCallCount)
            clickedIndexNum = -1
    }

    // Every call of a row (a room's repeated calls share one) is read.
    function markRowRead(indexNums) {
        var numbers = []
        for (var i = 0; i < indexNums.length; ++i)
            numbers.push(indexNums[i])
        for (var j = 0; j < numbers.length; ++j)
            messager.setOneRead(numbers[j])
    }

    // Done on a row: its calls are read once the Undo has passed (a second
    // Done meanwhile settles the first at once).
    function doneRow(indexNums, indexNum, roomName) {
        commitDone()
        var numbers = []
        for (var i = 0; i < indexNums.length; ++i)
            numbers.push(indexNums[i])
        pendingDone = numbers
        pendingDoneRoom = roomName
        pendingDoneIndexNum = indexNum
        undoTimer.restart()
    }

    function commitDone() {
        undoTimer.stop()
        var numbers = pendingDone
        pendingDone = []
        pendingDoneIndexNum = -1
        pendingDoneRoom = ""
        if (numbers.length > 0)
            markRowRead(numbers)
    }

    function undoDone() {
        undoTimer.stop()
        pendingDone = []
        pendingDoneIndexNum = -1
        pendingDoneRoom = ""
    }

    function openRoomDialog(tile) {
        var dialog = dlgSetRoomStatus.make()
        dialog.setRoomMessage(tile.roomName, tile.roomState, tile.account, tile.stbIp,
                              tile.cprtQrCode, tile.cprtPayStatus, tile.cprtSigned, tile.strJp,
                              tile.areaName, tile.houseName, tile.orderId, checkOpen, checkLock,
                              checkOff)
        dialog.minutesLeft = tile.timed ? tile.statusValue : -1
        dialog.show()
    }

    onStateChanged: {
        if (state === "show")
            updateFilterTip()
    }

    // a call that joins a room's row changes no row count
    Connections {
        target: serverList

        function onModelReset() {
            Qt.callLater(root.checkCallMark)
        }
    }

    Connections {
        target: dlgRoomScreen.item

        function onHiding() {
            root.updateFilterTip()
        }
    }

    // ---- service calls
    Text {
        id: callTitle

        objectName: "callTitle"
        x: 16
        y: 20
        text: qsTr("呼叫管理") + messager.emptyString
        font.pixelSize: 18
        font.bold: true
        color: "#333333"
    }

    Timer {
        id: undoTimer

        objectName: "callUndoTimer"
        interval: 5000
        onTriggered: root.commitDone()
    }

    // One step a second for the ages of every call (a running animation
    // would redraw the scene 60 times a second).
    Timer {
        objectName: "callAgeTimer"
        interval: 1000
        repeat: true
        // while rooms call, the board's timer steps the ages with the tiles
        running: root.visible && callList.count > 0 && messager.callingRoomCount === 0
        onTriggered: serverList.tick()
    }

    Timer {
        id: blinkTimer

        objectName: "blinkTimer"
        interval: 500
        repeat: true
        running: root.visible && (root.blinkingTiles > 0 || messager.callingRoomCount > 0)
        onTriggered: {
            if (root.blinkingTiles > 0)
                root.blinkStep = (root.blinkStep + 1) % 10
            if (messager.callingRoomCount > 0) {
                root.callStep = (root.callStep + 1) % 7200
                if (root.callStep % 2 === 0)
                    serverList.tick()
            }
        }
    }

    Rectangle {
        id: callBox

        objectName: "callBox"
        x: 12
        anchors.top: callTitle.bottom
        anchors.topMargin: 10
        anchors.bottom: callButtons.top
        anchors.bottomMargin: 10
        // a quarter of the page, never so wide that the board has fewer
        // than five columns
        width: Math.max(235, Math.min(Math.round(root.width * 0.26),
                                      root.width - 12 - 14 - 39 - 5 * 172))
        color: "#ffffff"
        border.width: 1
        border.color: "#1f5fdb"

        ListView {
            id: callList

            objectName: "callList"
            anchors.fill: parent
            anchors.margins: 1
            clip: true
            model: serverList
            boundsBehavior: Flickable.StopAtBounds
            currentIndex: -1
            onCountChanged: {
                if (count > root.lastCallCount)
                    messager.onSpeakStop()
                root.lastCallCount = count
                // a reset passes through an empty list: judge once it is over
                Qt.callLater(root.checkCallMark)
            }

            delegate: Rectangle {
                id: callRow

                readonly property bool unread: model.read === 0
                readonly property color textColor: unread ? "#222222" : "#888888"
                // unread: blue while fresh, amber from 2 min, red from 5 min
                readonly property color ageColor: !unread ? "#888888"
                                                          : (model.ageLevel === 2 ? "#d0021b"
                                                             : model.ageLevel === 1 ? "#b35c00"
                                                                                    : "#1f5fdb")

                objectName: "callRow" + index
                width: callList.width
                height: Math.max(44, Math.max(takenText.visible ? takenText.y + takenText.implicitHeight
                                                                : callText.y + callText.height,
                                              doneButton.visible ? doneButton.y + doneButton.height
                                                                 : 0) + 7)
                // a call nobody took on the floor within the escalation time
                readonly property bool escalated: model.read === 0 && phones.boardRevision >= 0
                                                  && phones.escalated(model.callId)
                // the row clicked last is the selected one; a row whose Done
                // waits for its Undo is faded
                color: model.indexNum === root.clickedIndexNum ? "#d2dff8"
                                                                : escalated ? "#ffb3a7" : "transparent"
                opacity: model.indexNum === root.pendingDoneIndexNum ? 0.45 : 1

                // the age's colour down the left edge
                Rectangle {
                    width: 4
                    height: parent.height
                    visible: callRow.unread
                    color: callRow.ageColor
                }

                Image {
                    id: unreadIcon

                    x: 10
                    y: 11
                    visible: callRow.unread && model.hideBF
                    source: "qrc:/images/yd.png"
                }

                Text {
                    id: callName

                    x: 26
                    y: 6
                    width: Math.min(implicitWidth, callAge.x - x - countBadge.width - 12)
                    elide: Text.ElideRight
                    text: model.roomName
                    textFormat: Text.PlainText
                    font.pixelSize: 15
                    font.bold: callRow.unread
                    color: callRow.textColor
                }

                // a room's repeated calls share the row
                Rectangle {
                    id: countBadge

                    objectName: "callCount" + index
                    anchors.left: callName.right
                    anchors.leftMargin: visible ? 6 : 0
                    anchors.verticalCenter: callName.verticalCenter
                    visible: model.count > 1
                    width: visible ? countText.implicitWidth + 10 : 0
                    height: 18
                    radius: 9
                    color: callRow.ageColor

                    Text {
                        id: countText

                        anchors.centerIn: parent
                        text: "×" + model.count
                        font.pixelSize: 12
                        font.bold: true
                        color: "#ffffff"
                    }
                }

                // a fee reminder is marked as such, before its words
                Rectangle {
                    id: feeTag

                    objectName: "feeTag" + index
                    x: 26
                    anchors.verticalCenter: callText.verticalCenter
                    visible: model.isFee
                    width: visible ? feeTagText.implicitWidth + 10 : 0
                    height: 18
                    radius: 3
                    color: "#fff4e5"
                    border.width: 1
                    border.color: "#e6a23c"

                    Text {
                        id: feeTagText

                        anchors.centerIn: parent
                        text: qsTr("缴费提醒") + messager.emptyString
                        font.pixelSize: 12
                        color: "#8a4b00"
                    }
                }

                Image {
                    id: bfIcon

                    anchors.right: callClock.left
                    anchors.rightMargin: 6
                    anchors.verticalCenter: callName.verticalCenter
                    visible: model.hideBF
                    source: "qrc:/images/bf.png"
                }

                // when it came
                Text {
                    id: callClock

                    objectName: "callTime" + index
                    anchors.right: callAge.left
                    anchors.rightMargin: 8
                    anchors.baseline: callName.baseline
                    // a narrow column keeps the name, count and age
                    visible: countBadge.x + countBadge.width + 6 <= x
                    text: model.sysTime
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: "#888888"
                }

                // how long it has waited, counting up
                Text {
                    id: callAge

                    objectName: "callAge" + index
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.baseline: callName.baseline
                    visible: callRow.unread
                    text: model.ageText
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    font.bold: true
                    color: callRow.ageColor
                }

                // what the guest asked for, whole, on up to two lines; the
                // fee reminder's words
                Text {
                    id: callText

                    objectName: "callText" + index
                    x: model.isFee ? feeTag.x + feeTag.width + 6 : 26
                    anchors.top: callName.bottom
                    anchors.topMargin: 3
                    width: parent.width - x - 8
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    // a call without words is a call for service
                    text: model.isFee ? qsTr("版权费待缴") + messager.emptyString
                                      : model.message !== "" ? model.message
                                                             : qsTr("呼叫服务") + messager.emptyString
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    color: callRow.textColor
                    // the whole request while the pointer rests on the row
                    Controls.ToolTip.text: text
                    Controls.ToolTip.visible: rowArea.containsMouse && truncated
                    Controls.ToolTip.delay: 400
                }

                // the floor phone that took the call, and since when
                Text {
                    id: takenText

                    objectName: "callTaken" + index
                    readonly property string takenBy: model.read === 0 && phones.boardRevision >= 0
                                                      ? phones.takenBy(model.callId) : ""

                    x: 26
                    anchors.top: callText.bottom
                    // beside the Done button, level with its label
                    anchors.topMargin: doneButton.visible ? 9 : 2
                    width: parent.width - x - 8 - (doneButton.visible ? doneButton.width + 8 : 0)
                    elide: Text.ElideRight
                    visible: takenBy !== ""
                    text: takenBy !== "" ? qsTr("%1 已接单").arg(takenBy) + messager.emptyString : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: "#2f7d32"
                }

                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 1
                    color: "#eeeeee"
                }

                // a click selects the row; Done ends its calls
                MouseArea {
                    id: rowArea

                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: {
                        root.clickedIndexNum = model.indexNum
                        root.clickedCallCount = serverList.callCount()
                    }
                }

                RectButton {
                    id: doneButton

                    objectName: "callDone" + index
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    // under the request, which keeps the row's whole width
                    y: callText.y + callText.height + 4
                    width: Math.max(56, textWidth + 20)
                    height: 28
                    rectRadius: 3
                    visible: callRow.unread && model.indexNum !== root.pendingDoneIndexNum
                    text: qsTr("完成") + messager.emptyString
                    textSize: 14
                    onClicked: {
                        root.clickedIndexNum = model.indexNum
                        root.clickedCallCount = serverList.callCount()
                        root.doneRow(model.indexNums, model.indexNum, model.roomName)
                    }
                }
            }
        }
    }

    // the Undo of the last Done, for 5 s
    Rectangle {
        objectName: "callUndoBar"
        x: callBox.x
        anchors.bottom: callBox.bottom
        width: callBox.width
        height: 40
        visible: root.pendingDoneIndexNum !== -1
        color: "#333333"

        Text {
            x: 12
            anchors.right: undoButton.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            elide: Text.ElideRight
            text: qsTr("%1 的呼叫已完成").arg(root.pendingDoneRoom) + messager.emptyString
            textFormat: Text.PlainText
            font.pixelSize: 14
            color: "#ffffff"
        }

        RectButton {
            id: undoButton

            objectName: "callUndo"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(64, textWidth + 20)
            height: 28
            rectRadius: 3
            rectColor: "#ffffff"
            enterColor: "#e6eefc"
            exitColor: "#ffffff"
            textColor: "#1f5fdb"
            text: qsTr("撤销") + messager.emptyString
            textSize: 14
            onClicked: root.undoDone()
        }
    }

    Row {
        id: callButtons

        x: callBox.x
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 30
        spacing: 7

        // answers of the two questions
        QuestionHandler {
            id: markAllReadAnswers

            function onOk() {
                messager.setAlread()
            }
        }

        QuestionHandler {
            id: clearReadAnswers

            function onOk() {
                messager.clearServerMsg()
            }
        }

        RectButton {
            id: markAllRead

            objectName: "markAllReadButton"
            width: Math.max(114, Math.floor((callBox.width - 7) / 2))
            height: 36
            rectRadius: 3
            text: qsTr("全部标记已读") + messager.emptyString
            textSize: 14
            onClicked: {
                if (callList.count > 0)
                    mainForm.askToAct(qsTr("全部标记已读？") + messager.emptyString,
                                      qsTr("列表中的全部呼叫将标记为已读。") + messager.emptyString,
                                      markAllReadAnswers, qsTr("全部标记已读") + messager.emptyString,
                                      false)
            }
        }

        RectButton {
            id: clearRead

            objectName: "clearReadButton"
            width: Math.max(114, Math.floor((callBox.width - 7) / 2))
            height: 36
            rectRadius: 3
            rectColor: "#ffffff"
            enterColor: "#e6eefc"
            exitColor: "#ffffff"
            borderWidth: 1
            borderColor: "#1f5fdb"
            textColor: "#1f5fdb"
            text: qsTr("清空已读") + messager.emptyString
            textSize: 14
            onClicked: mainForm.askToAct(qsTr("清空已读呼叫？") + messager.emptyString,
                                         qsTr("已读的呼叫将离开列表。") + messager.emptyString,
                                         clearReadAnswers, qsTr("清空") + messager.emptyString,
                                         true)
        }
    }

    // ---- tool bar
    Item {
        id: toolBar

        x: roomGrid.x
        y: 18
        // above the grid: the sort and filter tips hang over the tiles
        z: 1
        width: roomGrid.width + slider.width + 6
        height: 30

        TextMetrics {
            id: counterMetrics

            font.pixelSize: 14
            font.bold: true
            text: "000"
        }

        Row {
            id: stateBar

            anchors.verticalCenter: parent.verticalCenter
            spacing: 6

            Repeater {
                model: [
                    { label: QT_TR_NOOP("已开"), name: "checkOpened" },
                    { label: QT_TR_NOOP("已锁房"), name: "checkLocked" },
                    { label: QT_TR_NOOP("离线"), name: "checkOffline" }
                ]

                Row {
                    spacing: 4

                    CheckBoxEx {
                        objectName: modelData.name
                        anchors.verticalCenter: parent.verticalCenter
                        bChecked: index === 0 ? root.checkOpen
                                              : (index === 1 ? root.checkLock : root.checkOff)
                        textTitle: qsTr(modelData.label) + messager.emptyString
                        textSize: 14
                        textColor: "#333333"
                        onClicked: {
                            if (index === 0) {
                                root.checkOpen = !root.checkOpen
                                messager.onRoomState(root.checkOpen, root.checkLock)
                            } else if (index === 1) {
                                root.checkLock = !root.checkLock
                                messager.onRoomState(root.checkOpen, root.checkLock)
                            } else {
                                root.checkOff = !root.checkOff
                                messager.onOffLine(root.checkOff)
                            }
                        }
                    }

                    // as wide as three digits, so the bar never moves
                    Text {
                        objectName: modelData.name + "Count"
                        anchors.verticalCenter: parent.verticalCenter
                        width: counterMetrics.width
                        text: index === 0 ? messager.openRoomCount
                                          : (index === 1 ? messager.closeRoomCount
                                                         : messager.offLineRoomCount)
                        font.pixelSize: 14
                        font.bold: true
                        color: index === 0 ? "#1f5fdb" : (index === 1 ? "#ED5C48" : "#888888")
                    }
                }
            }
        }

        RectButton {
            id: sortButton

            objectName: "sortButton"
            anchors.left: stateBar.right
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            width: textWidth + 36
            height: 30
            rectRadius: 3
            rectColor: root.sortOrder > 0 ? "#e6eefc" : "#ffffff"
            enterColor: "#e6eefc"
            exitColor: root.sortOrder > 0 ? "#e6eefc" : "#ffffff"
            borderWidth: 1
            borderColor: "#1f5fdb"
            textColor: "#1f5fdb"
            text: qsTr("综合排序") + messager.emptyString + "  "
            textSize: 14
            onClicked: {
                if (root.sortMenuOpen)
                    root.sortMenuOpen = false
                else
                    root.openSortMenu()
            }

            Image {
                anchors.right: parent.right
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                source: root.sortMenuOpen ? "qrc:/images/moveIn_drop.png"
                                          : "qrc:/images/default_drop.png"
            }
        }

        TipsButton {
            objectName: "sortTip"
            anchors.fill: sortButton
            visible: root.sortOrder > 0 && !root.sortMenuOpen
                     && !(dlgRoomScreen.item && dlgRoomScreen.item.visible)
            promptText: qsTr("已排序，可点击修改") + messager.emptyString
            promptTextWidth: 150
            onClicked: root.openSortMenu()
        }

        RectButton {
            id: filterButton

            objectName: "filterButton"
            anchors.left: sortButton.right
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            width: textWidth + 20
            height: 30
            rectRadius: 3
            rectColor: root.filterTipShown ? "#e6eefc" : "#ffffff"
            enterColor: "#e6eefc"
            exitColor: root.filterTipShown ? "#e6eefc" : "#ffffff"
            borderWidth: 1
            borderColor: "#1f5fdb"
            textColor: "#1f5fdb"
            text: qsTr("全部筛选") + messager.emptyString
            textSize: 14
            onClicked: root.openFilter()
        }

        TipsButton {
            objectName: "filterTip"
            anchors.fill: filterButton
            visible: root.filterTipShown
            promptText: qsTr("已筛选，可点击修改") + messager.emptyString
            promptTextWidth: 150
            onClicked: {
                root.sortMenuOpen = false
                dlgRoomScreen.make().showIn(1)
                root.filterTipShown = false
            }
        }
    }

    // the legend of the tile marks, below the board
    RectButton {
        id: legendButton

        objectName: "legendButton"
        x: roomGrid.x
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 35
        width: textWidth + 20
        height: 30
        rectRadius: 3
        rectColor: root.legendOpen ? "#e6eefc" : "#ffffff"
        enterColor: "#e6eefc"
        exitColor: root.legendOpen ? "#e6eefc" : "#ffffff"
        borderWidth: 1
        borderColor: "#1f5fdb"
        textColor: "#1f5fdb"
        text: qsTr("图例") + messager.emptyString
        textSize: 14
        onClicked: {
            root.sortMenuOpen = false
            root.legendOpen = !root.legendOpen
        }
    }

    Item {
        anchors.fill: toolBar
        z: 1

        Row {
            id: switches

            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6

            Text {
                anchors.verticalCenter: parent.verticalCenter
                visible: syncSwitch.visible
                text: qsTr("房态控制") + messager.emptyString
                font.pixelSize: 14
                color: "#333333"
            }

            Rectangle {
                id: syncSwitch

                readonly property bool auto: messager.autoSyncRoomState !== 0

                objectName: "syncSwitch"
                anchors.verticalCenter: parent.verticalCenter
                visible: messager.enableSyncRoomState !== 0
                width: autoText.width + manualText.width
                height: 28
                radius: 3
                color: "#ffffff"
                border.width: 1
                border.color: "#1f5fdb"

                Rectangle {
                    x: syncSwitch.auto ? 0 : autoText.width
                    width: syncSwitch.auto ? autoText.width : manualText.width
                    height: parent.height
                    radius: 3
                    color: "#1f5fdb"
                }

                Text {
                    id: autoText

                    objectName: "syncAuto"
                    width: Math.max(48, contentWidth + 16)
                    height: parent.height
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: qsTr("自动") + messager.emptyString
                    font.pixelSize: 14
                    color: syncSwitch.auto ? "#ffffff" : "#1f5fdb"
                }

                Text {
                    id: manualText

                    objectName: "syncManual"
                    x: autoText.width
                    width: Math.max(48, contentWidth + 16)
                    height: parent.height
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: qsTr("手动") + messager.emptyString
                    font.pixelSize: 14
                    color: syncSwitch.auto ? "#1f5fdb" : "#ffffff"
                }

                // each side sets its own state: the side already on does nothing
                MouseArea {
                    objectName: "syncAutoArea"
                    width: autoText.width
                    height: parent.height
                    onClicked: {
                        if (!syncSwitch.auto)
                            messager.autoSyncRoomState = 1
                    }
                }

                MouseArea {
                    objectName: "syncManualArea"
                    x: autoText.width
                    width: manualText.width
                    height: parent.height
                    onClicked: {
                        if (syncSwitch.auto)
                            messager.autoSyncRoomState = 0
                    }
                }
            }

            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("版权支付") + messager.emptyString
                font.pixelSize: 14
                color: "#333333"
            }

            // answers of the fee switch's question
            QuestionHandler {
                id: feeSwitchAnswers

                function onOk() {
                    messager.copyrightPayment = messager.copyrightPayment !== 0 ? 0 : 1
                }
            }

            Image {
                objectName: "feeSwitch"
                anchors.verticalCenter: parent.verticalCenter
                source: messager.copyrightPayment !== 0 ? "qrc:/newImage/PayQrChecked.png"
                                                        : "qrc:/newImage/PayQrUnChecked.png"

                // the whole venue's fee display: asked first
                MouseArea {
                    anchors.fill: parent
                    onClicked: {
                        if (messager.copyrightPayment !== 0)
                            mainForm.askToAct(qsTr("关闭版权支付？") + messager.emptyString,
                                              qsTr("所有包房不再显示版权费状态和缴费提醒。")
                                              + messager.emptyString, feeSwitchAnswers,
                                              qsTr("关闭") + messager.emptyString, false)
                        else
                            mainForm.askToAct(qsTr("开启版权支付？") + messager.emptyString,
                                              qsTr("所有包房显示版权费状态，未缴费的包房会提醒。")
                                              + messager.emptyString, feeSwitchAnswers,
                                              qsTr("开启") + messager.emptyString, false)
                    }
                }
            }
        }
    }

    // ---- room grid
    GridView {
        id: roomGrid

        objectName: "roomGrid"
        x: callBox.x + callBox.width + 14
        anchors.top: toolBar.bottom
        anchors.topMargin: 16
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 86
        width: cellWidth * root.gridColumns
        cellWidth: Math.round(172 * root.tileScale)
        cellHeight: Math.round(123 * root.tileScale)
        clip: true
        model: roomList
        snapMode: GridView.SnapToRow
        boundsBehavior: Flickable.StopAtBounds

        delegate: Item {
            // the room has unread calls (looked at again when calls change)
            readonly property bool calling: messager.callRevision >= 0
                                            && messager.callWaitOf(model.account) >= 0

            width: roomGrid.cellWidth
            height: roomGrid.cellHeight

            RoomTile {
                id: tile

                objectName: "roomTile_" + model.account
                account: model.account
                roomName: model.roomName
                roomState: model.roomState
                statusValue: model.isCloseRoom
                stbIp: model.stbIp
                cprtQrCode: model.cprtQrCode
                cprtPayStatus: model.cprtPayStatus
                cprtSigned: model.cprtSigned
                strJp: model.strJp
                areaName: model.areaName
                houseName: model.houseName
                orderId: model.orderId
                blinkOpacity: root.blinkOpacity
                tileScale: root.tileScale
                // the wait moves on once a second, only on calling tiles
                callWait: parent.calling ? (root.callSecond >= 0 && messager.callRevision >= 0
                                            ? messager.callWaitOf(model.account) : 0) : -1
                callFlash: parent.calling ? root.callFlash : true
                onTileClicked: root.openRoomDialog(tile)
                onBlinkingChanged: {
                    root.blinkingTiles = Math.max(0, root.blinkingTiles + (blinking ? 1 : -1))
                    // a new reminder shows at once: the cycle starts again
                    if (blinking)
                        root.blinkStep = 0
                }
                Component.onDestruction: {
                    if (blinking)
                        root.blinkingTiles = Math.max(0, root.blinkingTiles - 1)
                }
            }
        }
    }

    GridViewSlider {
        id: slider

        objectName: "roomSlider"
        anchors.left: roomGrid.right
        visible: roomGrid.contentHeight > roomGrid.height
        anchors.leftMargin: 6
        anchors.top: roomGrid.top
        min: 0
        max: Math.max(0, roomGrid.contentHeight - roomGrid.height)
        pos: roomGrid.contentY - roomGrid.originY
        backWidth: 24
        backHeight: roomGrid.height
        backColor: "#bebebe"
        handleWidth: 24
        handleHeight: 58
        handleColor: "#1f5fdb"
        onSliderPosChanged: roomGrid.contentY = Math.min(sliderPos, max) + roomGrid.originY
    }

    // ---- an empty board says why
    Column {
        // no room at all, or rooms the board's filters hide
        readonly property bool noReports: messager.openRoomCount + messager.closeRoomCount
                                          + messager.offLineRoomCount === 0
                                          && !root.filterTipShown && root.checkOpen
                                          && root.checkLock && root.checkOff

        objectName: "emptyBoard"
        anchors.horizontalCenter: roomGrid.horizontalCenter
        y: roomGrid.y + roomGrid.height / 3
        width: roomGrid.width - 40
        spacing: 10
        visible: roomGrid.count === 0

        Text {
            objectName: "emptyBoardText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: (parent.noReports ? qsTr("尚未收到包房上报 — 检查网线和机顶盒")
                                    : qsTr("没有符合筛选条件的包房")) + messager.emptyString
            font.pixelSize: 20
            color: "#333333"
        }

        Text {
            objectName: "emptyBoardAddress"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            visible: parent.noReports
            text: qsTr("本机 %1 在 %2 接收包房上报").arg(messager.deskAddress() || "?")
                  .arg(messager.reportAddress()) + messager.emptyString
            textFormat: Text.PlainText
            font.pixelSize: 15
            color: "#555555"
        }
    }

    // ---- the legend of the tile marks: a click anywhere closes it
    MouseArea {
        z: 2
        anchors.fill: parent
        visible: root.legendOpen
        onClicked: root.legendOpen = false
    }

    Rectangle {
        id: legend

        objectName: "legend"
        z: 2
        x: legendButton.x
        y: legendButton.y - height - 2
        width: legendColumn.width + 24
        height: legendColumn.height + 24
        visible: root.legendOpen
        color: "#ffffff"
        border.width: 1
        border.color: "#1f5fdb"
        radius: 3

        Column {
            id: legendColumn

            x: 12
            y: 12
            spacing: 8

            Repeater {
                model: [
                    { call: true, label: QT_TR_NOOP("呼叫中：闪烁，显示等待时间") },
                    { fee: "paid", label: QT_TR_NOOP("版权费已缴") },
                    { fee: "due", label: QT_TR_NOOP("版权费待缴") },
                    { mark: "qrc:/newImage/renew.png", label: QT_TR_NOOP("版权费待续费（闪烁）") },
                    { mark: "qrc:/newImage/almostTime.png",
                      label: QT_TR_NOOP("10 分钟内定时锁房（闪烁）") },
                    { mark: "qrc:/newImage/RoomState_Lock.png", label: QT_TR_NOOP("已锁房") },
                    { dot: "#83E800", label: QT_TR_NOOP("已开") },
                    { dot: "#ED5C48", label: QT_TR_NOOP("已锁房") },
                    { dot: "#ADADAD", label: QT_TR_NOOP("离线：15 秒没有上报") }
                ]

                Row {
                    spacing: 10

                    // the mark as it shows on a tile
                    Rectangle {
                        width: 30
                        height: 30
                        radius: 3
                        color: modelData.call !== undefined ? "#e8590c" : "#1f5fdb"

                        FeeMark {
                            anchors.centerIn: parent
                            visible: modelData.fee !== undefined
                            paid: modelData.fee === "paid"
                        }

                        Image {
                            anchors.centerIn: parent
                            width: Math.min(26, implicitWidth)
                            height: Math.min(26, implicitHeight)
                            fillMode: Image.PreserveAspectFit
                            visible: modelData.mark !== undefined
                            source: modelData.mark !== undefined ? modelData.mark : ""
                        }

                        Rectangle {
                            anchors.centerIn: parent
                            width: 8
                            height: 8
                            radius: 4
                            visible: modelData.dot !== undefined
                            color: modelData.dot !== undefined ? modelData.dot : "transparent"
                        }
                    }

                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr(modelData.label) + messager.emptyString
                        font.pixelSize: 14
                        color: "#333333"
                    }
                }
            }
        }
    }

    // ---- sort menu: a click outside closes it
    MouseArea {
        z: 2
        anchors.fill: parent
        visible: root.sortMenuOpen
        onClicked: root.sortMenuOpen = false
    }

    Rectangle {
        id: sortMenu

        objectName: "sortMenu"
        z: 2
        x: toolBar.x + sortButton.x
        y: toolBar.y + sortButton.y + sortButton.height + 2
        width: Math.max(sortButton.width, sortColumn.width)
        height: sortColumn.height + 2
        visible: root.sortMenuOpen
        color: "#ffffff"
        border.width: 1
        border.color: "#1f5fdb"

        Column {
            id: sortColumn

            x: 1
            y: 1

            Repeater {
                model: root.sortNames

                Rectangle {
                    objectName: "sortEntry" + (index + 1)
                    width: Math.max(sortButton.width - 2, entryText.contentWidth + 28)
                    height: 32
                    color: entryArea.containsMouse ? "#e6eefc"
                                                   : (root.sortOrder === index + 1 ? "#d2dff8"
                                                                                   : "#ffffff")

                    Text {
                        id: entryText

                        x: 14
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr(modelData) + messager.emptyString
                        font.pixelSize: 14
                        color: root.sortOrder === index + 1 ? "#1f5fdb" : "#333333"
                    }

                    MouseArea {
                        id: entryArea

                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: root.chooseOrder(index + 1)
                    }
                }
            }
        }
    }
}
