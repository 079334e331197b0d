import QtQuick 2.15

// The floor staff's phones: a pairing QR code for a named phone, the code
// in text, the paired phones with their revocation (asked first), and over
// plain HTTP the warning that the staff Wi-Fi must be closed to guests.
PopupDialog {
    id: root

    property string pairingUrl: ""
    property string pairingCode: ""
    property string pairingError: ""
    property string revoking: ""

    function makeCode() {
        var answer = phones.newPairing(nameInput.text)
        if (answer.error !== undefined) {
            pairingError = answer.error
            pairingUrl = ""
            pairingCode = ""
        } else {
            pairingError = ""
            pairingUrl = answer.url
            pairingCode = answer.code
        }
    }

    dlgWidth: 640
    dlgHeight: 520
    dlgRadius: 6

    onVisibleChanged: {
        if (!visible) {
            pairingUrl = ""
            pairingCode = ""
            pairingError = ""
            revoking = ""
        }
    }

    Item {
        anchors.fill: root.dlgStand

        Image {
            objectName: "phonesClose"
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
            text: qsTr("手机") + messager.emptyString
            font.pixelSize: 18
            font.bold: true
            color: "#333333"
        }

        Text {
            id: warning

            objectName: "phonesWarning"
            x: 22
            anchors.top: title.bottom
            anchors.topMargin: 8
            width: parent.width - 44
            visible: phones.running && !phones.https
            wrapMode: Text.WordWrap
            text: qsTr("未使用 HTTPS：员工 Wi-Fi 必须对客人关闭，否则他人可从开放的网络上截获手机的令牌。")
                  + messager.emptyString
            font.pixelSize: 13
            color: "#c0392b"
        }

        Text {
            id: status

            objectName: "phonesStatus"
            x: 22
            anchors.top: title.bottom
            anchors.topMargin: 8
            width: parent.width - 44
            visible: !phones.running
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            text: phones.status + messager.emptyString
            font.pixelSize: 13
            color: "#c0392b"
        }

        Row {
            id: pairRow

            x: 22
            y: 94
            spacing: 8

            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("手机名称：") + messager.emptyString
                font.pixelSize: 14
                color: "#333333"
            }

            Rectangle {
                width: 180
                height: 34
                radius: 3
                color: "#ffffff"
                border.width: 1
                border.color: nameInput.activeFocus ? "#1f5fdb" : "#bbbbbb"

                TextInput {
                    id: nameInput

                    objectName: "phoneNameInput"
                    anchors.fill: parent
                    anchors.leftMargin: 8
                    anchors.rightMargin: 8
                    verticalAlignment: TextInput.AlignVCenter
                    maximumLength: 32
                    clip: true
                    selectByMouse: true
                    font.pixelSize: 14
                    color: "#333333"
                    onAccepted: root.makeCode()
                }
            }

            RectButton {
                objectName: "phonePairButton"
                width: Math.max(130, textWidth + 24)
                height: 34
                rectRadius: 3
                enabled: phones.running && nameInput.text.trim() !== ""
                text: qsTr("生成配对码") + messager.emptyString
                textSize: 14
                onClicked: root.makeCode()
            }
        }

        // the quiet zone a scanner needs around the code
        Rectangle {
            anchors.fill: qrImage
            anchors.margins: -10
            visible: qrImage.visible
            color: "#ffffff"
        }

        Image {
            id: qrImage

            objectName: "phoneQr"
            x: 32
            y: 144
            width: 170
            height: 170
            smooth: false
            visible: root.pairingUrl !== ""
            source: root.pairingUrl === "" ? "" : "image://QrImage/" + encodeURIComponent(root.pairingUrl)
        }

        Column {
            anchors.left: qrImage.right
            anchors.leftMargin: 16
            y: 140
            width: parent.width - x - 22
            spacing: 6

            Text {
                width: parent.width
                visible: root.pairingUrl !== ""
                wrapMode: Text.WordWrap
                text: qsTr("用手机扫描二维码，10 分钟内有效，只能配对一部手机。配对码：")
                      + messager.emptyString
                font.pixelSize: 13
                color: "#333333"
            }

            Text {
                objectName: "phoneCode"
                width: parent.width
                visible: root.pairingUrl !== ""
                textFormat: Text.PlainText
                text: root.pairingCode
                font.pixelSize: 20
                font.family: "monospace"
                font.bold: true
                color: "#1f3b63"
            }

            Text {
                objectName: "phoneUrl"
                width: parent.width
                visible: root.pairingUrl !== ""
                textFormat: Text.PlainText
                wrapMode: Text.WrapAnywhere
                text: root.pairingUrl
                font.pixelSize: 12
                color: "#666666"
            }

            Text {
                objectName: "phonePairError"
                width: parent.width
                visible: root.pairingError !== ""
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                text: root.pairingError
                font.pixelSize: 13
                color: "#c0392b"
            }
        }

        Text {
            id: listTitle

            x: 22
            y: 336
            text: qsTr("已配对的手机") + messager.emptyString + " (" + phones.phones.length + ")"
            font.pixelSize: 14
            font.bold: true
            color: "#333333"
        }

        ListView {
            id: phoneList

            objectName: "phoneList"
            x: 22
            anchors.top: listTitle.bottom
            anchors.topMargin: 6
            width: parent.width - 44
            height: parent.height - y - 16
            clip: true
            model: phones.phones

            delegate: Rectangle {
                width: phoneList.width
                height: 36
                color: index % 2 ? "#f6f8fb" : "#ffffff"

                Text {
                    x: 8
                    width: 150
                    anchors.verticalCenter: parent.verticalCenter
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                    text: modelData.name
                    font.pixelSize: 14
                    color: "#333333"
                }

                Text {
                    x: 166
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("配对于 %1，最近在线 %2").arg(modelData.pairedAt)
                          .arg(modelData.lastSeen === "" ? "-" : modelData.lastSeen)
                          + messager.emptyString
                    font.pixelSize: 12
                    color: "#666666"
                }

                RectButton {
                    objectName: "revoke_" + modelData.name
                    anchors.right: parent.right
                    anchors.rightMargin: root.revoking === modelData.name ? 76 : 4
                    anchors.verticalCenter: parent.verticalCenter
                    width: root.revoking === modelData.name ? 90 : 64
                    height: 28
                    rectRadius: 3
                    text: (root.revoking === modelData.name ? qsTr("确定解除配对") : qsTr("解除配对"))
                          + messager.emptyString
                    textSize: 13
                    onClicked: {
                        if (root.revoking === modelData.name) {
                            root.revoking = ""
                            phones.revoke(modelData.name)
                        } else {
                            root.revoking = modelData.name
                        }
                    }
                }

                RectButton {
                    objectName: "revokeCancel_" + modelData.name
                    anchors.right: parent.right
                    anchors.rightMargin: 4
                    anchors.verticalCenter: parent.verticalCenter
                    visible: root.revoking === modelData.name
                    width: 64
                    height: 28
                    rectRadius: 3
                    text: qsTr("取消") + messager.emptyString
                    textSize: 13
                    onClicked: root.revoking = ""
                }
            }
        }
    }
}
