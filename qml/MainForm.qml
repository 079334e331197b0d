import QtQuick 2.15
import vod.dravetti.CModel 1.0

// Fills the window: the log-in page, the navigation frame, the quit button,
// the shared models and dialogs the pages use by name, and the timers that
// refresh the models.
Rectangle {
    id: mainForm

    property Item pageActived: homePage
    // The navigation frame with its pages, or null until it is made: right
    // after the window's first frame (the log-in page does not wait for
    // pages it does not show), or at once by whoever needs it first.
    readonly property Item navigateBar: navigationLoader.item

    function makeNavigation() {
        navigationLoader.active = true
        return navigationLoader.item
    }

    // Every page and dialog made at once, for the tests and tools that find
    // them by name; the program makes each when it is first needed.
    function makeAllPages() {
        var dialogs = [dlgCombo, dlgRoomStatus, dlgCopyrightpayment, dlgModifyRoomName,
                       dlgModifyMessage, dlgTuner, comboLanguge, dlgRoomScreen, dlgPhones,
                       dlgChain, dlgQuestionBox, dlgMessageEx]
        for (var i = 0; i < dialogs.length; ++i)
            dialogs[i].make()
        makeNavigation().makeAllPages()
    }

    function showOtherPage(page) {
        if (pageActived && pageActived !== page)
            pageActived.hide()
        page.show()
        pageActived = page
    }

    // mode "QuestionBox": OK and Cancel; "MessageBox": OK only (handler null).
    function showTipMsg(strTitle, strTip, msgHandler, mode) {
        var box = dlgQuestionBox.make()
        box.textTitle = strTitle
        box.textTip = strTip
        box.msgHandler = msgHandler
        box.setMode(mode)
        box.show()
    }

    // A question whose title names the act and whose OK button carries it
    // ("关机" in red for an act that cannot be undone).
    function askToAct(strTitle, strTip, msgHandler, strAct, bDestructive) {
        showTipMsg(strTitle, strTip, msgHandler, "QuestionBox")
        dlgQuestionBox.item.okName = strAct
        dlgQuestionBox.item.destructive = bDestructive === true
    }

    function speakStop() {
        // repeats the current announcement
        messager.onSpeakStop()
    }

    // The dialog drawn on top of all others that are up, or null: the
    // main form's own dialogs lie over the navigation frame's.
    function topDialog() {
        var layers = navigateBar ? [mainForm, navigateBar] : [mainForm]
        for (var l = 0; l < layers.length; ++l) {
            var items = layers[l].children
            for (var i = items.length - 1; i >= 0; --i) {
                var item = items[i]
                // a dialog made on demand lies in its place
                if (typeof item.make === "function")
                    item = item.item
                if (item && item !== navigateBar && item !== homePage && item.state === "show"
                        && typeof item.hide === "function")
                    return item
            }
        }
        return null
    }

    // Escape closes the top dialog as its Cancel would.
    function closeTopDialog() {
        var dialog = topDialog()
        if (!dialog)
            return false
        if (typeof dialog.answer === "function")
            dialog.answer("cancel")
        else
            dialog.hide()
        return true
    }

    objectName: "mainForm"
    color: "#dddddd"
    focus: true

    Keys.onEscapePressed: closeTopDialog()
    Keys.onReturnPressed: {
        if (!topDialog() && homePage.state === "show")
            homePage.logIn()
    }
    Keys.onEnterPressed: {
        if (!topDialog() && homePage.state === "show")
            homePage.logIn()
    }

    Component.onCompleted: {
        messager.sendDlgTip.connect(function(title, tip) {
            mainForm.showTipMsg(title, tip, null, "MessageBox")
        })
        messager.updateMsgData()
        messager.updateAreaData()
        speakStop()
        homePage.show()
    }

    ListModelMessage { id: messageList }
    ListModelRoom { id: roomList }
    ListModelArea { id: areaList }
    ListModelHouse { id: houseList }
    ListModelSerialPort { id: serialList }
    ListModelServer { id: serverList }

    Timer {
        interval: 3000
        repeat: true
        running: true
        onTriggered: messager.updateMsgData()
    }

    Timer {
        interval: 500
        repeat: true
        running: true
        onTriggered: messager.updateAreaData()
    }

    Timer {
        interval: 6000
        repeat: true
        running: true
        onTriggered: mainForm.speakStop()
    }

    HomePage {
        id: homePage

        objectName: "homePage"
        anchors.fill: parent
    }

    Loader {
        id: navigationLoader

        anchors.fill: parent
        active: false

        sourceComponent: Component {
            NavigateBar {
                objectName: "navigateBar"
            }
        }
    }

    // answers of the quit question
    QuestionHandler {
        id: quitAnswers

        function onOk() {
            Qt.quit()
        }
    }

    RectButton {
        id: quitButton

        objectName: "quitButton"
        anchors.right: parent.right
        anchors.rightMargin: 58
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 35
        width: 90
        height: 38
        rectRadius: 3
        rectColor: "#ff3710"
        enterColor: "#ff5433"
        exitColor: "#ff3710"
        text: qsTr("退出") + messager.emptyString
        textSize: 16
        onClicked: {
            mainForm.forceActiveFocus()
            mainForm.askToAct(qsTr("退出页面") + messager.emptyString,
                              qsTr("当前打开页面，确定全部退出吗？") + messager.emptyString,
                              quitAnswers, qsTr("退出") + messager.emptyString, false)
        }
    }

    // above the pages, under the dialogs
    FireAlarmBar {
        id: fireAlarmBar

        x: navigateBar && navigateBar.visible ? navigateBar.headerFreeLeft : 24
        y: 20
        width: (navigateBar && navigateBar.visible ? navigateBar.headerFreeRight
                                                   : mainForm.width - 24) - x
    }

    SaveFailedBar {
        x: fireAlarmBar.x
        y: fireAlarmBar.visible ? fireAlarmBar.y + fireAlarmBar.height + 4 : fireAlarmBar.y
        width: fireAlarmBar.width
    }

    // The dialogs, each made when it first opens (make()); "item" is the
    // dialog once made, or null.
    OnDemand {
        id: dlgCombo

        component: Component {
            ComboDialog { objectName: "dlgCombo" }
        }
    }

    OnDemand {
        id: dlgRoomStatus

        component: Component {
            RoomStatusDialog { objectName: "dlgRoomStatus" }
        }
    }

    OnDemand {
        id: dlgCopyrightpayment

        component: Component {
            CopyrightpaymentDialog { objectName: "dlgCopyrightpayment" }
        }
    }

    OnDemand {
        id: dlgModifyRoomName

        component: Component {
            ModifyRoomNameDialog { objectName: "dlgModifyRoomName" }
        }
    }

    OnDemand {
        id: dlgModifyMessage

        component: Component {
            ModifyMessageDialog { objectName: "dlgModifyMessage" }
        }
    }

    OnDemand {
        id: dlgTuner

        component: Component {
            TunerDialog { objectName: "dlgTuner" }
        }
    }

    OnDemand {
        id: comboLanguge

        component: Component {
            SetLanguage { objectName: "comboLanguge" }
        }
    }

    OnDemand {
        id: dlgRoomScreen

        component: Component {
            RoomScreenDialog { objectName: "dlgRoomScreen" }
        }
    }

    OnDemand {
        id: dlgPhones

        component: Component {
            PhonesDialog { objectName: "dlgPhones" }
        }
    }

    OnDemand {
        id: dlgChain

        component: Component {
            ChainDialog { objectName: "dlgChain" }
        }
    }

    OnDemand {
        id: dlgQuestionBox

        component: Component {
            QuestionBoxDialog { objectName: "dlgQuestionBox" }
        }
    }

    OnDemand {
        id: dlgMessageEx

        component: Component {
            MessageDialogEx { objectName: "dlgMessageEx" }
        }
    }
}
