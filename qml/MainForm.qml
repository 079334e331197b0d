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
        if (!navigationLoader.item)
            navigationLoader.setSource("NavigateBar.qml", { objectName: "navigateBar" })
        return navigationLoader.item
    }

    // Every page and dialog made at once, for the tests and tools that find
    // them by name; the program makes each when it is first needed.
    function makeAllPages() {
        var dialogs = [dlgCombo, dlgRoomStatus, dlgCopyrightpayment, dlgModifyRoomName,
                       dlgModifyMessage, dlgTuner, comboLanguge, dlgRoomScreen, dlgPhones,
                       dlgGuestCards, dlgChain, dlgQuestionBox, dlgMessageEx]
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

    // Ending a fire alarm takes the log-in password, wherever it is asked.
    function askToEndFireAlarm() {
        fireAlarmLayer.askToEnd()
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
        if (!topDialog() && homePage.state === "show" && !fireAlarmLayer.askingPassword)
            homePage.logIn()
    }
    Keys.onEnterPressed: {
        if (!topDialog() && homePage.state === "show" && !fireAlarmLayer.askingPassword)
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

    // its document is loaded when it is made
    Loader {
        id: navigationLoader

        anchors.fill: parent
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
            mainForm.askToAct(qsTr("退出消息管理器？") + messager.emptyString,
                              qsTr("退出后不再播报呼叫，定时锁房也不会发送，直到重新启动本程序。") + messager.emptyString,
                              quitAnswers, qsTr("退出") + messager.emptyString, false)
        }
    }

    SaveFailedBar {
        x: navigateBar && navigateBar.visible ? navigateBar.headerFreeLeft : 24
        // below the fire alarm's bar while it shows
        y: fireAlarmLayer.active ? 104 : 20
        width: (navigateBar && navigateBar.visible ? navigateBar.headerFreeRight
                                                   : mainForm.width - 24) - x
    }

    // above the pages, under the dialogs
    FireAlarmLayer {
        id: fireAlarmLayer

        anchors.fill: parent
        barLeft: navigateBar && navigateBar.visible ? navigateBar.headerLeft : 0
    }

    // The dialogs, each made when it first opens (make()); "item" is the
    // dialog once made, or null.
    OnDemand {
        id: dlgCombo

        source: "ComboDialog.qml"
        name: "dlgCombo"
    }

    OnDemand {
        id: dlgRoomStatus

        source: "RoomStatusDialog.qml"
        name: "dlgRoomStatus"
    }

    OnDemand {
        id: dlgCopyrightpayment

        source: "CopyrightpaymentDialog.qml"
        name: "dlgCopyrightpayment"
    }

    OnDemand {
        id: dlgModifyRoomName

        source: "ModifyRoomNameDialog.qml"
        name: "dlgModifyRoomName"
    }

    OnDemand {
        id: dlgModifyMessage

        source: "ModifyMessageDialog.qml"
        name: "dlgModifyMessage"
    }

    OnDemand {
        id: dlgTuner

        source: "TunerDialog.qml"
        name: "dlgTuner"
    }

    OnDemand {
        id: comboLanguge

        source: "SetLanguage.qml"
        name: "comboLanguge"
    }

    OnDemand {
        id: dlgRoomScreen

        source: "RoomScreenDialog.qml"
        name: "dlgRoomScreen"
    }

    OnDemand {
        id: dlgPhones

        source: "PhonesDialog.qml"
        name: "dlgPhones"
    }

    OnDemand {
        id: dlgGuestCards

        source: "GuestCardsDialog.qml"
        name: "dlgGuestCards"
    }

    OnDemand {
        id: dlgChain

        source: "ChainDialog.qml"
        name: "dlgChain"
    }

    OnDemand {
        id: dlgQuestionBox

        source: "QuestionBoxDialog.qml"
        name: "dlgQuestionBox"
    }

    OnDemand {
        id: dlgMessageEx

        source: "MessageDialogEx.qml"
        name: "dlgMessageEx"
    }
}
