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

    function onBack() {
        hide()
    }

    function updateFilterTip() {
        filterTipShown = dlgRoomScreen.bScreen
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
        dlgRoomScreen.showIn(1)
    }

    function checkCallMark() {
        if (callList.count !== clickedCallCount)
            clickedIndexNum = -1
    }

    function openRoomDialog(tile) {
        dlgSetRoomStatus.setRoomMessage(tile.roomName, tile.roomState, tile.account, tile.stbIp,
                                        tile.cprtQrCode, tile.cprtPayStatus, tile.cprtSigned,
                                        tile.strJp, tile.areaName, tile.houseName, tile.orderId,
                                        checkOpen, checkLock, checkOff)
        dlgSetRoomStatus.show()
    }

    onStateChanged: {
        if (state === "show")
            updateFilterTip()
    }

    Connections {
        target: dlgRoomScreen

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

    Rectangle {
        id: callBox

        x: 12
        anchors.top: callTitle.bottom
        anchors.topMargin: 10
        anchors.bottom: callButtons.top
        anchors.bottomMargin: 10
        width: 235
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

                readonly property color textColor: model.read === 0 ? "#ff3710" : "#333333"

                objectName: "callRow" + index
                width: callList.width
                height: 37
                // a call nobody took on the floor within the escalation time
                readonly property bool escalated: model.read === 0 && phones.boardRevision >= 0
                                                  && phones.escalated(model.callId)
                color: model.indexNum === root.clickedIndexNum ? "#ffd9d1"
                                                                : escalated ? "#ffb3a7" : "transparent"

                Image {
                    id: unreadIcon

                    x: 8
                    anchors.verticalCenter: parent.verticalCenter
                    visible: model.read === 0
                    source: "qrc:/images/yd.png"
                }

                Text {
                    id: callName

                    anchors.left: parent.left
                    anchors.leftMargin: 24
                    anchors.verticalCenter: parent.verticalCenter
                    width: 70
                    elide: Text.ElideRight
                    text: model.roomName
                    textFormat: Text.PlainText
                    font.pixelSize: 15
                    color: callRow.textColor
                }

                // what the guest asked for, or the fee reminder's word
                Text {
                    id: callText

                    objectName: "callText" + index
                    anchors.left: callName.right
                    anchors.leftMargin: 4
                    anchors.right: takenText.visible ? takenText.left
                                                     : bfIcon.visible ? bfIcon.left : callTime.left
                    anchors.rightMargin: 4
                    anchors.verticalCenter: parent.verticalCenter
                    elide: Text.ElideRight
                    text: model.cprtPayMsg !== "" ? qsTr("缴费") + messager.emptyString
                                                  : model.message
                    textFormat: Text.PlainText
                    font.pixelSize: 15
                    color: callRow.textColor
                    // the whole request while the pointer rests on the row
                    Controls.ToolTip.text: text
                    Controls.ToolTip.visible: rowArea.containsMouse && text !== ""
                    Controls.ToolTip.delay: 400
                }

                // the floor phone that took the call, and since when
                Text {
                    id: takenText

                    objectName: "callTaken" + index
                    anchors.right: bfIcon.visible ? bfIcon.left : callTime.left
                    anchors.rightMargin: 6
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, 110)
                    elide: Text.ElideRight
                    visible: text !== ""
                    text: model.read === 0 && phones.boardRevision >= 0
                          ? phones.takenText(model.callId) : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: "#2f7d32"
                }

                Image {
                    id: bfIcon

                    anchors.right: callTime.left
                    anchors.rightMargin: 6
                    anchors.verticalCenter: parent.verticalCenter
                    visible: model.hideBF
                    source: "qrc:/images/bf.png"
                }

                Text {
                    id: callTime

                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: model.sysTime
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    color: callRow.textColor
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
                        root.clickedCallCount = callList.count
                        messager.setOneRead(model.indexNum)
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
            width: 114
            height: 36
            rectRadius: 3
            text: qsTr("全部标记已读") + messager.emptyString
            textSize: 14
            onClicked: {
                if (callList.count > 0)
                    mainForm.showTipMsg(qsTr("标记已读") + messager.emptyString,
                                        qsTr("确定将全部呼叫服务标记已读？") + messager.emptyString,
                                        markAllReadAnswers, "QuestionBox")
            }
        }

        RectButton {
            id: clearRead

            objectName: "clearReadButton"
            width: 114
            height: 36
            rectRadius: 3
            rectColor: "#ffffff"
            enterColor: "#e6eefc"
            exitColor: "#ffffff"
            borderWidth: 1
            borderColor: "#1f5fdb"
            textColor: "#1f5fdb"
            text: qsTr("清空已读消息") + messager.emptyString
            textSize: 14
            onClicked: mainForm.showTipMsg(qsTr("清空消息") + messager.emptyString,
                                           qsTr("是否清空已读消息？") + messager.emptyString,
                                           clearReadAnswers, "QuestionBox")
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
                    { label: QT_TR_NOOP("锁房"), name: "checkLocked" },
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
            visible: root.sortOrder > 0 && !root.sortMenuOpen && !dlgRoomScreen.visible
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
                dlgRoomScreen.showIn(1)
                root.filterTipShown = false
            }
        }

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
                onTileClicked: root.openRoomDialog(tile)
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
