import QtQuick 2.15

// Shows a room's copyright-fee payment text as a QR code. Closes by itself
// (autoHide) when the room reports that it has paid.
PopupDialog {
    id: root

    property string qrCode: ""
    property var account: 0
    property int roomState: 0
    property string roomName: ""
    property string stbIp: ""
    property int payStatus: 0
    property int cprtSigned: 0

    function setQrCodeMessage(strQrCode, nAccount, nRoomState, strRoomName, strIp, nPayStatus,
                              nSigned) {
        qrCode = strQrCode
        account = nAccount
        roomState = nRoomState
        roomName = strRoomName
        stbIp = strIp
        payStatus = nPayStatus
        cprtSigned = nSigned
    }

    function sameAccount(nAccount) {
        return Number(nAccount) === Number(account) && Number(account) !== 0
    }

    function autoHide(nAccount) {
        if (!sameAccount(nAccount))
            return
        // only a dialog that is up is hidden (hide() also takes the focus)
        if (state === "show")
            hide()
        account = 0
    }

    function updateQrCode(nAccount, strQrCode) {
        if (sameAccount(nAccount))
            qrCode = strQrCode
    }

    dlgWidth: 370
    dlgHeight: 407
    dlgRadius: 6
    verticalCenterOffset: -35

    Item {
        anchors.fill: root.dlgStand

        Text {
            objectName: "payTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            y: 24
            width: parent.width - 40
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            text: qsTr("房号：") + messager.emptyString + root.roomName
            textFormat: Text.PlainText
            font.pixelSize: 24
            color: "#333333"
        }

        Text {
            objectName: "payAccount"
            anchors.horizontalCenter: parent.horizontalCenter
            y: 54
            text: qsTr("账号：%1").arg(root.account) + messager.emptyString
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: "#666666"
        }

        Rectangle {
            id: qrBox

            objectName: "qrBox"
            anchors.horizontalCenter: parent.horizontalCenter
            y: 74
            width: 200
            height: 200
            radius: 8
            color: "#ffffff"

            Image {
                id: qrImage

                objectName: "qrImage"
                anchors.centerIn: parent
                width: 178
                height: 178
                cache: false
                smooth: false
                mipmap: false
                fillMode: Image.Stretch
                // percent-encoded, so that "%", "\\", "#" or "?" reach the provider as they are
                source: root.qrCode === "" ? "" : "image://QrImage/" + encodeURIComponent(root.qrCode)
            }
        }

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: qrBox.bottom
            anchors.topMargin: 16
            text: qsTr("扫描上方二维码完成支付") + messager.emptyString
            font.pixelSize: 16
            color: "#555555"
        }

        ImageButton {
            objectName: "qrCodeCancel"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 22
            imgSource: "qrc:/newImage/qrCodeCancel.png"
            onClicked: root.hide()
        }
    }
}
