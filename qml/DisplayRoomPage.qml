import QtQuick 2.15

// The room list of the messaging page (selection of the rooms a message
// goes to, and the room menu) and, at its right, the fire-alarm controls:
// the serial port and the buttons that raise and cancel the alarm.
Item {
    id: root

    // the panel's vertical title
    readonly property string title: qsTr("包\n房\n列\n表") + messager.emptyString
    property bool allChecked: false
    property bool portOpen: false
    readonly property alias listView: roomView
    // The gaps between the column titles shrink together when longer
    // (translated) titles would not fit the header, and grow together on a
    // wide window, so that the columns spread over the whole list.
    readonly property real titlesWidth: nameTitle.width + ipTitle.width + volumeTitle.width
                                        + typeTitle.width + statusTitle.width
                                        + operationTitle.width
    readonly property real gapScale: Math.max(0.3, Math.min(3, (header.width - allCheck.x
                                                                - allCheck.width - titlesWidth
                                                                - 24) / 530))

    function openRoomMenu(row, strIp, strName, nVolume, link) {
        var menu = dlgRoomStatus.make()
        menu.nIndex = row
        menu.strIp = strIp
        menu.oldRoomName = strName
        menu.nVolume = nVolume
        menu.showBeside(link)
    }

    // A label of several words goes on two lines, broken at the space
    // nearest its middle, so that it fits a 90 px button.
    function twoLines(text) {
        var best = -1
        for (var i = text.indexOf(" "); i >= 0; i = text.indexOf(" ", i + 1)) {
            if (best < 0 || Math.abs(i - text.length / 2) < Math.abs(best - text.length / 2))
                best = i
        }
        return best < 0 ? text : text.substring(0, best) + "\n" + text.substring(best + 1)
    }

    function togglePortList() {
        if (portOpen) {
            dlgCombo.item.hide()
            return
        }
        var list = dlgCombo.make()
        var below = portBox.mapToItem(list, 0, portBox.height)
        list.msgHandle = portText
        list.show(below.x, below.y, 90)
        portOpen = true
    }

    onVisibleChanged: {
        roomView.currentIndex = -1
        if (!visible && portOpen)
            dlgCombo.item.hide()
    }

    Connections {
        target: dlgCombo.item

        function onHiding() {
            root.portOpen = false
        }
    }

    Rectangle {
        id: header

        width: parent.width - 136
        height: 36
        color: "#d2dff8"

        CheckBoxEx {
            id: allCheck

            objectName: "allRoomsListCheck"
            x: 20
            height: parent.height
            bChecked: root.allChecked
            textTitle: qsTr("全选") + messager.emptyString
            textSize: 16
            textColor: "#333333"
            onClicked: {
                root.allChecked = !root.allChecked
                messager.selectAllStb(root.allChecked)
            }
        }

        Text {
            id: nameTitle

            anchors.left: allCheck.right
            anchors.leftMargin: 28 * root.gapScale
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("包房名称") + messager.emptyString
            font.pixelSize: 16
            color: "#333333"
            textFormat: Text.PlainText
        }

        Text {
            id: ipTitle

            anchors.left: nameTitle.right
            anchors.leftMargin: 84 * root.gapScale
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("设备IP") + messager.emptyString
            font.pixelSize: 16
            color: "#333333"
            textFormat: Text.PlainText
        }

        Text {
            id: volumeTitle

            anchors.left: ipTitle.right
            anchors.leftMargin: 140 * root.gapScale
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("音量") + messager.emptyString
            font.pixelSize: 16
            color: "#333333"
            textFormat: Text.PlainText
        }

        Text {
            id: typeTitle

            anchors.left: volumeTitle.right
            anchors.leftMargin: 86 * root.gapScale
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("类型") + messager.emptyString
            font.pixelSize: 16
            color: "#333333"
            textFormat: Text.PlainText
        }

        Text {
            id: statusTitle

            anchors.left: typeTitle.right
            anchors.leftMargin: 90 * root.gapScale
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("状态") + messager.emptyString
            font.pixelSize: 16
            color: "#333333"
            textFormat: Text.PlainText
        }

        Text {
            id: operationTitle

            anchors.left: statusTitle.right
            anchors.leftMargin: 102 * root.gapScale
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("操作") + messager.emptyString
            font.pixelSize: 16
            color: "#333333"
            textFormat: Text.PlainText
        }
    }

    ListView {
        id: roomView

        objectName: "roomView"
        anchors.top: header.bottom
        width: header.width - 20
        height: root.height - header.height - 27
        clip: true
        model: roomList
        currentIndex: -1
        snapMode: ListView.SnapToItem
        boundsBehavior: Flickable.StopAtBounds
        highlightMoveDuration: 0
        highlight: Rectangle { color: "#ebeffb" }
        delegate: Item {
            id: row

            objectName: "roomRow" + index
            width: roomView.width
            height: 37

            Rectangle {
                anchors.fill: parent
                color: model.bCheckedStb ? "#ebeffb" : "transparent"
            }

            MouseArea {
                anchors.fill: parent
                onClicked: roomView.currentIndex = index
            }

            CheckBoxEx {
                objectName: "roomCheck"
                x: allCheck.x
                height: parent.height
                bChecked: model.bCheckedStb
                onClicked: messager.selectStb(index, !model.bCheckedStb)
            }

            Text {
                objectName: "roomNameText"
                x: nameTitle.x
                width: ipTitle.x - 10 - x
                anchors.verticalCenter: parent.verticalCenter
                text: model.roomName
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 16
                color: "#333333"
                textFormat: Text.PlainText
            }

            Text {
                x: ipTitle.x
                anchors.verticalCenter: parent.verticalCenter
                text: model.stbIp
                font.pixelSize: 16
                color: "#333333"
                textFormat: Text.PlainText
            }

            Text {
                x: volumeTitle.x
                anchors.verticalCenter: parent.verticalCenter
                text: model.musicVolume
                font.pixelSize: 16
                color: "#333333"
                textFormat: Text.PlainText
            }

            Text {
                x: typeTitle.x
                anchors.verticalCenter: parent.verticalCenter
                text: model.isServer
                font.pixelSize: 16
                color: "#333333"
                textFormat: Text.PlainText
            }

            Text {
                objectName: "roomStatusText"
                x: statusTitle.x
                anchors.verticalCenter: parent.verticalCenter
                // "" is open without a time limit; a number is minutes left
                text: (model.isCloseRoom === "" ? qsTr("已开")
                       : typeof model.isCloseRoom === "number"
                         ? qsTr("剩 %1 分").arg(model.isCloseRoom)
                         : String(model.isCloseRoom)) + messager.emptyString
                font.pixelSize: 16
                color: "#333333"
                textFormat: Text.PlainText
            }

            Text {
                id: operationLink

                objectName: "operationLink"
                x: operationTitle.x
                anchors.verticalCenter: parent.verticalCenter
                text: " ..."
                font.pixelSize: 22
                font.bold: true
                color: "#1f5fdb"

                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -4
                    cursorShape: Qt.PointingHandCursor
                    onClicked: {
                        // the first click selects the row, the second opens the menu
                        if (roomView.currentIndex === index)
                            root.openRoomMenu(index, model.stbIp, model.roomName,
                                              model.musicVolume, operationLink)
                        else
                            roomView.currentIndex = index
                    }
                }
            }

            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: "#dddddd"
            }
        }
    }

    GridViewSlider {
        objectName: "roomSlider"
        anchors.left: roomView.right
        visible: roomView.contentHeight > roomView.height
        anchors.top: roomView.top
        width: 20
        height: roomView.height
        backWidth: 6
        backHeight: roomView.height
        backColor: "#bebebe"
        handleWidth: 10
        handleHeight: 30
        handleColor: "#1f5fdb"
        max: roomView.contentHeight + 100
        pos: roomView.count === 0 ? 0 : Math.max(0, Math.min(roomView.contentY,
                                                             roomView.contentHeight))
        onSliderPosChanged: {
            var top = Math.max(0, roomView.contentHeight - roomView.height)
            roomView.contentY = Math.max(0, Math.min(sliderPos, top))
        }
    }

    Text {
        id: fireTitle

        // stays inside the panel with a longer (translated) text
        x: Math.min(header.width + 35, root.width - width - 4)
        y: 14
        objectName: "portLabel"
        text: qsTr("火警串口") + messager.emptyString
        font.pixelSize: 14
        color: "#333333"
        textFormat: Text.PlainText
    }

    Rectangle {
        id: portBox

        objectName: "portBox"
        x: fireTitle.x + fireTitle.width / 2 - width / 2
        y: fireTitle.y + fireTitle.height + 8
        width: 90
        height: 26
        color: "#ffffff"
        border.width: 1
        border.color: "#1f5fdb"

        Text {
            id: portText

            objectName: "portText"
            x: 10
            width: dropImage.x - x - 2
            anchors.verticalCenter: parent.verticalCenter
            // "None": no port chosen
            text: serialPort.curPortName === "None" ? qsTr("无串口") + messager.emptyString
                                                    : serialPort.curPortName
            elide: Text.ElideLeft
            font.pixelSize: 14
            color: "#333333"
            textFormat: Text.PlainText
        }

        Image {
            id: dropImage

            objectName: "portDrop"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            source: root.portOpen ? "qrc:/images/moveIn_drop.png" : "qrc:/images/default_drop.png"
        }

        MouseArea {
            anchors.fill: parent
            onClicked: root.togglePortList()
        }
    }

    // answers of the two fire-alarm questions
    QuestionHandler {
        id: startAlarmAnswers

        function onOk() {
            messager.udpStartFireAlarm()
            serialPort.startFireAlarm()
        }
    }

    RectButton {
        id: startAlarmButton

        objectName: "startAlarmButton"
        x: portBox.x
        y: portBox.y + portBox.height + 20
        width: 90
        height: 38
        // raising the alarm: red
        rectColor: "#d0021b"
        enterColor: "#e8283f"
        exitColor: "#d0021b"
        text: root.twoLines(qsTr("发布火警") + messager.emptyString)
        textSize: 14
        onClicked: mainForm.askToAct(qsTr("发布火警？") + messager.emptyString,
                                     qsTr("火警将发往所有包房和火警主机。") + messager.emptyString,
                                     startAlarmAnswers, qsTr("发布火警") + messager.emptyString,
                                     true)
    }

    RectButton {
        id: stopAlarmButton

        objectName: "stopAlarmButton"
        x: portBox.x
        y: startAlarmButton.y + startAlarmButton.height + 10
        width: 90
        height: 38
        rectColor: "#ffffff"
        enterColor: "#ffe5e5"
        exitColor: "#ffffff"
        borderWidth: 1
        borderColor: "#d0021b"
        textColor: "#d0021b"
        text: root.twoLines(qsTr("解除火警") + messager.emptyString)
        textSize: 14
        // takes the log-in password
        onClicked: mainForm.askToEndFireAlarm()
    }
}
