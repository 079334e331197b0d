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
    readonly property var sortNames: [
        QT_TR_NOOP("待续费优先"), QT_TR_NOOP("区域顺序"), QT_TR_NOOP("区域倒序"),
        QT_TR_NOOP("房型顺序"), QT_TR_NOOP("房型倒序"), QT_TR_NOOP("排序号顺序"),
        QT_TR_NOOP("排序号倒序")
    ]
    property alias grid: roomGrid
    // five columns at 1280 x 720, more where the window is wider
    readonly property int gridColumns: Math.max(5, Math.floor(
        (width - roomGrid.x - 6 - slider.backWidth - 9) / roomGrid.cellWidth))
    property alias callList: callList
    // The tiles' blinking marks (renewal due, last ten minutes before a
    // timed lock) are steps of one timer, two a second, not animations: a
    // cycle of ten steps (5 s) fades in at half, shows for 2 s, fades out at
    // half and stays off for 2 s; only the four steps that change the
    // opacity repaint. The timer stands still while no tile blinks or the
    // board is hidden.
    property int blinkingTiles: 0
    property int blinkStep: 0
    readonly property real blinkOpacity: blinkStep === 0 || blinkStep === 5 ? 0.5
                                                                            : (blinkStep < 5 ? 1 : 0)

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

    // One step a second for the ages of every call (a running animation
    // would redraw the scene 60 times a second).
    Timer {
        objectName: "callAgeTimer"
        interval: 1000
        repeat: true
        running: root.visible && callList.count > 0
        onTriggered: serverList.tick()
    }

    Timer {
        id: blinkTimer

        objectName: "blinkTimer"
        interval: 500
        repeat: true
        running: root.visible && root.blinkingTiles > 0
        onTriggered: root.blinkStep = (root.blinkStep + 1) % 10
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
                height: Math.max(44, (takenText.visible ? takenText.y + takenText.height
                                                        : callText.y + callText.height) + 7)
                // a call nobody took on the floor within the escalation time
                readonly property bool escalated: model.read === 0 && phones.boardRevision >= 0
                                                  && phones.escalated(model.callId)
                color: model.indexNum === root.clickedIndexNum ? "#ffd9d1"
                                                                : escalated ? "#ffb3a7" : "transparent"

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
                    text: model.isFee ? qsTr("版权费待缴") + messager.emptyString : model.message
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
                    x: 26
                    anchors.top: callText.bottom
                    anchors.topMargin: visible ? 2 : 0
                    width: parent.width - x - 8
                    height: visible ? implicitHeight : 0
                    elide: Text.ElideRight
                    visible: text !== ""
                    text: model.read === 0 && phones.boardRevision >= 0
                          ? phones.takenText(model.callId) : ""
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

                MouseArea {
                    id: rowArea

                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: {
                        root.clickedIndexNum = model.indexNum
                        root.clickedCallCount = serverList.callCount()
                        root.markRowRead(model.indexNums)
                    }
                }
            }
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

                MouseArea {
                    anchors.fill: parent
                    onClicked: messager.autoSyncRoomState = messager.autoSyncRoomState !== 0 ? 0 : 1
                }
            }

            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("版权支付") + messager.emptyString
                font.pixelSize: 14
                color: "#333333"
            }

            Image {
                objectName: "feeSwitch"
                anchors.verticalCenter: parent.verticalCenter
                source: messager.copyrightPayment !== 0 ? "qrc:/newImage/PayQrChecked.png"
                                                        : "qrc:/newImage/PayQrUnChecked.png"

                MouseArea {
                    anchors.fill: parent
                    onClicked: messager.copyrightPayment = messager.copyrightPayment !== 0 ? 0 : 1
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
        cellWidth: 172
        cellHeight: 123
        clip: true
        model: roomList
        snapMode: GridView.SnapToRow
        boundsBehavior: Flickable.StopAtBounds

        delegate: Item {
            width: 172
            height: 123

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
                    { mark: "qrc:/newImage/paid.png", label: QT_TR_NOOP("版权费已缴") },
                    { mark: "qrc:/newImage/unpaid.png", label: QT_TR_NOOP("版权费待缴") },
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
                        color: "#1f5fdb"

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
