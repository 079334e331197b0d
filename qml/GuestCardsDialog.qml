import QtQuick 2.15

// The rooms' guest cards: the rooms to choose, new cards for them in a PDF
// (each voids the room's older card, so it asks first) that opens at once,
// and a room's card revoked (asked first).
PopupDialog {
    id: root

    property var chosen: ({})
    property int chosenCount: 0
    property bool confirming: false
    property string revoking: ""
    property string resultPath: ""
    property string resultError: ""

    function toggle(account) {
        var c = chosen
        if (c[account])
            delete c[account]
        else
            c[account] = true
        chosen = c
        chosenCount = Object.keys(c).length
    }

    function chooseAll(all) {
        var c = {}
        if (all) {
            var rooms = guests.rooms
            for (var i = 0; i < rooms.length; ++i)
                c[rooms[i].account] = true
        }
        chosen = c
        chosenCount = Object.keys(c).length
    }

    function makeCards() {
        confirming = false
        var answer = guests.makeCards(Object.keys(chosen), guests.suggestedPdfPath())
        if (answer.error !== undefined) {
            resultError = answer.error
            resultPath = ""
        } else {
            resultError = ""
            resultPath = answer.path
            guests.openFile(answer.path)
        }
    }

    // nothing chosen: nothing to ask about
    onChosenCountChanged: {
        if (chosenCount === 0)
            confirming = false
    }

    dlgWidth: 640
    dlgHeight: 540
    dlgRadius: 6

    onVisibleChanged: {
        if (!visible) {
            confirming = false
            revoking = ""
            resultPath = ""
            resultError = ""
            chooseAll(false)
        }
    }

    Item {
        anchors.fill: root.dlgStand

        Image {
            objectName: "guestCardsClose"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 6
            source: "qrc:/images/cancel_state.png"

            MouseArea {
                anchors.fill: parent
                onClicked: root.hide()
            }
        }

        Text {
            id: title

            x: 22
            y: 16
            text: qsTr("客人呼叫卡片") + messager.emptyString
            font.pixelSize: 18
            font.bold: true
            color: "#333333"
        }

        Text {
            id: explain

            objectName: "guestCardsStatus"
            x: 22
            anchors.top: title.bottom
            anchors.topMargin: 8
            width: parent.width - 44
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            text: guests.running
                  ? qsTr("客人扫描桌上的卡片即可用自己的手机呼叫服务。新卡片会使该包房的旧卡片失效。")
                    + messager.emptyString
                  : guests.status + messager.emptyString
            font.pixelSize: 13
            color: guests.running ? "#555555" : "#c0392b"
        }

        Row {
            id: headRow

            x: 22
            anchors.top: explain.bottom
            anchors.topMargin: 12
            spacing: 8

            RectButton {
                objectName: "guestChooseAll"
                width: Math.max(80, textWidth + 20)
                height: 30
                rectRadius: 3
                text: (root.chosenCount > 0 ? qsTr("全不选") : qsTr("全选")) + messager.emptyString
                textSize: 13
                onClicked: root.chooseAll(root.chosenCount === 0)
            }

            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("已选 %1 个包房").arg(root.chosenCount) + messager.emptyString
                font.pixelSize: 13
                color: "#555555"
            }
        }

        ListView {
            id: roomList

            objectName: "guestRoomList"
            x: 22
            anchors.top: headRow.bottom
            anchors.topMargin: 8
            width: parent.width - 44
            anchors.bottom: footer.top
            anchors.bottomMargin: 8
            clip: true
            model: guests.rooms

            delegate: Rectangle {
                width: roomList.width
                height: 34
                color: root.chosen[modelData.account] ? "#e6efff" : (index % 2 ? "#f6f8fb" : "#ffffff")

                MouseArea {
                    anchors.fill: parent
                    onClicked: root.toggle(modelData.account)
                }

                Rectangle {
                    x: 8
                    anchors.verticalCenter: parent.verticalCenter
                    width: 16
                    height: 16
                    radius: 2
                    border.width: 1
                    border.color: "#888888"
                    color: root.chosen[modelData.account] ? "#1f5fdb" : "#ffffff"
                }

                Text {
                    x: 34
                    width: 170
                    anchors.verticalCenter: parent.verticalCenter
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                    text: modelData.name
                    font.pixelSize: 14
                    color: "#333333"
                }

                Text {
                    x: 210
                    width: 180
                    anchors.verticalCenter: parent.verticalCenter
                    elide: Text.ElideRight
                    text: (modelData.card === "" ? qsTr("没有卡片") : qsTr("卡片制作于 %1").arg(modelData.card))
                          + messager.emptyString
                    font.pixelSize: 12
                    color: "#666666"
                }

                RectButton {
                    objectName: "guestRevoke_" + modelData.account
                    anchors.right: parent.right
                    anchors.rightMargin: root.revoking === modelData.account ? 76 : 4
                    anchors.verticalCenter: parent.verticalCenter
                    visible: modelData.card !== ""
                    width: root.revoking === modelData.account ? 90 : 64
                    height: 26
                    rectRadius: 3
                    // voiding cannot be undone: red once it asks
                    rectColor: root.revoking === modelData.account ? "#d0021b" : "#1f5fdb"
                    enterColor: root.revoking === modelData.account ? "#e8283f" : "#1b77ff"
                    exitColor: rectColor
                    text: (root.revoking === modelData.account ? qsTr("确定作废") : qsTr("作废"))
                          + messager.emptyString
                    textSize: 13
                    onClicked: {
                        if (root.revoking === modelData.account) {
                            root.revoking = ""
                            guests.revoke(modelData.account)
                        } else {
                            root.revoking = modelData.account
                        }
                    }
                }

                RectButton {
                    anchors.right: parent.right
                    anchors.rightMargin: 4
                    anchors.verticalCenter: parent.verticalCenter
                    visible: root.revoking === modelData.account
                    width: 64
                    height: 26
                    rectRadius: 3
                    text: qsTr("取消") + messager.emptyString
                    textSize: 13
                    onClicked: root.revoking = ""
                }
            }
        }

        Column {
            id: footer

            x: 22
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 14
            width: parent.width - 44
            spacing: 8

            Text {
                objectName: "guestCardsResult"
                width: parent.width
                visible: root.resultPath !== "" || root.resultError !== ""
                wrapMode: Text.WrapAnywhere
                textFormat: Text.PlainText
                text: root.resultError !== "" ? root.resultError
                                              : qsTr("卡片已保存：") + messager.emptyString + root.resultPath
                font.pixelSize: 12
                color: root.resultError !== "" ? "#c0392b" : "#2f6e3a"
            }

            Row {
                spacing: 8

                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: root.confirming
                    // beside the buttons, in two lines when it must
                    width: Math.min(implicitWidth,
                                    footer.width - makeButton.width - cancelButton.width - 16)
                    wrapMode: Text.WordWrap
                    text: qsTr("为 %1 个包房制作新卡片？旧卡片将失效。").arg(root.chosenCount)
                          + messager.emptyString
                    font.pixelSize: 13
                    color: "#c0392b"
                }

                RectButton {
                    id: makeButton

                    objectName: "guestMakeCards"
                    width: Math.max(130, textWidth + 24)
                    height: 32
                    rectRadius: 3
                    // new cards void the older ones: red once it asks
                    rectColor: root.confirming ? "#d0021b" : "#1f5fdb"
                    enterColor: root.confirming ? "#e8283f" : "#1b77ff"
                    exitColor: rectColor
                    enabled: guests.running && root.chosenCount > 0
                    text: (root.confirming ? qsTr("确定制作") : qsTr("制作卡片 (PDF)")) + messager.emptyString
                    textSize: 14
                    onClicked: {
                        if (root.confirming)
                            root.makeCards()
                        else
                            root.confirming = true
                    }
                }

                RectButton {
                    id: cancelButton

                    objectName: "guestMakeCancel"
                    visible: root.confirming
                    width: 72
                    height: 32
                    rectRadius: 3
                    text: qsTr("取消") + messager.emptyString
                    textSize: 14
                    onClicked: root.confirming = false
                }
            }
        }
    }
}
