import QtQuick 2.15
import an.qt.CModel 1.0

// The STBs' log records: the STBs heard from on the left (with their error
// counts), the records of the selected STB in the middle, the clear buttons
// and the crash pop-up switch on the right, and the start/stop button at the
// top right. The first click on start only opens the listener; the second
// starts receiving.
FadePage {
    id: root

    property bool debugReceiving: model_StbIp.receiving
    property int totalErrorCount: model_StbIp.totalErrorCount
    property bool bOpen: false
    property bool crashPopup: true
    // the page shown before this one (onBack)
    property Item pageBack: null
    property int copyRow: -1

    property alias stbModel: model_StbIp
    property alias logModel: log_model
    property alias stbList: stbList
    property alias logList: logList

    function onBack() {
        hide()
        if (pageBack) {
            pageBack.show()
            mainForm.pageActived = pageBack
        }
    }

    function toggleReceiving() {
        if (!bOpen)
            debugMonitor.openDebugMOnitor()
        else
            model_StbIp.receiving = !model_StbIp.receiving
        bOpen = true
    }

    function selectStb(index) {
        stbList.currentIndex = index
        log_model.updateLog(model_StbIp.getStbIp(index))
        // follows the store's selection again from here on
        stbList.currentIndex = Qt.binding(function() { return model_StbIp.selectedStbIdx })
        logList.currentIndex = log_model.getMsgCount() - 1
        logList.forceActiveFocus()
    }

    function selectStbByIp(strIp) {
        for (var i = 0; i < stbList.count; ++i) {
            if (model_StbIp.getStbIp(i) === strIp) {
                selectStb(i)
                return
            }
        }
    }

    function showCopyButton(row, sceneX, sceneY) {
        copyRow = row
        var p = copyLayer.mapFromItem(null, sceneX, sceneY)
        copyButton.x = Math.min(p.x, copyLayer.width - copyButton.width)
        copyButton.y = Math.min(p.y, copyLayer.height - copyButton.height)
        copyLayer.visible = true
    }

    function copyRecord() {
        log_model.copyCurrentItem(copyRow)
        copyLayer.visible = false
    }

    // Home, End, F3 (next error), F4 (previous error), Ctrl+C (copy)
    function handleKey(event) {
        if (logList.count === 0)
            return
        var row
        switch (event.key) {
        case Qt.Key_Home:
            logList.currentIndex = 0
            logList.positionViewAtBeginning()
            event.accepted = true
            break
        case Qt.Key_End:
            logList.currentIndex = logList.count - 1
            logList.positionViewAtEnd()
            event.accepted = true
            break
        case Qt.Key_F3:
            row = log_model.nextError(logList.currentIndex)
            if (row !== logList.currentIndex) {
                logList.currentIndex = row
                logList.positionViewAtIndex(row, ListView.Center)
            }
            event.accepted = true
            break
        case Qt.Key_F4:
            row = log_model.prevError(logList.currentIndex)
            if (row !== logList.currentIndex) {
                logList.currentIndex = row
                logList.positionViewAtIndex(row, ListView.Center)
            }
            event.accepted = true
            break
        case Qt.Key_C:
            if (event.modifiers & Qt.ControlModifier) {
                log_model.copyCurrentItem(logList.currentIndex)
                event.accepted = true
            }
            break
        }
    }

    // the keys (Home, End, F3, F4) act on the record list
    onVisibleChanged: {
        if (visible)
            logList.forceActiveFocus()
    }

    StbClientIpModel {
        id: model_StbIp
    }

    MessageLogModel {
        id: log_model

        onMessageLogChanged: logList.currentIndex = log_model.getMsgCount() - 1
        onCrashMessage: {
            if (root.crashPopup)
                crashNotice.add(strIp, strMsg)
        }
    }

    // Renews the multicast membership while receiving, for machines that
    // lose it.
    Timer {
        objectName: "rejoinTimer"
        interval: 120000
        repeat: true
        running: root.debugReceiving
        onTriggered: model_StbIp.restartMulticastGroup()
    }

    // sizes the STB column: icon, the widest address and the badge
    Row {
        id: sampleRow

        visible: false
        spacing: 10

        Item { width: 40; height: 38 }
        Text { text: "255.255.255.255"; font.bold: true; font.pixelSize: 16 }
        Item { width: 26; height: 26 }
    }

    Rectangle {
        id: stbColumn

        width: sampleRow.implicitWidth + 40
        height: parent.height
        color: "#f2f2f2"

        ListView {
            id: stbList

            objectName: "stbList"
            anchors.fill: parent
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: model_StbIp
            currentIndex: model_StbIp.selectedStbIdx
            highlightMoveDuration: 100
            highlightMoveVelocity: -1
            highlight: Item {
                width: stbList.width
                height: 54

                Rectangle {
                    width: parent.width
                    height: 2
                    color: "#038df4"
                }

                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 2
                    color: "#038df4"
                }
            }

            delegate: Item {
                objectName: "stbRow" + index
                width: stbList.width
                height: 54

                Image {
                    id: stbIcon

                    x: 14
                    anchors.verticalCenter: parent.verticalCenter
                    width: 40
                    height: 38
                    source: "qrc:/images/StbIcon.png"
                }

                // the room by name, then the STB's address
                Column {
                    readonly property string roomName: messager.roomNameAt(stbIp)

                    anchors.left: stbIcon.right
                    anchors.leftMargin: 10
                    anchors.right: parent.right
                    anchors.rightMargin: 62
                    anchors.verticalCenter: parent.verticalCenter

                    Text {
                        objectName: "stbRoomName"
                        width: parent.width
                        visible: text !== ""
                        elide: Text.ElideRight
                        text: parent.roomName
                        textFormat: Text.PlainText
                        font.bold: true
                        font.pixelSize: 16
                        color: "#333333"
                    }

                    Text {
                        objectName: "stbAddress"
                        width: parent.width
                        elide: Text.ElideRight
                        text: stbIp
                        textFormat: Text.PlainText
                        font.bold: parent.roomName === ""
                        font.pixelSize: parent.roomName === "" ? 16 : 13
                        color: parent.roomName === "" ? "#333333" : "#666666"
                    }
                }

                Rectangle {
                    objectName: "stbBadge"
                    anchors.right: parent.right
                    anchors.rightMargin: 30
                    anchors.verticalCenter: parent.verticalCenter
                    width: 26
                    height: 26
                    radius: 13
                    color: "#dd0000"
                    visible: errorCount > 0

                    Text {
                        objectName: "stbBadgeText"
                        anchors.centerIn: parent
                        text: String(errorCount)
                        font.pixelSize: 12
                        color: "#ffffff"
                    }
                }

                MouseArea {
                    anchors.fill: parent
                    onClicked: root.selectStb(index)
                }
            }
        }

        Rectangle {
            anchors.right: parent.right
            width: 20
            height: parent.height
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0.0; color: "transparent" }
                GradientStop { position: 1.0; color: "#c0c0c0" }
            }
        }
    }

    ListView {
        id: logList

        objectName: "logList"
        anchors.left: stbColumn.right
        anchors.right: rightPanel.left
        height: parent.height
        clip: true
        focus: true
        boundsBehavior: Flickable.StopAtBounds
        model: log_model
        highlightMoveDuration: 100
        highlightMoveVelocity: -1
        highlightResizeDuration: 0
        highlight: Rectangle {
            color: "#f5f5f5"
        }

        Keys.onPressed: root.handleKey(event)

        delegate: Rectangle {
            objectName: "logRow" + index
            width: logList.width
            height: content.height + 30
            color: ListView.isCurrentItem ? "transparent"
                                          : (index % 2 === 1 ? "#cacaca" : "#c5c5c5")

            Column {
                id: content

                x: 15
                y: 15
                width: parent.width - 30

                Text {
                    width: parent.width
                    text: time + "      " + strSource
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 14
                    color: "#000000"
                }

                Text {
                    objectName: "logMessage"
                    width: parent.width
                    text: strMsg
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 14
                    color: level > 1 ? "#900000" : "#000000"
                }
            }

            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                onClicked: {
                    logList.forceActiveFocus()
                    logList.currentIndex = index
                    if (mouse.button === Qt.RightButton) {
                        var p = mapToItem(null, mouse.x, mouse.y)
                        root.showCopyButton(index, p.x, p.y)
                    }
                }
            }
        }
    }

    Rectangle {
        id: rightPanel

        // the column's boxes share one width: 90, or what the longest
        // label needs (English)
        readonly property real buttonWidth: Math.max(90, crashCheck.width + 12,
                                                     clearAllButton.textWidth + 16,
                                                     clearCurrentButton.textWidth + 16)

        objectName: "rightPanel"
        anchors.right: parent.right
        width: 196
        height: parent.height
        color: "#e5e5e5"

        Rectangle {
            width: 20
            height: parent.height
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0.0; color: "#c0c0c0" }
                GradientStop { position: 1.0; color: "transparent" }
            }
        }

        Rectangle {
            objectName: "crashPopupBox"
            anchors.right: clearAllButton.right
            anchors.bottom: clearAllButton.top
            anchors.bottomMargin: 10
            width: rightPanel.buttonWidth
            height: 38
            color: "transparent"
            border.width: 1
            border.color: "#1f5fdb"

            CheckBoxEx {
                id: crashCheck

                objectName: "crashPopupCheck"
                anchors.centerIn: parent
                bChecked: root.crashPopup
                textTitle: qsTr("崩溃弹窗") + messager.emptyString
                textSize: 13
                textColor: "#333333"
                onClicked: root.crashPopup = !root.crashPopup
            }
        }

        RectButton {
            id: clearAllButton

            objectName: "clearAllButton"
            anchors.right: clearCurrentButton.right
            anchors.bottom: clearCurrentButton.top
            anchors.bottomMargin: 10
            width: rightPanel.buttonWidth
            height: 38
            rectColor: "#1b77ff"
            enterColor: "#1f5fdb"
            exitColor: "#1b77ff"
            text: qsTr("全部清空") + messager.emptyString
            textSize: 14
            onClicked: model_StbIp.deleteAll()
        }

        // in one column with the quit button of the main form below
        RectButton {
            id: clearCurrentButton

            objectName: "clearCurrentButton"
            anchors.right: parent.right
            anchors.rightMargin: 58
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 86
            width: rightPanel.buttonWidth
            height: 38
            rectColor: "#1b77ff"
            enterColor: "#1f5fdb"
            exitColor: "#1b77ff"
            text: qsTr("清空当前") + messager.emptyString
            textSize: 14
            onClicked: log_model.clearAll()
        }
    }

    Image {
        id: startButton

        objectName: "startButton"
        anchors.right: parent.right
        anchors.rightMargin: 40
        anchors.top: parent.top
        anchors.topMargin: 30
        source: root.debugReceiving ? "qrc:/images/DebugMonitor_close.png"
                                    : "qrc:/images/DebugMonitor_open.png"

        Text {
            objectName: "startLabel"
            x: root.debugReceiving ? 25 : 60
            anchors.verticalCenter: parent.verticalCenter
            text: root.debugReceiving ? qsTr("关闭") + messager.emptyString
                                      : qsTr("开启") + messager.emptyString
            font.pixelSize: 17
            color: "#ffffff"
        }

        MouseArea {
            anchors.fill: parent
            onClicked: root.toggleReceiving()
        }
    }

    // The copy button after a right click; a click anywhere else in the
    // window hides it.
    Item {
        id: copyLayer

        objectName: "copyLayer"
        parent: mainForm
        anchors.fill: parent
        z: 100
        visible: false

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            onPressed: copyLayer.visible = false
        }

        RectButton {
            id: copyButton

            objectName: "copyButton"
            width: 130
            height: 30
            rectColor: "#1b77ff"
            enterColor: "#1f5fdb"
            exitColor: "#1b77ff"
            borderWidth: 1
            borderColor: "#bcbcbc"
            text: qsTr("复制 Ctrl+C") + messager.emptyString
            textSize: 15
            onClicked: root.copyRecord()
        }
    }
}
