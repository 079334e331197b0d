import QtQuick 2.15
import QtQuick.Controls 2.15

// The log-in page: password field with an on-screen keypad and the log-in
// button. A right password opens the navigation frame.
FadePage {
    id: homePage

    property alias password: passwordInput.text
    property alias keypadShown: keypad.visible

    // A check under way: the log-in button turns for a spinner.
    property bool checking: false

    // The password is checked off the window's thread (a stored digest may
    // take up to a second); the answer comes in onLoginChecked.
    function logIn() {
        if (checking)
            return
        checking = true
        messager.startLoginCheck(passwordInput.text)
    }

    function loginAnswered(ok) {
        checking = false
        if (ok) {
            mainForm.showOtherPage(mainForm.makeNavigation())
            keypad.visible = false
            mainForm.forceActiveFocus()
        } else {
            // the box takes the keyboard and gives it back to the field
            mainForm.showTipMsg(qsTr("提示") + messager.emptyString,
                                qsTr("密码错误") + messager.emptyString, null, "MessageBox")
        }
    }

    function keyOrBackspace() {
        if (!keypad.visible)
            keypad.visible = true
        else
            passwordInput.remove(passwordInput.length - 1, passwordInput.length)
    }

    // The password field takes the keyboard whenever the page comes up.
    onStateChanged: {
        if (state === "show")
            passwordInput.forceActiveFocus()
    }

    Connections {
        target: messager

        // (only the answer to this page's own check)
        function onLoginChecked(ok) {
            if (homePage.checking)
                homePage.loginAnswered(ok)
        }
    }

    // ... and again when a box over it has closed
    Connections {
        target: mainForm

        function onActiveFocusChanged() {
            if (mainForm.activeFocus && homePage.state === "show" && !mainForm.topDialog())
                passwordInput.forceActiveFocus()
        }
    }

    // A whole window of pixels (3.5 MB decoded): held only while the page
    // is up, not behind the board all night.
    Image {
        anchors.fill: parent
        source: homePage.visible ? "qrc:/images/background.png" : ""
        fillMode: Image.PreserveAspectCrop

        MouseArea {
            anchors.fill: parent
            onClicked: keypad.visible = false
        }
    }

    Rectangle {
        id: loginBox

        anchors.centerIn: parent
        width: 336
        height: 244 + (damagedText.visible ? damagedText.height + 8 : 0)
        color: "#ffffff"
        radius: 4

        Image {
            id: logo

            x: 35
            y: 18
            source: "qrc:/images/Login_Logo.png"
        }

        Text {
            anchors.left: logo.right
            anchors.leftMargin: 12
            anchors.bottom: logo.bottom
            text: qsTr("消息管理器") + messager.emptyString
            font.pixelSize: 20
            color: "#1f5fdb"
        }

        Rectangle {
            id: passwordField

            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: loginButton.top
            anchors.bottomMargin: 16 + (damagedText.visible ? damagedText.height + 8 : 0)
            width: 238
            height: 48
            radius: 3
            border.width: 1
            border.color: "#1f5fdb"
            color: "#ffffff"

            Image {
                x: 4
                anchors.verticalCenter: parent.verticalCenter
                source: "qrc:/images/passwordIcon.png"
            }

            TextInput {
                id: passwordInput

                objectName: "passwordInput"
                anchors.fill: parent
                anchors.leftMargin: 40
                anchors.rightMargin: 40
                echoMode: TextInput.Password
                passwordCharacter: "•"
                font.pixelSize: 18
                color: "#1f5fdb"
                selectionColor: "#1f5fdb"
                selectedTextColor: "#ffffff"
                horizontalAlignment: TextInput.AlignHCenter
                verticalAlignment: TextInput.AlignVCenter
                selectByMouse: true
                clip: true
                onAccepted: homePage.logIn()
            }

            Image {
                id: keyImage

                objectName: "keyImage"
                anchors.right: parent.right
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                source: keypad.visible ? "qrc:/images/backspace.png" : "qrc:/images/key.png"
            }

            MouseArea {
                objectName: "keyArea"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 60
                height: 48
                onClicked: homePage.keyOrBackspace()
            }
        }

        // Told while the settings file could not be read and factory
        // settings (the factory password among them) are in use.
        Text {
            id: damagedText

            objectName: "settingsDamagedText"
            anchors.top: passwordField.bottom
            anchors.topMargin: 8
            anchors.horizontalCenter: parent.horizontalCenter
            width: passwordField.width
            visible: messager.settingsDamaged
            text: qsTr("设置文件已损坏，已另存为 korvella.conf.unreadable，当前使用出厂设置")
                  + messager.emptyString
            textFormat: Text.PlainText
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            font.pixelSize: 12
            color: "#ff3710"
        }

        RectButton {
            id: loginButton

            objectName: "loginButton"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 20
            width: 238
            height: 48
            rectRadius: 3
            text: homePage.checking ? "" : qsTr("登录") + messager.emptyString
            textSize: 20
            onClicked: homePage.logIn()

            BusyIndicator {
                objectName: "loginSpinner"
                anchors.centerIn: parent
                width: 36
                height: 36
                running: homePage.checking
                visible: running
            }
        }
    }

    Rectangle {
        id: keypad

        readonly property int rows: 2
        readonly property int columns: 5

        objectName: "keypad"
        anchors.left: loginBox.right
        anchors.leftMargin: 30
        y: loginBox.y + 110
        width: columns * (48 + 7) + 20
        height: rows * (48 + 7) + 20
        visible: false
        color: "#b80A1724"
        radius: 20
        border.width: 1.2
        border.color: "#86BDEB"

        MouseArea {
            // keeps clicks between the keys from reaching the background
            anchors.fill: parent
        }

        Grid {
            anchors.centerIn: parent
            rows: keypad.rows
            columns: keypad.columns
            spacing: 7

            Repeater {
                model: ["1", "2", "3", "4", "5", "6", "7", "8", "9", "0"]

                KeyButton {
                    objectName: "key" + modelData
                    width: 48
                    height: 42
                    recRadius: 8
                    recColor: "#0f2238"
                    recColorBor: "#4d86BDEB"
                    text: modelData
                    textSize: 18
                    onClicked: passwordInput.insert(passwordInput.length, modelData)
                }
            }
        }
    }

    Text {
        objectName: "versionText"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 36
        text: qsTr("Hasmeer消息管理器 ") + messager.emptyString + messager.softVersion()
        font.pixelSize: 14
        color: "#ffffff"
    }
}
