import QtQuick 2.15
import QtQuick.Controls 2.15

// Sets one room's music volume (0 to 100); with other rooms selected in the
// room list it asks whether they get the volume too.
PopupDialog {
    id: root

    property int nIndex: -1
    property string strIp: ""
    property int nVolume: 0
    property alias value: volumeSlider.value

    function step(delta) {
        volumeSlider.value = Math.max(0, Math.min(100, Math.round(volumeSlider.value) + delta))
    }

    function send() {
        hide()
        var volume = String(Math.round(volumeSlider.value))
        if (dlgRoomStatus.item.othersSelected(nIndex))
            volumeQuestion.ask(volume)
        else
            messager.modifyStbParam(nIndex, "musicVolume", volume, strIp, false)
    }

    // wider where the send button's label is (English), clear of the close
    // button
    dlgWidth: Math.max(498, sendVolumeButton.x + sendVolumeButton.width + 40)
    dlgHeight: 120
    dlgRadius: 6

    onVisibleChanged: {
        if (visible)
            volumeSlider.value = Math.max(0, Math.min(100, nVolume))
    }

    // 是: the selected rooms too; 否: this room only; 取消: nothing.
    QuestionHandler {
        id: volumeQuestion

        property string volume: ""
        property int index: -1
        property string ip: ""

        function ask(strVolume) {
            volume = strVolume
            index = root.nIndex
            ip = root.strIp
            mainForm.showTipMsg(qsTr("应用到其他包房？") + messager.emptyString,
                                qsTr("对其他已选包房也执行此操作吗？") + messager.emptyString,
                                volumeQuestion, "QuestionBoxEx")
            dlgQuestionBox.item.setButtonName(qsTr("是") + messager.emptyString,
                                         qsTr("取消") + messager.emptyString)
        }

        function onOk() {
            messager.modifyStbParam(index, "musicVolume", volume, ip, true)
        }

        function onNo() {
            messager.modifyStbParam(index, "musicVolume", volume, ip, false)
        }
    }

    Item {
        anchors.fill: root.dlgStand

        Image {
            objectName: "tunerClose"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 6
            source: "qrc:/images/cancel_state.png"

            MouseArea {
                anchors.fill: parent
                onClicked: root.hide()
            }
        }

        ImageButton {
            id: minusButton

            objectName: "volumeMinus"
            x: 18
            y: 34
            isHoldingButton: true
            imgSource: pressBtn ? "qrc:/images/moveIn_decreaseVolume.png"
                                : "qrc:/images/decreaseVolume02.png"
            onClicked: root.step(-1)
        }

        Slider {
            id: volumeSlider

            objectName: "volumeSlider"
            anchors.left: minusButton.right
            anchors.leftMargin: 8
            anchors.verticalCenter: minusButton.verticalCenter
            width: 260
            from: 0
            to: 100
            stepSize: 1
            snapMode: Slider.SnapAlways
        }

        ImageButton {
            id: plusButton

            objectName: "volumePlus"
            anchors.left: volumeSlider.right
            anchors.leftMargin: 8
            anchors.verticalCenter: minusButton.verticalCenter
            isHoldingButton: true
            imgSource: pressBtn ? "qrc:/images/moveIn_increaseVolume.png"
                                : "qrc:/images/increaseVolume02.png"
            onClicked: root.step(1)
        }

        Text {
            objectName: "volumeValue"
            anchors.horizontalCenter: volumeSlider.horizontalCenter
            anchors.top: volumeSlider.bottom
            anchors.topMargin: 4
            text: Math.round(volumeSlider.value)
            font.pixelSize: 16
            color: "#1f5fdb"
        }

        RectButton {
            id: sendVolumeButton

            objectName: "sendVolumeButton"
            anchors.left: plusButton.right
            anchors.leftMargin: 14
            anchors.verticalCenter: minusButton.verticalCenter
            width: Math.max(96, textWidth + 16)
            height: 36
            rectRadius: 3
            text: qsTr("调节音量") + messager.emptyString
            textSize: 15
            onClicked: root.send()
        }
    }
}
